// window.cpp - windows and dialogs: the top-level widgets, dialogs built from templates (modal
// and modeless), the keyboard of dialogs (Tab, Enter, Escape, Alt+Space), the control-colour
// query, the system menu, and the window functions.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <xcb/xcb.h>

#include <cstring>
#include <map>

#include "internal.h"

namespace dpuser {

int g_flushDepth = 0;

// ---- Widgets ----
class DialogWidget : public QWidget {
  public:
    DialogWidget(WORD h, QWidget *parent, Qt::WindowFlags f) : QWidget(parent, f), h_(h) {
        setProperty("dpHwnd", unsigned(h));
    }

  protected:
    Window *self() const { return Win(reinterpret_cast<HWND>(uintptr_t(h_))); }
    void paintEvent(QPaintEvent *e) override {
        Window *w = self();
        if (!w)
            return;
        // WM_PAINT only for the dialog's own area: a child repainting itself is no reason.
        QRegion own = e->region();
        for (QObject *o : children())
            if (auto *c = qobject_cast<QWidget *>(o); c && c->isVisible() && !c->isWindow())
                own -= c->geometry();
        if (g_flushDepth == 0 && !own.isEmpty())
            CallWindow(w, WM_PAINT, 0, 0);
        w = self();
        if (!w)
            return;
        QPainter p(this);
        const CtlColor &c = w->ctl[CTLCOLOR_DLG];
        bool isNull = false;
        if (c.brush) {
            COLORREF col = BrushColor(c.brush, &isNull);
            if (!isNull)
                p.fillRect(e->rect(), QColor(GetRValue(col), GetGValue(col), GetBValue(col)));
        } else {
            p.fillRect(e->rect(), palette().color(QPalette::Window));
        }
        if (!w->surface.isNull())
            p.drawImage(e->rect(), w->surface, e->rect());
    }
    void resizeEvent(QResizeEvent *) override {
        if (Window *w = self())
            InitSurface(w);
    }
    void closeEvent(QCloseEvent *e) override {
        // Only the window manager closes our windows this way; DestroyWindow does not.
        e->ignore();
        if (Window *w = self(); w && !w->disabled) // a disabled window takes no commands
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void changeEvent(QEvent *e) override {
        QWidget::changeEvent(e);
        Window *w = self();
        if (!w || e->type() != QEvent::WindowStateChange || w->selfStateChange)
            return;
        auto *sc = static_cast<QWindowStateChangeEvent *>(e);
        if (isMinimized() && !(sc->oldState() & Qt::WindowMinimized))
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (!isMinimized() && (sc->oldState() & Qt::WindowMinimized))
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    void contextMenuEvent(QContextMenuEvent *e) override {
        if (Window *w = self())
            ShowSystemMenu(w, e->globalPos());
    }

  private:
    WORD h_;
};

// ---- Keyboard and input blocking for all our windows ----
static HWND g_focusCtl = nullptr;

static int FocusCode(const Window *c, bool in) {
    switch (c->kind) {
    case Kind::Edit:
        return in ? EN_SETFOCUS : EN_KILLFOCUS;
    case Kind::ComboBox:
        return in ? CBN_SETFOCUS : CBN_KILLFOCUS;
    case Kind::ListBox:
        return (c->style & LBS_NOTIFY) ? (in ? LBN_SETFOCUS : LBN_KILLFOCUS) : -100;
    default:
        return -100;
    }
}

static Window *DefaultButton(Window *dlg) {
    for (HWND ch : dlg->children) {
        Window *c = Win(ch);
        if (c && c->kind == Kind::Button && (c->style & 0x0F) == BS_DEFPUSHBUTTON)
            return c;
    }
    return Win(GetDlgItem(Hwnd(dlg), IDOK));
}

class EventFilter : public QObject {
  protected:
    bool eventFilter(QObject *obj, QEvent *ev) override {
        if (!obj->isWidgetType())
            return false;
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
            break;
        default:
            return false;
        }
        auto *widget = static_cast<QWidget *>(obj);
        Window *c = WindowOfWidget(widget);
        Window *top = TopLevelOf(c);
        if (!c || !top)
            return false;
        if (ev->type() == QEvent::FocusIn) {
            HWND h = Hwnd(c);
            if (h != g_focusCtl) {
                HWND old = g_focusCtl;
                g_focusCtl = h;
                if (Window *o = Win(old); o && FocusCode(o, false) != -100)
                    Notify(o, FocusCode(o, false));
                if (Window *n = Win(h); n && FocusCode(n, true) != -100)
                    Notify(n, FocusCode(n, true));
            }
            return false;
        }
        if (top->disabled)
            return true; // a modal dialog or box of ours runs: the window takes no input
        if (ev->type() != QEvent::KeyPress || top->kind != Kind::Dialog)
            return false;
        auto *ke = static_cast<QKeyEvent *>(ev);
        const bool alt = ke->modifiers() & Qt::AltModifier;
        if (ke->key() == Qt::Key_Space && alt) {
            ShowSystemMenu(top, top->widget->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (alt)
            return false;
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            if (c->kind == Kind::Edit && (c->style & ES_MULTILINE) &&
                ((c->style & ES_WANTRETURN) || (ke->modifiers() & Qt::ControlModifier)))
                return false; // a line break
            Window *btn = c->kind == Kind::Button ? c : DefaultButton(top);
            int id = btn ? btn->id : IDOK;
            bool inField = c->kind == Kind::Edit || c->kind == Kind::ComboBox;
            // A disabled default button takes no Enter, unless the focus is in a field: the
            // procedure then decides (a search field acts as Search on command 1).
            if (btn && btn->widget && !btn->widget->isEnabled() && !inField)
                return true;
            SendMessage(Hwnd(top), WM_COMMAND, WPARAM(id),
                        MAKELONG(HwndToWord(Hwnd(btn)), BN_CLICKED));
            return true;
        }
        if (ke->key() == Qt::Key_Escape) {
            Window *cancel = Win(GetDlgItem(Hwnd(top), IDCANCEL));
            if (cancel && cancel->widget && !cancel->widget->isEnabled())
                return true;
            SendMessage(Hwnd(top), WM_COMMAND, IDCANCEL,
                        MAKELONG(HwndToWord(Hwnd(cancel)), BN_CLICKED));
            return true;
        }
        return false;
    }
};

QObject *CreateEventFilter() {
    return new EventFilter;
}

// ---- System menu ----
static void FillStandardSystemMenu(MenuObj *m) {
    m->items = {{MF_STRING, SC_RESTORE, "&Restore"},
                {MF_STRING, SC_MOVE, "&Move"},
                {MF_STRING, SC_SIZE, "&Size"},
                {MF_STRING, SC_MINIMIZE, "Mi&nimize"},
                {MF_STRING, SC_MAXIMIZE, "Ma&ximize"},
                {MF_SEPARATOR, 0, ""},
                {MF_STRING, SC_CLOSE, "&Close\tAlt+F4"},
                {MF_SEPARATOR, 0, ""},
                {MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc"}};
}

void ShowSystemMenu(Window *w, const QPoint &globalPos) {
    if (!w || !w->widget)
        return;
    HMENU hm = GetSystemMenu(Hwnd(w), FALSE);
    auto *m = static_cast<MenuObj *>(GetObj(hm, ObjType::Menu));
    if (!m)
        return;
    QMenu menu;
    bool minimised = w->widget->isMinimized(), maximised = w->widget->isMaximized();
    for (const MenuItem &it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(ToQt(it.text.c_str()));
        a->setData(it.id);
        bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
        // The window manager moves and sizes windows; the task list has no twin here.
        switch (it.id) {
        case SC_RESTORE:
            enabled = enabled && (minimised || maximised);
            break;
        case SC_MINIMIZE:
            enabled = enabled && !minimised && (w->style & WS_MINIMIZEBOX);
            break;
        case SC_MAXIMIZE:
            enabled = enabled && !maximised && (w->style & WS_MAXIMIZEBOX);
            break;
        case SC_MOVE:
        case SC_SIZE:
        case SC_TASKLIST:
            enabled = false;
            break;
        default:
            break;
        }
        a->setEnabled(enabled);
        a->setCheckable(it.flags & MF_CHECKED);
        a->setChecked(it.flags & MF_CHECKED);
    }
    WORD h = w->handle;
    QAction *chosen = menu.exec(globalPos);
    if (chosen && Win(reinterpret_cast<HWND>(uintptr_t(h))))
        SendMessage(reinterpret_cast<HWND>(uintptr_t(h)), WM_SYSCOMMAND, chosen->data().toUInt(),
                    0);
}

// ---- Procedures ----
LRESULT CallWindow(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    switch (w->kind) {
    case Kind::Dialog: {
        BOOL r = w->dlgProc ? w->dlgProc(h, msg, wp, lp) : FALSE;
        if (r || !(w = Win(h)))
            return r;
        return DefDialogProc(w, msg, wp, lp);
    }
    case Kind::Generic:
        return w->wndProc ? w->wndProc(h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
    case Kind::Foreign:
        return 0;
    default:
        return ControlProc(w, msg, wp, lp);
    }
}

LRESULT DefDialogProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    switch (msg) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(h, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessage(h, WM_COMMAND, IDCANCEL, MAKELONG(HwndToWord(cancel), BN_CLICKED));
        return 0;
    }
    case WM_INITDIALOG:
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

void Notify(Window *ctl, int code) {
    if (!ctl)
        return;
    Window *parent = Win(ctl->parent);
    if (!parent)
        return;
    SendMessage(Hwnd(parent), WM_COMMAND, WPARAM(ctl->id), MAKELONG(ctl->handle, WORD(code)));
}

// ---- Building windows ----
static std::map<std::string, WNDCLASS> g_classes;

Window *CreateChild(Window *parent, Kind kind, int id, DWORD style, const char *text,
                    const QRect &px) {
    Window *c = NewWindow(kind);
    if (!c)
        return nullptr;
    c->parent = Hwnd(parent);
    c->id = id;
    c->style = style | WS_CHILD;
    QWidget *pw = parent->widget;
    c->widget = CreateControlWidget(c, kind, text, pw);
    c->widget->setProperty("dpHwnd", unsigned(c->handle));
    QRect r = px;
    if (kind == Kind::ComboBox) // the template's height includes the dropped list
        r.setHeight(std::min(px.height(), c->widget->sizeHint().height()));
    c->widget->setGeometry(r);
    if (HasSurface(c))
        InitSurface(c);
    ApplyFont(c, parent->font);
    if (style & WS_DISABLED)
        c->widget->setEnabled(false);
    parent->children.push_back(Hwnd(c));
    return c;
}

static Kind KindOfClass(uint8_t cls) {
    switch (cls) {
    case DLGCLASS_BUTTON:
        return Kind::Button;
    case DLGCLASS_EDIT:
        return Kind::Edit;
    case DLGCLASS_STATIC:
        return Kind::Static;
    case DLGCLASS_LISTBOX:
        return Kind::ListBox;
    case DLGCLASS_SCROLLBAR:
        return Kind::ScrollBar;
    case DLGCLASS_COMBOBOX:
        return Kind::ComboBox;
    default:
        return Kind::Static;
    }
}

static void QueryCtlColors(Window *d) {
    HWND h = Hwnd(d);
    bool present[CTLCOLOR_MAX] = {};
    HWND first[CTLCOLOR_MAX] = {};
    present[CTLCOLOR_DLG] = true;
    first[CTLCOLOR_DLG] = h;
    for (HWND ch : d->children) {
        Window *c = Win(ch);
        int k = c ? CtlColorKind(c) : -1;
        if (k >= 0 && !present[k]) {
            present[k] = true;
            first[k] = ch;
        }
    }
    // Once per kind: the procedures answer by kind alone.
    for (int k = 0; k < CTLCOLOR_MAX; k++) {
        if (!present[k])
            continue;
        HDC dc = GetDC(first[k]);
        LRESULT r = SendMessage(h, WM_CTLCOLOR, WPARAM(dc), MAKELONG(HwndToWord(first[k]), k));
        if (!(d = Win(h))) {
            ReleaseDC(first[k], dc);
            return;
        }
        CtlColor &c = d->ctl[k];
        c.asked = true;
        c.brush = reinterpret_cast<HBRUSH>(uintptr_t(WORD(r)));
        if (!GetObj(c.brush, ObjType::Brush))
            c.brush = nullptr;
        DcTextState(dc, &c.bkMode, &c.text, &c.bk);
        ReleaseDC(first[k], dc);
    }
    for (HWND ch : d->children)
        if (Window *c = Win(ch); c && CtlColorKind(c) >= 0)
            ApplyCtlColor(c, d->ctl[CtlColorKind(c)], CtlColorKind(c));
    ApplyCtlColor(d, d->ctl[CTLCOLOR_DLG], CTLCOLOR_DLG);
}

static HWND BuildDialog(HINSTANCE, const DLGTEMPLATE_ *t, HWND owner, DLGPROC proc, LPARAM init,
                        bool modal) {
    EnsureApp();
    if (!t)
        return nullptr;
    Window *d = NewWindow(Kind::Dialog);
    if (!d)
        return nullptr;
    HWND h = Hwnd(d);
    d->style = t->style;
    d->dlgProc = proc;
    Window *ow = TopLevelOf(Win(owner));
    d->owner = ow && ow->kind != Kind::Foreign ? Hwnd(ow) : nullptr;
    if ((t->style & DS_SETFONT) && t->faceName) {
        int px = (t->pointSize * GetDeviceCaps(nullptr, LOGPIXELSY) + 36) / 72;
        d->ownFont = CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, t->faceName);
        d->font = d->ownFont;
    } else {
        d->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    }
    BaseUnits(d->font, &d->baseX, &d->baseY);

    QWidget *parent = d->owner ? Win(d->owner)->widget.data() : nullptr;
    Qt::WindowFlags f =
        (parent || modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & WS_SYSMENU)
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->style & WS_MINIMIZEBOX)
        f |= Qt::WindowMinimizeButtonHint;
    if (t->style & WS_MAXIMIZEBOX)
        f |= Qt::WindowMaximizeButtonHint;
    if (!(t->style & WS_CAPTION))
        f = (f & ~Qt::WindowTitleHint) | Qt::FramelessWindowHint;
    if (t->style & DS_SYSMODAL)
        f |= Qt::WindowStaysOnTopHint;
    auto *dw = new DialogWidget(d->handle, parent, f);
    d->widget = dw;
    dw->setAttribute(Qt::WA_DeleteOnClose, false);
    dw->setWindowTitle(ToQt(t->caption ? t->caption : ""));
    dw->setFont(QFontOf(d->font));
    QSize size(t->cx * d->baseX / 4, t->cy * d->baseY / 8);
    if (t->style & WS_THICKFRAME)
        dw->resize(size);
    else
        dw->setFixedSize(size);
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                 : QRect(0, 0, 640, 480);
    dw->move(screen.left() + t->x * d->baseX / 4, screen.top() + t->y * d->baseY / 8);
    if (modal)
        dw->setWindowModality(Qt::ApplicationModal);
    InitSurface(d);
    if (QIcon icon = QApplication::windowIcon(); !icon.isNull())
        dw->setWindowIcon(icon);

    HWND firstTab = nullptr;
    for (uint16_t i = 0; i < t->itemCount; i++) {
        const DLGITEMTEMPLATE_ &it = t->items[i];
        QRect px(it.x * d->baseX / 4, it.y * d->baseY / 8, it.cx * d->baseX / 4,
                 it.cy * d->baseY / 8);
        Window *c = CreateChild(d, KindOfClass(it.cls), it.id, it.style | WS_VISIBLE, it.text, px);
        if (c && !firstTab && (it.style & WS_TABSTOP) && !(it.style & WS_DISABLED))
            firstTab = Hwnd(c);
    }
    LRESULT r = CallWindow(d, WM_INITDIALOG, WPARAM(firstTab), init);
    if (!(d = Win(h)))
        return nullptr;
    QueryCtlColors(d);
    if (!(d = Win(h)))
        return nullptr;
    if (r && Win(firstTab))
        Win(firstTab)->widget->setFocus(Qt::TabFocusReason);
    if (!d->ended && (modal || (t->style & WS_VISIBLE)))
        ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

static int RunDialogBox(HINSTANCE hi, const DLGTEMPLATE_ *t, HWND owner, DLGPROC proc,
                        LPARAM init) {
    EnsureApp();
    Window *ow = TopLevelOf(Win(owner));
    HWND ownerTop = ow && ow->kind != Kind::Foreign ? Hwnd(ow) : nullptr;
    bool ownerWasEnabled = ownerTop && !Win(ownerTop)->disabled;
    if (ownerWasEnabled)
        EnableWindow(ownerTop, FALSE);
    bool done = false;
    int result = -1;
    HWND h = BuildDialog(hi, t, ownerTop, proc, init, true);
    if (Window *d = Win(h)) {
        d->doneFlag = &done;
        if (d->ended)
            done = true;
        RunModalLoop(done);
        if ((d = Win(h))) {
            d->doneFlag = nullptr;
            result = d->result;
        } else {
            result = 0;
        }
    }
    if (ownerWasEnabled && Win(ownerTop))
        EnableWindow(ownerTop, TRUE);
    if (Win(h))
        DestroyWindow(h);
    if (Window *o = Win(ownerTop); o && o->widget && o->widget->isVisible()) {
        o->widget->activateWindow();
    }
    return result;
}

} // namespace dpuser

using namespace dpuser;

extern "C" {

HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    return BuildDialog(hInstance, FindTemplate(hInstance, name), owner, proc, 0, false);
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    return BuildDialog(hInstance, FindTemplate(hInstance, name), owner, proc, init, false);
}

HWND CreateDialogIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc) {
    return BuildDialog(hInstance, tmpl, owner, proc, 0, false);
}

HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner,
                               DLGPROC proc, LPARAM init) {
    return BuildDialog(hInstance, tmpl, owner, proc, init, false);
}

int DialogBox(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    const DLGTEMPLATE_ *t = FindTemplate(hInstance, name);
    return t ? RunDialogBox(hInstance, t, owner, proc, 0) : -1;
}

int DialogBoxParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    const DLGTEMPLATE_ *t = FindTemplate(hInstance, name);
    return t ? RunDialogBox(hInstance, t, owner, proc, init) : -1;
}

int DialogBoxIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc) {
    return tmpl ? RunDialogBox(hInstance, tmpl, owner, proc, 0) : -1;
}

int DialogBoxIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc,
                           LPARAM init) {
    return tmpl ? RunDialogBox(hInstance, tmpl, owner, proc, init) : -1;
}

BOOL EndDialog(HWND hDlg, int result) {
    Window *d = Win(hDlg);
    if (!d || d->kind != Kind::Dialog)
        return FALSE;
    d->result = result;
    d->ended = true;
    if (d->doneFlag)
        *d->doneFlag = true;
    if (d->widget)
        d->widget->hide();
    WakeQueue();
    return TRUE;
}

HWND GetDlgItem(HWND hDlg, int id) {
    Window *d = Win(hDlg);
    if (!d)
        return nullptr;
    for (HWND ch : d->children)
        if (Window *c = Win(ch); c && c->id == (id & 0xFFFF))
            return ch;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window *w = Win(hwnd);
    return w ? w->id : 0;
}

BOOL SetDlgItemText(HWND hDlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND hDlg, int id, LPSTR buf, int size) {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        if (buf && size > 0)
            buf[0] = 0;
        return 0;
    }
    return GetWindowText(c, buf, size);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
    char buf[16];
    snprintf(buf, sizeof buf, isSigned ? "%d" : "%u", value);
    return SetDlgItemText(hDlg, id, buf);
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL *translated, BOOL isSigned) {
    char buf[32];
    GetDlgItemText(hDlg, id, buf, sizeof buf);
    char *p = buf;
    while (*p == ' ')
        p++;
    char *end = nullptr;
    long v = isSigned ? strtol(p, &end, 10) : long(strtoul(p, &end, 10));
    bool ok = end != p && end && (*end == 0 || *end == ' ');
    if (translated)
        *translated = ok;
    return ok ? UINT(v) : 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND hDlg, RECT *r) {
    Window *d = Win(hDlg);
    if (!d || !r)
        return FALSE;
    r->left = r->left * d->baseX / 4;
    r->right = r->right * d->baseX / 4;
    r->top = r->top * d->baseY / 8;
    r->bottom = r->bottom * d->baseY / 8;
    return TRUE;
}

