/* user.h - the windowing layer: windows, messages, dialogs, controls, menus, message boxes,
 * cursors and strings, with the names and numbers a Windows 3.0 program expects.
 *
 * Windows are handles. Our own windows are Qt widgets behind the handles; windows of other
 * applications (the typing target) are handles too and are served by the input layer through
 * ForeignWindowOps. Every text that crosses this interface is ANSI (CP1252); the layer converts
 * to Unicode at the widget boundary only.
 *
 * One thread. The message queue lives inside Qt's event loop: GetMessage blocks without using
 * the processor while nothing is queued, and Qt's own events (painting, input) keep flowing
 * during PeekMessage, Yield, modal dialogs and message boxes.
 *
 * Handles other than HWND (fonts, pens, brushes, bitmaps, device contexts, menus, cursors,
 * icons) are 16-bit numbers in pointer clothing, as in Windows 3.0: a dialog procedure answers
 * WM_CTLCOLOR with (BOOL)(intptr_t)hbrush. HWNDs are 16-bit numbers too, so that WM_COMMAND can
 * carry the control as LOWORD(lParam); HwndFromWord turns it back.
 */
#ifndef DATAPOP_USER_H
#define DATAPOP_USER_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "datapop/dlgtemplate.h"

/* ---- Base types (shared with the kernel layer; identical redefinitions are harmless) ---- */
#ifndef DATAPOP_WINBASE_TYPES
#define DATAPOP_WINBASE_TYPES
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;

typedef struct HWND__ *HWND;
typedef void *HGDIOBJ;
typedef struct HDC__ *HDC;
typedef struct HFONT__ *HFONT;
typedef struct HBRUSH__ *HBRUSH;
typedef struct HPEN__ *HPEN;
typedef struct HBITMAP__ *HBITMAP;
typedef struct HMENU__ *HMENU;
typedef struct HCURSOR__ *HCURSOR;
typedef struct HICON__ *HICON;
typedef struct HMETAFILE__ *HMETAFILE;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
} PAINTSTRUCT;

#ifdef __cplusplus
extern "C" {
#endif

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
/* The text of line index of an owner-data list box: at most size - 1 characters and a zero
 * byte into buf; answers the length. */
typedef int (*LBTEXTPROC)(HWND list, int index, LPSTR buf, int size);

#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)

/* ---- Window messages ---- */
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
/* WM_ACTIVATE to a top-level window of ours: wParam WA_ACTIVE or WA_INACTIVE; lParam's low word
 * the window of ours activated instead (0: none with a handle), its high word TRUE when the
 * activation stays in the program (one of its message boxes, say), FALSE when another
 * program's window took it. */
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_CTLCOLOR 0x0019
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_INITMENUPOPUP 0x0117
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_USER 0x0400

/* WM_CTLCOLOR: HIWORD(lParam) is the kind of control, wParam the HDC, LOWORD(lParam) the
 * control (16-bit HWND). The answer is the brush. */
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#define CTLCOLOR_MAX 8

/* Window, dialog and control styles: dlgtemplate.h */

/* ---- Control IDs and notifications ---- */
/* IDOK ... IDNO: dlgtemplate.h */

#define BN_CLICKED 0

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EN_ARROWUP 0x0601 /* ES_ARROWNOTIFY */
#define EN_ARROWDOWN 0x0602

#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

#define CBN_SELCHANGE 1
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7

/* ---- Control messages ---- */
#define EM_GETSEL (WM_USER + 0) /* answers MAKELONG(start, end) */
#define EM_SETSEL (WM_USER + 1) /* lParam MAKELONG(start, end); end -1 = to the end */
#define EM_GETLINECOUNT (WM_USER + 10)
#define EM_LINEINDEX (WM_USER + 11)
#define EM_LINELENGTH (WM_USER + 17)
#define EM_REPLACESEL (WM_USER + 18) /* lParam text */
#define EM_GETLINE (WM_USER + 20)
#define EM_LIMITTEXT (WM_USER + 21) /* wParam characters, 0 = no limit */
#define EM_GETMODIFY (WM_USER + 8)
#define EM_SETMODIFY (WM_USER + 9)
#define EM_CANUNDO (WM_USER + 22)
#define EM_UNDO (WM_USER + 23)

#define LB_ADDSTRING (WM_USER + 1)
#define LB_INSERTSTRING (WM_USER + 2)
#define LB_DELETESTRING (WM_USER + 3)
#define LB_RESETCONTENT (WM_USER + 5)
#define LB_SETSEL (WM_USER + 6)
#define LB_SETCURSEL (WM_USER + 7)
#define LB_GETSEL (WM_USER + 8)
#define LB_GETCURSEL (WM_USER + 9)
#define LB_GETTEXT (WM_USER + 10) /* as Windows: no buffer size, LB_GETTEXTLEN + 1 bytes needed */
#define LB_GETTEXTLEN (WM_USER + 11)
#define LB_GETCOUNT (WM_USER + 12)
#define LB_SELECTSTRING (WM_USER + 13)
#define LB_DIR (WM_USER + 14)
#define LB_GETTOPINDEX (WM_USER + 15)
#define LB_FINDSTRING (WM_USER + 16)
#define LB_SETTABSTOPS (WM_USER + 19) /* wParam count, lParam const int * in dialog units */
#define LB_SETTOPINDEX (WM_USER + 24)
#define LB_GETITEMDATA (WM_USER + 26)
#define LB_SETITEMDATA (WM_USER + 27)
#define LB_SETCOUNT (WM_USER + 40)    /* LBS_OWNERDATA: wParam lines; the selection stays */
#define LB_SETTEXTPROC (WM_USER + 41) /* LBS_OWNERDATA: lParam an LBTEXTPROC */
#define LB_ERR (-1)

/* Push buttons: wParam TRUE shows the button pressed in (a choice it stands for), FALSE not. */
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)

