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