LONG GetDialogBaseUnits(void) {
    EnsureApp();
    int x, y;
    BaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
    return MAKELONG(x, y);
}

BOOL RegisterClass(const WNDCLASS *wc) {
    if (!wc || !wc->lpszClassName)
        return FALSE;
    std::string name = wc->lpszClassName;
    for (auto &ch : name)
        ch = char(toupper((unsigned char)ch));
    g_classes[name] = *wc;
    return TRUE;
}

HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int w, int h,
                  HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
    EnsureApp();
    if (!className)
        return nullptr;
    std::string name = className;
    for (auto &ch : name)
        ch = char(toupper((unsigned char)ch));
    static const std::map<std::string, Kind> builtIn = {
        {"BUTTON", Kind::Button},   {"STATIC", Kind::Static},     {"EDIT", Kind::Edit},
        {"LISTBOX", Kind::ListBox}, {"COMBOBOX", Kind::ComboBox}, {"SCROLLBAR", Kind::ScrollBar}};
    Window *pw = Win(parent);
    auto bi = builtIn.find(name);
    if (bi != builtIn.end()) {
        if (!pw || !pw->widget || !(style & WS_CHILD))
            return nullptr;
        Window *c = CreateChild(pw, bi->second, int(reinterpret_cast<uintptr_t>(menuOrId)), style,
                                text, QRect(x, y, w, h));
        if (c && !(style & WS_VISIBLE))
            c->widget->hide();
        return Hwnd(c);
    }
    auto cl = g_classes.find(name);
    if (cl == g_classes.end())
        return nullptr;
    Window *win = NewWindow(Kind::Generic);
    if (!win)
        return nullptr;
    HWND hw = Hwnd(win);
    win->wndProc = cl->second.lpfnWndProc;
    win->style = style;
    win->text = text ? text : "";
    win->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    BaseUnits(win->font, &win->baseX, &win->baseY);
    if ((style & WS_CHILD) && pw && pw->widget) {
        win->parent = parent;
        win->id = int(reinterpret_cast<uintptr_t>(menuOrId));
        win->widget = CreateControlWidget(win, Kind::Generic, text, pw->widget);
        pw->children.push_back(hw);
        win->widget->setGeometry(x, y, w, h);
    } else {
        Window *ow = TopLevelOf(pw);
        win->owner = ow ? Hwnd(ow) : nullptr;
        win->widget = CreateControlWidget(win, Kind::Generic, text,
                                          ow && ow->widget ? ow->widget.data() : nullptr);
        win->widget->setWindowFlags(Qt::Window);
        win->widget->setWindowTitle(ToQt(text));
        win->widget->setGeometry(x, y, w, h);
    }
    win->widget->setProperty("dpHwnd", unsigned(win->handle));
    InitSurface(win);
    CallWindow(win, WM_CREATE, 0, LPARAM(param));
    if (Win(hw) && (style & WS_VISIBLE))
        ShowWindow(hw, SW_SHOW);
    return Win(hw) ? hw : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w || w->kind == Kind::Foreign)
        return FALSE;
    // Owned windows go first, then the window itself gets WM_DESTROY before its children.
    for (unsigned n = 1; n < 65536; n++) {
        Window *o = Win(reinterpret_cast<HWND>(uintptr_t(n)));
        if (o && o->owner == hwnd && o->kind != Kind::Foreign)
            DestroyWindow(Hwnd(o));
    }
    if (!(w = Win(hwnd)))
        return TRUE;
    CallWindow(w, WM_DESTROY, 0, 0);
    if (!(w = Win(hwnd)))
        return TRUE;
    std::vector<HWND> children = w->children;
    for (HWND ch : children)
        DestroyWindow(ch);
    if (!(w = Win(hwnd)))
        return TRUE;
    if (Window *p = Win(w->parent))
        std::erase(p->children, hwnd);
    if (w->doneFlag)
        *w->doneFlag = true;
    if (w->ownFont)
        DeleteObject(w->ownFont);
    if (w->sysMenu)
        DeleteObj(w->sysMenu);
    if (g_focusCtl == hwnd)
        g_focusCtl = nullptr;
    PurgeQueue(hwnd);
    if (QWidget *wid = w->widget) {
        wid->setProperty("dpHwnd", QVariant());
        if (wid->isWindow() || !Win(w->parent)) {
            wid->hide();
            wid->deleteLater();
        } else {
            wid->hide();
            wid->deleteLater();
        }
    }
    FreeWindow(w);
    WakeQueue();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Win(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
    Window *w = Win(hwnd);
    return w && w->widget && w->widget->isVisible();
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    return w->widget->isWindow() ? !w->disabled : w->widget->isEnabled();
}