#define CB_GETEDITSEL (WM_USER + 0)
#define CB_LIMITTEXT (WM_USER + 1)
#define CB_SETEDITSEL (WM_USER + 2)
#define CB_ADDSTRING (WM_USER + 3)
#define CB_DELETESTRING (WM_USER + 4)
#define CB_DIR (WM_USER + 5)
#define CB_GETCOUNT (WM_USER + 6)
#define CB_GETCURSEL (WM_USER + 7)
#define CB_GETLBTEXT (WM_USER + 8)
#define CB_GETLBTEXTLEN (WM_USER + 9)
#define CB_INSERTSTRING (WM_USER + 10)
#define CB_RESETCONTENT (WM_USER + 11)
#define CB_FINDSTRING (WM_USER + 12)
#define CB_SELECTSTRING (WM_USER + 13)
#define CB_SETCURSEL (WM_USER + 14)
#define CB_SHOWDROPDOWN (WM_USER + 15)
#define CB_GETITEMDATA (WM_USER + 16)
#define CB_SETITEMDATA (WM_USER + 17)
#define CB_OKAY 0
#define CB_ERR (-1)

/* Scroll bars: WM_HSCROLL wParam = code, lParam = MAKELONG(thumb position, control) */
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

/* System commands (WM_SYSCOMMAND wParam) */
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
/* lParam of SC_CLOSE when the window manager closes the window (its title bar, Alt+F4); the
 * system menu's Close sends 0. */
#define SC_BYMANAGER 1
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130

/* Menus */
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_STRING 0x0000

/* ShowWindow */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

/* SetWindowPos */
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

/* Window and class words */
#define GWL_STYLE (-16)
#define GWW_ID (-12)
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0
#define DWLP_USER 8
#define GCW_HICON (-14)

/* System metrics */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4

/* Message boxes */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_TYPEMASK 0x000F
#define MB_ICONHAND 0x0010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONMASK 0x00F0
#define MB_DEFMASK 0x0F00
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000

/* PeekMessage */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

/* Cursors and icons */
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)

/* Directory lists (DlgDirList) */
#define DDL_READWRITE 0x0000
#define DDL_HIDDEN 0x0002
#define DDL_DIRECTORY 0x0010
#define DDL_DRIVES 0x4000
#define DDL_EXCLUSIVE 0x8000

/* Virtual keys this layer itself reacts to (the input layer defines the others) */
#ifndef VK_TAB
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#endif

/* ---- Start-up ---- */
/* Options for the windowing toolkit itself ("-style fusion", "-platform xcb"), given before the
 * first call below; argv[0] stands for the program (the windows' class stays "datapop"). The
 * strings must stay. */
void UserSetArguments(int argc, char **argv);
/* Creates the Qt application when the program has none (any call below does so on demand). */
BOOL UserInit(void);
/* The id the desktop knows the program by (its desktop entry's name without ".desktop"): the
 * Wayland app id, the X11 window class hint. Called before the first window. */
void SetApplicationId(const char *id);

/* ---- Message queue ---- */
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam); /* hwnd 0: to the queue */
/* PostMessage from any thread: the message is queued on the program's thread. */
BOOL PostMessageFromThread(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax); /* FALSE on WM_QUIT */
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessage(const MSG *msg);
void PostQuitMessage(int exitCode);
BOOL WaitMessage(void);
BOOL IsDialogMessage(HWND hDlg, MSG *msg); /* keyboard of dialogs is handled by the layer: FALSE */
void Yield(void);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

/* ---- Dialogs ---- */
/* Templates are found by name in the language module hInstance (resmodule.h). */
HWND CreateDialog(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM init);
HWND CreateDialogIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner,
                               DLGPROC proc, LPARAM init);
