// window.cpp - windows: the window procedures and their default processing, child controls
// and registered classes, creating and destroying windows, showing, placing, focus, texts and
// window data.
#include <QApplication>
#include <QScreen>

#include <map>

#include "internal.h"

namespace datapop::user {

// A counter and not a flag, so that nested users can each raise and lower it without ending the
// other's span.
int g_flushDepth = 0;

// ---- Procedures ----
LRESULT CallWindow(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    // Kept because the procedure may destroy the window and free w. After the call only the handle
    // can tell whether the window is still there.
    HWND h = Hwnd(w);
    switch (w->kind) {
    case Kind::Dialog: {
        BOOL r = w->dlgProc ? w->dlgProc(h, msg, wp, lp) : FALSE;
        // A nonzero result means the dialog procedure has dealt with the message. Otherwise w is
        // looked up again before the default processing uses it.
        if (r || !(w = Win(h)))
            return r;
        return DefDialogProc(w, msg, wp, lp);
    }
    case Kind::Generic:
        return w->wndProc ? w->wndProc(h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
    // Windows of other programs have no procedure to call here; SendMessage hands their messages
    // to ForeignOps before it gets this far.
    case Kind::Foreign:
        return 0;
    // All remaining kinds are built-in controls and share one procedure.
    default:
        return ControlProc(w, msg, wp, lp);
    }
}

// Tells the parent about an event in a control. The ID travels in wParam; lParam holds the handle
// in its low word and the code in its high word, so handle 0x0123 with code 2 gives 0x00020123.
// The parent handles it before this returns and may destroy the control, so a caller must look ctl
// up again before using it.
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

// Makes a control inside a parent that already has a widget. The parent, ID and style are stored
// first because the control code reads the window while it builds the widget: a static control,
// for one, picks its alignment from the style. Null means that the window table is full.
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
    // The link from widget to window: WindowOfWidget reads this property to find the window of a
    // widget or of one nested in it.
    c->widget->setProperty("dpHwnd", unsigned(c->handle));
    QRect r = px;
    // Cuts the box down to its natural height: 100 pixels with a hint of 24 become 24, while a box
    // of 20 stays at 20.
    if (kind == Kind::ComboBox) // the template's height includes the dropped list
        r.setHeight(std::min(px.height(), c->widget->sizeHint().height()));
    c->widget->setGeometry(r);
    // After setGeometry, as in SetWindowPos, which also sets the surface up again once the
    // geometry has changed.
    if (HasSurface(c))
        InitSurface(c);
    ApplyFont(c, parent->font);
    if (style & WS_DISABLED)
        c->widget->setEnabled(false);
    // DestroyWindow works from this list to take the children down with their parent.
    parent->children.push_back(Hwnd(c));
    return c;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

// Stores a copy under the upper-cased name, so class names ignore case. Registering a name again
// affects windows created later; existing ones keep the procedure they were given at creation.
BOOL RegisterClass(const WNDCLASS *wc) {
    if (!wc || !wc->lpszClassName)
        return FALSE;
    std::string name = wc->lpszClassName;
    for (auto &ch : name)
        ch = char(toupper((unsigned char)ch));
    g_classes[name] = *wc;
    return TRUE;
}

// Creates a built-in control, a child of a registered class or a top-level window. Built-in names
// are looked up first, so a registered class called "Button" is never reached. The result is null
// for an unknown class, a full table, or a window that was destroyed during its own WM_CREATE.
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
        // A built-in control cannot stand alone: it needs WS_CHILD and a parent that has a widget.
        if (!pw || !pw->widget || !(style & WS_CHILD))
            return nullptr;
        // For a child the menu argument carries the control's ID, not a menu.
        Window *c = CreateChild(pw, bi->second, int(reinterpret_cast<uintptr_t>(menuOrId)), style,
                                text, QRect(x, y, w, h));
        // CreateChild takes no notice of WS_VISIBLE, so a control created without it is hidden
        // here, before the parent can show it.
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
    // The handle is what survives if the procedure destroys the window during WM_CREATE; win must
    // not be used after that without a check.
    HWND hw = Hwnd(win);
    win->wndProc = cl->second.lpfnWndProc;
    win->style = style;
    win->text = text ? text : "";
    win->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    BaseUnits(win->font, &win->baseX, &win->baseY);
    // Parent and owner are kept apart: a child lies inside its parent's widget and is in its list
    // of children, while a top-level window only records its owner.
    if ((style & WS_CHILD) && pw && pw->widget) {
        win->parent = parent;
        win->id = int(reinterpret_cast<uintptr_t>(menuOrId));
        win->widget = CreateControlWidget(win, Kind::Generic, text, pw->widget);
        pw->children.push_back(hw);
        win->widget->setGeometry(x, y, w, h);
    } else {
        // An owner is always a top-level window: if a button in a dialog is passed as the parent,
        // the dialog becomes the owner.
        Window *ow = TopLevelOf(pw);
        win->owner = ow ? Hwnd(ow) : nullptr;
        win->widget = CreateControlWidget(win, Kind::Generic, text,
                                          ow && ow->widget ? ow->widget.data() : nullptr);
        // Having a Qt parent would otherwise embed the widget in the owner; this flag makes it a
        // window of its own.
        win->widget->setWindowFlags(Qt::Window);
        win->widget->setWindowTitle(ToQt(text));
        win->widget->setGeometry(x, y, w, h);
    }
    // Set before WM_CREATE, so that calls made by the procedure, such as GetFocus, can already
    // find the window from its widget.
    win->widget->setProperty("dpHwnd", unsigned(win->handle));
    InitSurface(win);
    // lParam is the caller's param itself, not a pointer to a creation structure, and the
    // procedure's result is not looked at. To refuse creation, a procedure has to destroy the
    // window.
    CallWindow(win, WM_CREATE, 0, LPARAM(param));
    if (Win(hw) && (style & WS_VISIBLE))
        ShowWindow(hw, SW_SHOW);
    return Win(hw) ? hw : nullptr;
}

// Takes down owned windows, the window and its children, in an order the procedures can rely on.
// Any procedure called on the way may itself destroy this window, so w is fetched again after each
// such step, and finding it gone counts as success. Windows of other programs are refused.
BOOL DestroyWindow(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w || w->kind == Kind::Foreign)
        return FALSE;
    // Owned windows go first, then the window itself gets WM_DESTROY before its children.
    for (unsigned n = 1; n < 65536; n++) {
        // Windows know their owner but owners keep no list, so the whole table is searched.
        // Looking up each number afresh also copes with windows that disappear during the
        // recursion.
        Window *o = Win(reinterpret_cast<HWND>(uintptr_t(n)));
        if (o && o->owner == hwnd && o->kind != Kind::Foreign)
            DestroyWindow(Hwnd(o));
    }
    if (!(w = Win(hwnd)))
        return TRUE;
    CallWindow(w, WM_DESTROY, 0, 0);
    if (!(w = Win(hwnd)))
        return TRUE;
    // A copy, because each child removes itself from the parent's list as it goes, which would
    // upset a loop over the list itself.
    std::vector<HWND> children = w->children;
    for (HWND ch : children)
        DestroyWindow(ch);
    if (!(w = Win(hwnd)))
        return TRUE;
    if (Window *p = Win(w->parent))
        std::erase(p->children, hwnd);
    // Ends a loop that watches this flag, in the way RunModalLoop watches its done; WakeQueue at
    // the end gets it out of its wait.
    if (w->doneFlag)
        *w->doneFlag = true;
    if (w->ownFont)
        DeleteObject(w->ownFont);
    if (w->sysMenu)
        DeleteObj(w->sysMenu);
    ForgetFocus(hwnd);
    // Handle numbers are used again, so a message left in the queue could otherwise reach a later
    // window with the same number.
    PurgeQueue(hwnd);
    if (QWidget *wid = w->widget) {
        // The widget lives on until its deferred deletion. An invalid QVariant removes the
        // property, so WindowOfWidget no longer takes this number from it.
        wid->setProperty("dpHwnd", QVariant());
        wid->hide();
        // Not deleted at once, since this call may come from an event handler of the same widget.
        // The message loops carry out the deletion.
        wid->deleteLater();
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

// Top-level windows answer from their own flag because EnableWindow leaves their widget enabled.
// For a control Qt's state counts, which is also off while an ancestor is disabled.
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

// Climbs the parents, so a control at any depth counts. A window is not its own child, and owned
// windows do not count, as owners are not followed.
BOOL IsChild(HWND parent, HWND hwnd) {
    for (Window *w = Win(hwnd); w && w->parent; w = Win(w->parent))
        if (w->parent == parent)
            return TRUE;
    return FALSE;
}

// Returns whether the window was disabled before, not whether the call worked: disabling an
// enabled window gives FALSE, and enabling it again gives TRUE.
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

// Returns the window that had the focus before, read first because the calls below change it. An
// unknown handle, null included, changes nothing.
HWND SetFocus(HWND hwnd) {
    EnsureApp();
    HWND old = GetFocus();
    Window *w = Win(hwnd);
    if (!w)
        return old;
    if (w->kind == Kind::Foreign) {
        ForeignOps().setFocus(w->foreignId);
        return old;
    }
    if (w->widget) {
        QWidget *top = w->widget->window();
        // Keys go to the active window, so a focus widget in an inactive one would not receive
        // them yet.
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
        // The focus may be on an inner part of a control; WindowOfWidget climbs from there to the
        // widget that carries a handle. If there is none, the active window itself is the answer.
        if (QWidget *fw = QApplication::focusWidget())
            if (Window *w = WindowOfWidget(fw))
                return Hwnd(w);
        if (Window *w = WindowOfWidget(aw))
            return Hwnd(w);
    }
    // None of our windows has the keyboard, so the window of another program that has it is
    // reported.
    return ForeignWindowHandle(ForeignOps().getFocus());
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

extern "C" {

// Applies a show command and returns whether the window was visible before. Child windows know
// just hidden and shown; the minimise, maximise and activation variants matter for top-level
// windows.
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
    // Up while the widget's state is changed from here, so that code reached through its events
    // can tell this from a change made by the user.
    w->selfStateChange = true;
    switch (cmdShow) {
    case SW_HIDE:
        wid->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        // The icon is the tray's. A Wayland client cannot restore a window it minimised (GNOME
        // keeps it down until the user picks it from the overview), and window managers list
        // an iconic window in their Alt+Tab (openbox even when it asks to skip the taskbar):
        // put away, the window is hidden and mapped anew. Without a window manager nothing
        // lists it, and a window of ours mapped anew there did not get the keyboard on the
        // next popup: it is minimised as before.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            wid->hide();
        } else if (WindowManagerRunning()) {
            wid->winId(); // created with its name and process, so that it can be found
            wid->hide();
        } else {
            wid->showMinimized();
        }
        break;
    case SW_SHOWMAXIMIZED:
        wid->showMaximized();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        // Set for this one show only; left on, it would keep later shows from activating the
        // window.
        wid->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // show() would leave a minimised window minimised, so it is restored with showNormal()
        // instead.
        if (wid->isMinimized())
            wid->showNormal();
        else
            wid->show();
        wid->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    // Unlike the default case this keeps the window's state: a maximised window that was hidden
    // comes back maximised, where showNormal() would undo that.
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

// The rectangle on the screen: with title bar and borders for a top-level window, and for a child
// its own area moved to screen coordinates.
static QRect FrameOf(QWidget *wid) {
    return wid->isWindow() ? wid->frameGeometry()
                           : QRect(wid->mapToGlobal(QPoint(0, 0)), wid->size());
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// Moves, resizes and shows or hides in one call. Sizes of top-level windows include the frame;
// those of children are the widget's own, relative to the parent. The window to be placed behind
// is ignored.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window *win = Win(hwnd);
    if (!win || !win->widget)
        return FALSE;
    QWidget *wid = win->widget;
    if (wid->isWindow()) {
        QRect frame = wid->frameGeometry(), client = wid->geometry();
        if (!(flags & SWP_NOSIZE)) {
            // Qt sizes the area inside the frame, so the frame's share is taken off: with a frame
            // 308 wide around a client area of 300, a cx of 500 gives 492. The result never falls
            // below 1.
            QSize s(std::max(1, cx - (frame.width() - client.width())),
                    std::max(1, cy - (frame.height() - client.height())));
            // Equal limits mean a fixed size, which resize() could not leave; setFixedSize moves
            // both limits along.
            if (wid->minimumSize() == wid->maximumSize())
                wid->setFixedSize(s);
            else
                wid->resize(s);
        }
        // For a top-level window Qt's move() places the corner of the frame, so x and y need no
        // correction.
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
    // After the geometry, so that the window appears in its final place. If both flags are given,
    // hiding comes last and wins.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

// The rectangle starts at 0, 0, so right and bottom are the width and height. A null handle stands
// for the desktop and gives the screen size; any other handle without a widget fails with an empty
// rectangle.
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
    // Without a widget just the desktop succeeds; its rectangle is the one from GetClientRect.
    if (!w || !w->widget)
        return GetClientRect(hwnd, rect) && !hwnd;
    // The edges are computed from the width and height because QRect::right() is the last pixel
    // inside: left 10 and width 100 must give 110, not 109.
    QRect r = FrameOf(w->widget);
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

// Converts in place, counting from the corner of the client area and not of the frame. On failure
// the point is left unchanged.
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

// Asks for a repaint of the rectangle, or of everything if it is null. Qt paints later from its
// event loop and merges requests; UpdateWindow paints at once.
BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (rect)
        w->widget->update(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->widget->update();
    // Scrolling widgets draw their contents in an inner viewport, which an update of the outer
    // widget does not reach. It is repainted whole, even when a rectangle was given.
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
    // A window just shown has to be exposed before it can be painted. User input is held back, so
    // clicks and keys wait for the normal loop.
    if (w->widget->isWindow() && w->widget->isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // expose it now
    if (w->widget)
        w->widget->repaint();
    return TRUE;
}

// The parent for a child window, the owner for a top-level one, and null if there is neither.
HWND GetParent(HWND hwnd) {
    Window *w = Win(hwnd);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner;
}

// Null is the desktop's handle here; GetClientRect and GetWindowRect accept it as such.
HWND GetDesktopWindow(void) {
    return nullptr;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : "")) ? TRUE : FALSE;
}

// Emptied first, because SendMessage to a handle that no longer exists returns 0 without touching
// the buffer.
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

// Returns the old value. The ID can be read but not changed: it falls to the default and is merely
// returned. A new style is just stored, with no effect on the widget as it stands.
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

// The value is narrowed to LONG, so pointers kept in a window belong in GetWindowLongPtr.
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
    // The icon's handle number is kept as a property of the widget by SetClassWord; a window
    // without one gives 0.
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
    // The fallback keeps size computations meaningful when Qt reports no screen. Indexes not
    // listed below give 0.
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

// The paint rectangle is always the whole client area, not the damaged part, and no erasing is
// asked for. Each successful call needs its EndPaint, which releases the DC held in ps.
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

// The default for messages that a window procedure does not handle itself. Window commands become
// ShowWindow or WM_CLOSE, and texts go to the title of a top-level window or to the control.
// Messages not listed return 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window *w = Win(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF023 is treated as 0xF020.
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
            // Sent, not carried out here, so that the window's own procedure can refuse to close.
            // If it passes the message on, the WM_CLOSE case destroys the window.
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
        // w is no longer valid after this call, so nothing may use it before the return.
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
        // wParam is the size of the buffer with its closing zero; the result is the number of
        // bytes copied without it.
        return CopyOut(t, reinterpret_cast<char *>(lp), int(wp));
    }
    // Counts bytes of UTF-8, not characters, so "é" gives 2. A buffer for WM_GETTEXT needs one
    // more for the closing zero.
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
        // Turning updates on again makes Qt repaint the widget, so changes made in between appear
        // together.
        if (w->widget)
            w->widget->setUpdatesEnabled(wp != 0);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

} // extern "C"

namespace datapop::user {
QWidget *WidgetOf(HWND hwnd) {
    Window *w = Win(hwnd);
    return w ? w->widget.data() : nullptr;
}

// Renders the widget with its child widgets into an image. A handle without a widget gives a null
// image.
QImage GrabWindow(HWND hwnd) {
    QWidget *wid = WidgetOf(hwnd);
    if (!wid)
        return QImage();
    g_flushDepth++; // a grab is no reason to ask the procedure to paint
    QImage img = wid->grab().toImage();
    g_flushDepth--;
    return img;
}
} // namespace datapop::user