BOOL IsIconic(HWND hwnd) {
    Window *w = Win(hwnd);
    return w && w->widget && w->widget->isMinimized();
}

BOOL IsChild(HWND parent, HWND hwnd) {
    for (Window *w = Win(hwnd); w && w->parent; w = Win(w->parent))
        if (w->parent == parent)
            return TRUE;
    return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (w->widget->isWindow()) {
        // Disabling a top-level window blocks its input (event filter) without greying it.
        BOOL was = w->disabled;
        w->disabled = !enable;
        return was;
    }
    BOOL was = !w->widget->isEnabled();
    w->widget->setEnabled(enable);
    return was;
}

HWND SetFocus(HWND hwnd) {
    EnsureApp();
    HWND old = GetFocus();
    Window *w = Win(hwnd);
    if (!w)
        return old;
    if (w->kind == Kind::Foreign) {
        if (const ForeignWindowOps *ops = ForeignOps(); ops && ops->setFocus)
            ops->setFocus(w->foreignId);
        return old;
    }
    if (w->widget) {
        QWidget *top = w->widget->window();
        if (!top->isActiveWindow())
            top->activateWindow();
        w->widget->setFocus(Qt::OtherFocusReason);
    }
    return old;
}

HWND GetFocus(void) {
    EnsureApp();
    // A minimised window of ours keeps Qt's focus widget on platforms without a window
    // manager (offscreen, bare X servers); the keyboard is then another application's.
    QWidget *aw = QApplication::activeWindow();
    if (aw && !aw->isMinimized()) {
        if (QWidget *fw = QApplication::focusWidget())
            if (Window *w = WindowOfWidget(fw))
                return Hwnd(w);
        if (Window *w = WindowOfWidget(aw))
            return Hwnd(w);
    }
    if (const ForeignWindowOps *ops = ForeignOps(); ops && ops->getFocus)
        return ForeignWindowHandle(ops->getFocus());
    return nullptr;
}