int DialogBox(HINSTANCE hInstance, LPCSTR templateName, HWND owner,
              DLGPROC proc); /* -1: no dialog */
int DialogBoxParam(HINSTANCE hInstance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM init);
int DialogBoxIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc);
int DialogBoxIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc,
                           LPARAM init);
BOOL EndDialog(HWND hDlg, int result);
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hwnd);
/* WM_SETTEXT to a drop-down list without a matching entry shows the text while nothing is
 * selected (a caption such as "Feldnamen"). */
BOOL SetDlgItemText(HWND hDlg, int id, LPCSTR text);
int GetDlgItemText(HWND hDlg, int id, LPSTR buf, int size); /* at most size - 1 characters */
BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND hDlg, int id, BOOL *translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL MapDialogRect(HWND hDlg, RECT *rect);
LONG GetDialogBaseUnits(void); /* MAKELONG(x, y) of the system dialog font */

/* Directory lists: pathSpec ("dir/mask", "mask" or "dir/") changes the current directory to its
 * directory part, fills list box idList with the matching entries (directories as "[name]",
 * the parent as "[..]") and shows the current directory in static idStatic; pathSpec keeps
 * only its mask afterwards (it must hold at least 128 bytes). Paths and names are ANSI like
 * every text here; the layer converts to the file system's UTF-8 itself. */
int DlgDirList(HWND hDlg, LPSTR pathSpec, int idList, int idStatic, UINT fileType);
/* The selected entry of list idList into buf ("name", or "name/" for a directory); TRUE for a
 * directory. */
BOOL DlgDirSelect(HWND hDlg, LPSTR buf, int idList);

/* ---- Windows ---- */
typedef struct tagWNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASS;

BOOL RegisterClass(const WNDCLASS *wc);
/* Classes "BUTTON", "STATIC", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR" and registered ones;
 * for a child hMenu is its ID. */
HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int w, int h,
                  HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable); /* answers whether it was disabled before */

/* Keys of a dialog's own: a key pressed anywhere in the dialog that matches an entry sends the
 * dialog WM_COMMAND with the entry's cmd and notification 1, as an accelerator does, and goes no
 * further. fVirt is FVIRTKEY with FSHIFT, FCONTROL and FALT as the key must be held with; key is
 * a virtual-key code. A later call replaces the table; count 0 removes it. */
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
typedef struct {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL;
BOOL SetDialogAccelerators(HWND dialog, const ACCEL *table, int count);

/* A dialog that records key combinations (a hotkey's): while on, a key pressed in it (one that
 * is no modifier itself) is first sent to the dialog procedure as WM_HOTKEY, wParam 0, lParam
 * MAKELONG(the MOD_ flags held, its virtual-key code); an answer of TRUE takes the key, FALSE
 * lets it go on to the control as ever. Keys without a virtual-key code are not sent. */
#define WM_HOTKEY 0x0312
#define MOD_ALT 0x0001
#define MOD_CONTROL 0x0002
#define MOD_SHIFT 0x0004
#define MOD_WIN 0x0008 /* Super */
BOOL SetDialogKeyRecording(HWND dialog, BOOL on);
HWND SetFocus(HWND hwnd); /* a foreign window: ForeignWindowOps.setFocus */
/* Our focused control or window while one of ours is active, else the foreign focus window. */
HWND GetFocus(void);
HWND GetActiveWindow(void);
HWND SetActiveWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow); /* answers whether it was visible before */
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL GetClientRect(HWND hwnd, RECT *rect);
BOOL GetWindowRect(HWND hwnd, RECT *rect); /* screen coordinates */
BOOL ClientToScreen(HWND hwnd, POINT *pt);
BOOL ScreenToClient(HWND hwnd, POINT *pt);
BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT *rect);
BOOL UpdateWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDesktopWindow(void);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buf, int size);
int GetWindowTextLength(HWND hwnd);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
WORD GetClassWord(HWND hwnd, int index);
WORD SetClassWord(HWND hwnd, int index, WORD value); /* GCW_HICON: the window's icon */
int GetSystemMetrics(int index);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);

/* The 16-bit form of a window handle (WM_COMMAND's LOWORD(lParam)) and back. */
WORD HwndToWord(HWND hwnd);
HWND HwndFromWord(WORD w);

/* ---- Scroll bars ---- */
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw); /* answers the previous position */
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int *minPos, int *maxPos);

