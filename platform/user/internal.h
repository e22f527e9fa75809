// internal.h - what the parts of the windowing layer share: the window and object tables,
// the widgets behind the handles, device-context state and the ANSI/Unicode boundary.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datapop/user.h"

namespace datapop::user {

// ---- Text boundary: ANSI (CP1252) inside, Unicode in Qt ----
QString ToQt(const char *ansi, int length = -1);
std::string FromQt(const QString &text);
// Copies text into buf (at most size - 1 characters and a zero byte); answers the count.
int CopyOut(const std::string &text, char *buf, int size);

// ---- Windows ----
enum class Kind { Dialog, Button, Static, Edit, ListBox, ComboBox, ScrollBar, Generic, Foreign };

struct CtlColor {
    bool asked = false;
    HBRUSH brush = nullptr; // 0: the system's default
    int bkMode = OPAQUE;
    COLORREF text = 0, bk = RGB(255, 255, 255);
};

struct Window;

// One kind of control: the widget it builds, the state it keeps beyond the window's own (a
// scroll bar's range, a list box's tab stops, an edit field's limit) and its messages. Each
// kind lives in a file of its own; generic windows and dialogs have none.
class Control {
  public:
    virtual ~Control() = default;
    virtual QWidget *Create(Window *w, const char *text, QWidget *parent) = 0;
    virtual LRESULT Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp);
    virtual void SetText(Window *w, const char *text);
    virtual std::string Text(const Window *w) const;
    virtual int ColorKind(const Window *) const { return -1; }
    virtual bool Focusable(const Window *) const { return true; }
    // The notification code when the control gains or loses the focus, or kNoNotification.
    virtual int FocusCode(const Window *, bool) const { return kNoNotification; }
    static constexpr int kNoNotification = -100;
};

std::unique_ptr<Control> MakeButton();
std::unique_ptr<Control> MakeStatic();
std::unique_ptr<Control> MakeEdit();
std::unique_ptr<Control> MakeListBox();
std::unique_ptr<Control> MakeComboBox();
std::unique_ptr<Control> MakeScrollBar();

struct Window {
    WORD handle = 0;
    Kind kind = Kind::Generic;
    DWORD style = 0;
    int id = 0;
    HWND parent = nullptr; // the dialog of a control
    HWND owner = nullptr;  // of a top-level window
    std::vector<HWND> children;
    QPointer<QWidget> widget;
    std::unique_ptr<Control> control; // the kind's state and messages; null for windows
    DLGPROC dlgProc = nullptr;
    WNDPROC wndProc = nullptr;
    intptr_t userData = 0, dlgUser = 0, msgResult = 0;
    std::string text; // windows without a Qt text (generic, paint statics)

    // Dialogs
    bool ended = false;
    bool *doneFlag = nullptr; // the modal loop running this dialog
    int result = 0;
    HFONT ownFont = nullptr;   // the template's font, deleted with the dialog
    std::vector<ACCEL> accels; // SetDialogAccelerators
    bool recordsKeys = false;  // SetDialogKeyRecording
    int baseX = 4, baseY = 8;
    HMENU sysMenu = nullptr;
    CtlColor ctl[CTLCOLOR_MAX];
    bool disabled = false; // top-level input blocked (EnableWindow, modal owner)
    bool selfStateChange = false;
    bool quiet = false; // a control changed by a message: no notification

    HFONT font = nullptr;
    // Painted windows (frames, pictures, generic windows, and a dialog's overlay)
    QImage surface;
    uint64_t foreignId = 0;
};

// The control of a window as its kind's class, null when it is another kind.
template <typename C> C *ControlOf(const Window *w) {
    return w ? dynamic_cast<C *>(w->control.get()) : nullptr;
}