HWND GetActiveWindow(void) {
    EnsureApp();
    QWidget *aw = QApplication::activeWindow();
    Window *w = aw ? WindowOfWidget(aw) : nullptr;
    return Hwnd(TopLevelOf(w));
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    Window *w = TopLevelOf(Win(hwnd));
    if (w && w->widget)
        w->widget->activateWindow();
    return old;
}

} // extern "C"

namespace dpuser {
// Pushes what Qt queued for the X server (a changed cursor, a painted strip) out now: the
// program may not return to the event loop for a while.
void FlushDisplay() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
        xcb_flush(c);
}
} // namespace dpuser

extern "C" {

// Qt asks the X server for the focus with the time stamp of the last event it saw. A window
// shown on the hotkey follows an event of the input layer's own connection, and the target
// application's focus change is newer than anything Qt saw, so the server would ignore that
// request: a viewable window of ours takes the focus at the current time instead.
static void TakeKeyboardFocus(QWidget *top) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !top->isVisible())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    xcb_window_t id = xcb_window_t(top->winId());
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    free(a);
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget *wid = w->widget;
    BOOL was = wid->isVisible();
    if (!wid->isWindow()) {
        wid->setVisible(cmdShow != SW_HIDE);
        return was;
    }
    w->selfStateChange = true;
    switch (cmdShow) {
    case SW_HIDE:
        wid->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        wid->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        wid->showMaximized();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        wid->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (wid->isMinimized())
            wid->showNormal();
        else
            wid->show();
        wid->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    case SW_SHOW:
        wid->show();
        wid->raise();
        wid->activateWindow();
        break;
    default: // SW_SHOWNORMAL, SW_RESTORE
        wid->showNormal();
        wid->raise();
        wid->activateWindow();
        TakeKeyboardFocus(wid);
        break;
    }
    w->selfStateChange = false;
    return was;
}