/* ---- Menus: the system menu, offered through the window's context menu and Alt+Space ---- */
/* ---- Notification-area icon: the desktop's tray (StatusNotifierItem or XEmbed) ---- */
/* Whether the desktop shows such icons now. */
BOOL TrayIconAvailable(void);
/* Shows icon there for owner (now, or once the desktop offers a tray), with tip as its tool tip: a
 * left click posts owner message with wParam TRAY_CLICK; the context menu holds the entries of menu
 * (CreatePopupMenu), which owner may change on WM_INITMENUPOPUP (wParam the menu) each time it
 * opens, and a chosen entry posts owner WM_COMMAND with its ID. A second call replaces the icon. */
#define TRAY_CLICK 1
BOOL TrayIconShow(HWND owner, UINT message, HICON icon, LPCSTR tip, HMENU menu);
void TrayIconRemove(void);
HMENU CreatePopupMenu(void);

HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position); /* separator: 0; none: (UINT)-1 */
int GetMenuString(HMENU menu, UINT item, LPSTR buf, int size, UINT flags);

/* ---- Message boxes ---- */
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags); /* caption 0: "Error" */
BOOL MessageBeep(UINT type);
/* Tests answer message boxes: while a hook is set it is called instead of showing a box. */
typedef int (*MESSAGEBOXHOOK)(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
MESSAGEBOXHOOK SetMessageBoxHook(MESSAGEBOXHOOK hook);

/* ---- Files ---- */
/* The desktop's own file chooser (through the desktop portal where there is one): title, the
 * filters as Qt writes them ("Databases (*.dbf *.csv);;All files (*)"), the folder it starts in.
 * TRUE with the chosen path in buf (at most size - 1 bytes), FALSE when cancelled. */
BOOL ChooseOpenFile(HWND owner, LPCSTR title, LPCSTR filters, LPCSTR folder, LPSTR buf, int size);
/* Tests answer the chooser: while a hook is set it is called instead (answers as the chooser). */
typedef BOOL (*FILECHOOSERHOOK)(HWND owner, LPCSTR filters, LPSTR buf, int size);
FILECHOOSERHOOK SetFileChooserHook(FILECHOOSERHOOK hook);
/* The desktop's clipboard: text (UTF-8) for other programs to paste, held while we run. */
BOOL SetClipboardText(LPCSTR text);
/* A file dropped on a window that accepts them sends it WM_DROPFILES with lParam the path
 * (const char *, for the call only); one message for each file dropped. */
#define WM_DROPFILES 0x0233
BOOL DragAcceptFiles(HWND hwnd, BOOL accept);

/* ---- Cursors and icons ---- */
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name); /* system cursors: hInstance 0 */
HCURSOR SetCursor(HCURSOR cursor);                    /* answers the previous cursor */
HCURSOR GetCursor(void);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR name); /* system icons, or one registered by name */
/* The program's own icon resources (PNG, ICO, XPM... as Qt reads them), registered by name. */
HICON RegisterIconResource(LPCSTR name, const void *data, size_t size);

/* ---- Strings ---- */
/* From the string table of the language module hInstance; answers the characters copied. */
int LoadString(HINSTANCE hInstance, UINT id, LPSTR buf, int size);
/* The module's resources (resmodule.h), or 0. */
const struct DpResourceModule *ResourceModuleOf(HINSTANCE hInstance);
/* Makes a table linked into the program usable as a language module (tests, tools). */
HINSTANCE RegisterResourceModule(const struct DpResourceModule *module);
int wsprintf(LPSTR buf, LPCSTR format, ...); /* at most 1024 bytes, as Windows */
LPSTR AnsiUpper(LPSTR text);                 /* in place, UTF-8: any letter, never longer */
LPSTR AnsiLower(LPSTR text);
UINT AnsiUpperBuff(LPSTR text, UINT length);

/* ---- Windows of other applications ---- */
HWND ForeignWindowHandle(uint64_t nativeId); /* stable handle per native id (0 -> null) */
uint64_t ForeignWindowId(HWND hwnd);         /* 0 for our own windows / null */
struct ForeignWindowOps {
    bool (*postMessage)(uint64_t nativeId, UINT msg, WPARAM wp, LPARAM lp);
    uint64_t (*getFocus)(void);          /* focus window of whatever application, 0 if unknown */
    bool (*setFocus)(uint64_t nativeId); /* give the focus back (activate), wait until it has it */
    void (*yield)(void);                 /* let typed events flow (flush), called from Yield() */
};
void SetForeignWindowOps(const struct ForeignWindowOps *ops); /* every slot set; 0: none again */
/* The application a foreign window belongs to as the desktop knows it (the X11 window class of
 * its top-level, "XTerm", "firefox"): at most size - 1 bytes into buf, answers the length; 0
 * where the session does not say (Wayland, the simulated backend). */
int ForeignWindowClass(HWND hwnd, LPSTR buf, int size);

#ifdef __cplusplus
}
#endif

#include "datapop/gdi.h"

#endif