Window *Win(HWND h); // null for an invalid handle
inline HWND Hwnd(const Window *w) {
    return w ? reinterpret_cast<HWND>(uintptr_t(w->handle)) : nullptr;
}
Window *NewWindow(Kind kind);
void FreeWindow(Window *w);
Window *WindowOfWidget(const QWidget *widget); // nearest window up the widget tree
Window *TopLevelOf(Window *w);
void EnsureApp();

// Calls the window's procedure with the default processing behind it.
LRESULT CallWindow(Window *w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ControlProc(Window *w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefDialogProc(Window *w, UINT msg, WPARAM wp, LPARAM lp);
// WM_COMMAND notification of a control to its dialog, as Windows sends it.
void Notify(Window *ctl, int code);
void PurgeQueue(HWND h);
// Runs messages until done is set (modal dialogs, message boxes). False when WM_QUIT arrived.
bool RunModalLoop(const bool &done);
void WakeQueue();

// Controls
QWidget *CreateControlWidget(Window *w, Kind kind, const char *text, QWidget *parent);
void ApplyFont(Window *w, HFONT font);
void ApplyCtlColor(Window *w, const CtlColor &c, int kind);
int CtlColorKind(const Window *w);
void InitSurface(Window *w);
bool HasSurface(const Window *w);
void SetControlText(Window *w, const char *text);
std::string ControlText(Window *w);

// Painting
extern int g_flushDepth; // >0 while GetDC drawing is pushed to the screen
void FlushSurface(Window *w, const QRect &r);
HDC CreatePaintDc(Window *w, bool paintDc);
void DcTextState(HDC hdc, int *bkMode, COLORREF *text, COLORREF *bk);
QIcon IconOf(HICON h);
const DLGTEMPLATE_ *FindTemplate(HINSTANCE h, const char *name);
Window *CreateChild(Window *parent, Kind kind, int id, DWORD style, const char *text,
                    const QRect &px);

// ---- GDI objects ----
enum class ObjType { Pen, Brush, Font, Bitmap, Dc, Menu, Cursor, Icon, Metafile };
struct Obj {
    ObjType type;
    bool stock = false;
    explicit Obj(ObjType t) : type(t) {}
    virtual ~Obj() = default;
};
WORD AddObject(Obj *obj); // takes ownership; 0 when the table is full
Obj *GetObj(const void *handle, ObjType type);
void DeleteObj(const void *handle);
template <typename H> H Handle(WORD n) {
    return reinterpret_cast<H>(uintptr_t(n));
}

struct FontObj : Obj {
    LOGFONT lf{};
    QFont qfont;
    FontObj() : Obj(ObjType::Font) {}
};
QFont QFontOf(HFONT f); // stock or created
void BaseUnits(HFONT f, int *x, int *y);
COLORREF BrushColor(HBRUSH b, bool *isNull);

struct MenuItem {
    UINT flags;
    UINT id;
    std::string text;
};
struct MenuObj : Obj {
    std::vector<MenuItem> items;
    MenuObj() : Obj(ObjType::Menu) {}
};
void ShowSystemMenu(Window *w, const QPoint &globalPos);

// Directory entries for list boxes: directories as "[name]", then files; false if the
// directory cannot be read.
bool DirEntries(const std::string &dir, const std::string &mask, UINT attrs,
                std::vector<std::string> *out);

// Dialogs: the keyboard filter keeps the control that has the focus.
void ForgetFocus(HWND h); // the window goes away

// ---- Foreign windows and Qt's X connection (foreign.cpp) ----
const ForeignWindowOps &ForeignOps(); // every slot set
void FlushDisplay();
// Gives a shown top-level window of ours the keyboard focus at the current server time.
void TakeKeyboardFocus(QWidget *top);
// What a key types without Shift, as a Qt key code (0: nothing known or no ASCII character).
int UnshiftedKey(uint32_t scanCode);
// Keeps the widgets' active window in step with the X server's focus.
void FollowServerFocus();
bool WindowManagerRunning();

} // namespace datapop::user
