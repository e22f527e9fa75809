/* dlgtemplate.h - the dialog template layout held by the language modules.
 *
 * A template is constant data: the dialog's style, position and size in dialog units (a
 * horizontal unit is a quarter of the dialog font's average character width, a vertical one an
 * eighth of its height), caption, font (point size and face, used when the style has
 * DS_SETFONT; "Helv" is the desktop's sans-serif face) and its items. Texts are ANSI (CP1252).
 * The windowing layer builds the dialog from it (CreateDialog, DialogBox).
 */
#ifndef DATAPOP_DLGTEMPLATE_H
#define DATAPOP_DLGTEMPLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Window styles, as a template gives them ---- */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

/* Dialog styles */
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

/* Button styles */
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
#define BS_GROUPBOX 0x07L

/* Static styles */
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_ICON 0x03L
#define SS_BLACKRECT 0x04L
#define SS_GRAYRECT 0x05L
#define SS_WHITERECT 0x06L
#define SS_BLACKFRAME 0x07L
#define SS_GRAYFRAME 0x08L
#define SS_WHITEFRAME 0x09L
#define SS_USERITEM 0x0AL
#define SS_LEFTNOWORDWRAP 0x0CL
#define SS_NOPREFIX 0x80L

/* Edit styles */
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L /* Enter breaks the line instead of giving command 1 */
/* A single-line field that hands Up and Down to its parent (EN_ARROWUP, EN_ARROWDOWN) and keeps
 * the focus: a search field that moves through a list of hits below it. */
#define ES_ARROWNOTIFY 0x4000L

/* List box styles */
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
/* The list holds no texts: it keeps a count (LB_SETCOUNT) and asks an LBTEXTPROC
 * (LB_SETTEXTPROC) for a line's text when it shows or answers it. Strings cannot be added. */
#define LBS_OWNERDATA 0x2000L
/* With LBS_USETABSTOPS: each tab starts a column at the next tab stop and the text before it is
 * cut at that stop; text between LB_MARKBEGIN and LB_MARKEND is drawn marked (a search's
 * match). */
#define LBS_COLUMNS 0x4000L
#define LB_MARKBEGIN '\x02'
#define LB_MARKEND '\x03'

/* Combo box styles */
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L

/* Scroll bar styles */
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L

/* Control IDs of the standard buttons (and the answers of a message box) */
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* Item classes, numbered as the predefined classes of a binary dialog template */
enum {
    DLGCLASS_BUTTON = 0x80,
    DLGCLASS_EDIT = 0x81,
    DLGCLASS_STATIC = 0x82,
    DLGCLASS_LISTBOX = 0x83,
    DLGCLASS_SCROLLBAR = 0x84,
    DLGCLASS_COMBOBOX = 0x85
};

typedef struct DLGITEMTEMPLATE_ {
    uint8_t cls;      /* DLGCLASS_* */
    uint16_t id;      /* control ID; -1 as 0xFFFF for texts nobody addresses */
    const char *text; /* caption or initial text; may be 0 */
    int16_t x, y;     /* dialog units, from the client area's top left corner */
    int16_t cx, cy;   /* dialog units; a combo box's cy includes its dropped list */
    uint32_t style;   /* WS_* | BS_/SS_/ES_/LBS_/CBS_/SBS_* bits; WS_CHILD is implied */
} DLGITEMTEMPLATE_;

typedef struct DLGTEMPLATE_ {
    uint32_t style; /* WS_* | DS_* */
    int16_t x, y;   /* dialog units on the screen (the program centres its dialogs) */
    int16_t cx, cy; /* client size in dialog units */
    const char *caption;
    uint16_t pointSize; /* with DS_SETFONT */
    const char *faceName;
    uint16_t itemCount;
    const DLGITEMTEMPLATE_ *items;
} DLGTEMPLATE_;

#ifdef __cplusplus
}
#endif

#endif