static QRect FrameOf(QWidget *wid) {
    return wid->isWindow() ? wid->frameGeometry()
                           : QRect(wid->mapToGlobal(QPoint(0, 0)), wid->size());
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window *win = Win(hwnd);
    if (!win || !win->widget)
        return FALSE;
    QWidget *wid = win->widget;
    if (wid->isWindow()) {
        QRect frame = wid->frameGeometry(), client = wid->geometry();
        if (!(flags & SWP_NOSIZE)) {
            QSize s(std::max(1, cx - (frame.width() - client.width())),
                    std::max(1, cy - (frame.height() - client.height())));
            if (wid->minimumSize() == wid->maximumSize())
                wid->setFixedSize(s);
            else
                wid->resize(s);
        }
        if (!(flags & SWP_NOMOVE))
            wid->move(x, y);
    } else {
        QRect r = wid->geometry();
        if (!(flags & SWP_NOMOVE))
            r.moveTo(x, y);
        if (!(flags & SWP_NOSIZE))
            r.setSize(QSize(cx, cy));
        wid->setGeometry(r);
        if (HasSurface(win))
            InitSurface(win);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect) {
    Window *w = Win(hwnd);
    if (!rect)
        return FALSE;
    *rect = RECT{0, 0, 0, 0};
    if (!w || !w->widget) {
        if (!hwnd) { // the desktop
            rect->right = GetSystemMetrics(SM_CXSCREEN);
            rect->bottom = GetSystemMetrics(SM_CYSCREEN);
            return TRUE;
        }
        return FALSE;
    }
    rect->right = w->widget->width();
    rect->bottom = w->widget->height();
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT *rect) {
    Window *w = Win(hwnd);
    if (!rect)
        return FALSE;
    if (!w || !w->widget)
        return GetClientRect(hwnd, rect) && !hwnd;
    QRect r = FrameOf(w->widget);
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT *pt) {
    Window *w = Win(hwnd);
    if (!w || !w->widget || !pt)
        return FALSE;
    QPoint p = w->widget->mapToGlobal(QPoint(pt->x, pt->y));
    pt->x = p.x();
    pt->y = p.y();
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *pt) {
    Window *w = Win(hwnd);
    if (!w || !w->widget || !pt)
        return FALSE;
    QPoint p = w->widget->mapFromGlobal(QPoint(pt->x, pt->y));
    pt->x = p.x();
    pt->y = p.y();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (rect)
        w->widget->update(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->widget->update();
    if (QWidget *vp = w->widget->findChild<QWidget *>("qt_scrollarea_viewport"))
        vp->update();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *) {
    return Win(hwnd) != nullptr; // Qt repaints only what it was asked to
}

BOOL UpdateWindow(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (w->widget->isWindow() && w->widget->isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // expose it now
    if (w->widget)
        w->widget->repaint();
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND GetDesktopWindow(void) {
    return nullptr;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buf, int size) {
    if (buf && size > 0)
        buf[0] = 0;
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buf)));
}

int GetWindowTextLength(HWND hwnd) {
    return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
    Window *w = Win(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return intptr_t(w->style);
    case GWW_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case DWLP_USER:
        return w->dlgUser;
    case DWLP_MSGRESULT:
        return w->msgResult;
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    Window *w = Win(hwnd);
    if (!w)
        return 0;
    intptr_t old = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        w->style = DWORD(value);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case DWLP_USER:
        w->dlgUser = value;
        break;
    case DWLP_MSGRESULT:
        w->msgResult = value;
        break;
    default:
        break;
    }
    return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
    return LONG(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    return LONG(SetWindowLongPtr(hwnd, index, value));
}

WORD GetClassWord(HWND hwnd, int index) {
    Window *w = Win(hwnd);
    if (!w || index != GCW_HICON)
        return 0;
    return WORD(w->widget ? w->widget->property("dpIcon").toUInt() : 0);
}

WORD SetClassWord(HWND hwnd, int index, WORD value) {
    Window *w = Win(hwnd);
    if (!w || !w->widget || index != GCW_HICON)
        return 0;
    WORD old = GetClassWord(hwnd, index);
    HICON icon = reinterpret_cast<HICON>(uintptr_t(value));
    // All our dialogs share one class: the icon goes to every window of the program.
    QApplication::setWindowIcon(IconOf(icon));
    w->widget->setWindowIcon(IconOf(icon));
    w->widget->setProperty("dpIcon", unsigned(value));
    return old;
}

int GetSystemMetrics(int index) {
    EnsureApp();
    QScreen *s = QApplication::primaryScreen();
    QRect g = s ? s->geometry() : QRect(0, 0, 640, 480);
    switch (index) {
    case SM_CXSCREEN:
        return g.width();
    case SM_CYSCREEN:
        return g.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 16;
    case SM_CYCAPTION:
        return 20;
    default:
        return 0;
    }
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
    Window *w = Win(hwnd);
    if (!w || !ps)
        return nullptr;
    ps->hdc = CreatePaintDc(w, true);
    ps->fErase = FALSE;
    GetClientRect(hwnd, &ps->rcPaint);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
    if (!ps)
        return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window *w = Win(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_KEYMENU:
            if (w->widget)
                ShowSystemMenu(w, w->widget->mapToGlobal(QPoint(0, 0)));
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        if (w->widget && w->widget->isWindow()) {
            w->text = lp ? reinterpret_cast<const char *>(lp) : "";
            w->widget->setWindowTitle(ToQt(w->text.c_str()));
        } else {
            SetControlText(w, reinterpret_cast<const char *>(lp));
        }
        return TRUE;
    case WM_GETTEXT: {
        std::string t =
            w->widget && w->widget->isWindow() ? FromQt(w->widget->windowTitle()) : ControlText(w);
        return CopyOut(t, reinterpret_cast<char *>(lp), int(wp));
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(
            (w->widget && w->widget->isWindow() ? FromQt(w->widget->windowTitle()) : ControlText(w))
                .size());
    case WM_SETFONT:
        ApplyFont(w, reinterpret_cast<HFONT>(wp));
        if (lp && w->widget)
            w->widget->update();
        return 0;
    case WM_GETFONT:
        return LRESULT(w->font);
    case WM_SETREDRAW:
        if (w->widget)
            w->widget->setUpdatesEnabled(wp != 0);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    Window *w = Win(hwnd);
    if (!w)
        return nullptr;
    auto *m = static_cast<MenuObj *>(GetObj(w->sysMenu, ObjType::Menu));
    if (!m) {
        m = new MenuObj;
        FillStandardSystemMenu(m);
        w->sysMenu = Handle<HMENU>(AddObject(m));
    } else if (revert) {
        FillStandardSystemMenu(m);
    }
    return revert ? nullptr : w->sysMenu;
}

static int FindItem(MenuObj *m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < m->items.size() ? int(item) : -1;
    for (size_t i = 0; i < m->items.size(); i++)
        if (!(m->items[i].flags & MF_SEPARATOR) && m->items[i].id == item)
            return int(i);
    return -1;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m)
        return FALSE;
    m->items.push_back({flags & ~MF_BYPOSITION, (flags & MF_SEPARATOR) ? 0 : id,
                        text && !(flags & MF_SEPARATOR) ? text : ""});
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR text) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m)
        return FALSE;
    int at = FindItem(m, position, flags);
    MenuItem it{flags & ~MF_BYPOSITION, (flags & MF_SEPARATOR) ? 0 : id,
                text && !(flags & MF_SEPARATOR) ? text : ""};
    if (at < 0)
        m->items.push_back(it);
    else
        m->items.insert(m->items.begin() + at, it);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, position, flags) : -1;
    if (at < 0)
        return FALSE;
    m->items.erase(m->items.begin() + at);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return DeleteMenu(menu, position, flags);
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, item, flags) : -1;
    if (at < 0)
        return UINT(-1);
    UINT old = m->items[size_t(at)].flags & (MF_GRAYED | MF_DISABLED);
    m->items[size_t(at)].flags = (m->items[size_t(at)].flags & ~(MF_GRAYED | MF_DISABLED)) |
                                 (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

int GetMenuItemCount(HMENU menu) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return UINT(-1);
    return m->items[size_t(position)].id;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buf, int size, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, item, flags) : -1;
    if (at < 0) {
        if (buf && size > 0)
            buf[0] = 0;
        return 0;
    }
    return CopyOut(m->items[size_t(at)].text, buf, size);
}

} // extern "C"

namespace dpuser {
QWidget *WidgetOf(HWND hwnd) {
    Window *w = Win(hwnd);
    return w ? w->widget.data() : nullptr;
}

QImage GrabWindow(HWND hwnd) {
    QWidget *wid = WidgetOf(hwnd);
    if (!wid)
        return QImage();
    g_flushDepth++; // a grab is no reason to ask the procedure to paint
    QImage img = wid->grab().toImage();
    g_flushDepth--;
    return img;
}
} // namespace dpuser
