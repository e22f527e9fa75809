// foreign.cpp - what lies outside Qt's widgets: the windows of other applications (handles
// for native ids, reached through the ForeignWindowOps the input layer installs) and the raw
// calls on Qt's own X connection. The only file of the layer that talks xcb.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#if DATAPOP_HAS_X11
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "internal.h"

namespace datapop::user {

// Until the input layer runs, other programs' windows take nothing and no window has the focus.
static bool NoPost(uint64_t, UINT, WPARAM, LPARAM) {
    return false;
}
static uint64_t NoFocus() {
    return 0;
}
static bool NoSetFocus(uint64_t) {
    return false;
}
static void NoYield() {}
static const ForeignWindowOps kNoForeignOps = {NoPost, NoFocus, NoSetFocus, NoYield};

static const ForeignWindowOps *g_foreignOps = &kNoForeignOps;
static std::map<uint64_t, WORD> g_foreign;

const ForeignWindowOps &ForeignOps() {
    return *g_foreignOps;
}

// Qt on Wayland hands over no keyboard map: there the number row (XKB key codes 10-19, the
// evdev codes of the keys 1 to 0 plus 8) is taken for the digits it carries on the usual Latin
// layouts (us, de, and most others but the French ones).
static int NumberRowKey(uint32_t scanCode) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || scanCode < 10 ||
        scanCode > 19)
        return 0;
    return scanCode == 19 ? '0' : int('1' + scanCode - 10);
}

#if DATAPOP_HAS_X11
static xcb_connection_t *QtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Pushes what Qt queued for the X server (a changed cursor, a painted strip) out now: the
// program may not return to the event loop for a while.
void FlushDisplay() {
    if (xcb_connection_t *c = QtConnection())
        xcb_flush(c);
}

// Qt asks the X server for the focus with the time stamp of the last event it saw. A window
// shown on the hotkey follows an event of the input layer's own connection, and the target
// application's focus change is newer than anything Qt saw, so the server would ignore that
// request: a viewable window of ours takes the focus at the current time instead.
void TakeKeyboardFocus(QWidget *top) {
    xcb_connection_t *c = top->isVisible() ? QtConnection() : nullptr;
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

// Qt hands the loss of the X focus on to the widgets only 400 ms later, in case the focus comes
// straight back. A window hidden (which deactivates it at once) and shown again within that time
// gets the focus back without Qt seeing a change, and stays inactive for the widgets: keys
// reached its search text, but GetFocus named the other program's window, so Return took the
// hit list's OK path (seen under a window manager, where a put-away window is hidden). Each
// time the server gives a top-level of ours the focus, the active window follows, once Qt has
// seen the event, if the server's focus is still there.
class ServerFocusFollower : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto *e = static_cast<xcb_generic_event_t *>(message);
        if ((e->response_type & 0x7F) != XCB_FOCUS_IN)
            return false;
        auto *f = reinterpret_cast<xcb_focus_in_event_t *>(e);
        if (f->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false; // only the pointer is over the window
        xcb_window_t id = f->event;
        QMetaObject::invokeMethod(
            qApp, [id] { FollowServerFocus(id); }, Qt::QueuedConnection);
        return false;
    }

  private:
    static void FollowServerFocus(xcb_window_t id) {
        xcb_connection_t *c = QtConnection();
        if (!c)
            return;
        QWidget *top = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->internalWinId() == id && w->isVisible())
                top = w;
        if (!top || QApplication::activeWindow() == top ||
            QGuiApplication::focusWindow() != top->windowHandle())
            return;
        xcb_get_input_focus_reply_t *r =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        bool focused = r && r->focus == id;
        free(r);
        if (!focused)
            return;
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(top);
        QT_WARNING_POP
    }
};

void FollowServerFocus() {
    if (!QtConnection())
        return;
    static ServerFocusFollower follower;
    qApp->installNativeEventFilter(&follower);
}

// The character on the first level of a key in the server's keyboard map, as a Qt key code
// (upper case for letters), or 0 where it is no printable ASCII character.
int UnshiftedKey(uint32_t scanCode) {
    xcb_connection_t *c = QtConnection();
    if (!c)
        return NumberRowKey(scanCode);
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (scanCode < setup->min_keycode || scanCode > setup->max_keycode)
        return 0;
    xcb_get_keyboard_mapping_reply_t *r = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, xcb_keycode_t(scanCode), 1), nullptr);
    xcb_keysym_t sym = r && r->keysyms_per_keycode ? xcb_get_keyboard_mapping_keysyms(r)[0] : 0;
    free(r);
    // The Latin-1 keysyms are their characters.
    if (sym < 0x20 || sym > 0x7E)
        return 0;
    return sym >= 'a' && sym <= 'z' ? int(sym - 'a' + 'A') : int(sym);
}

// Whether a window manager runs: it names its check window on the root, as EWMH asks.
bool WindowManagerRunning() {
    xcb_connection_t *c = QtConnection();
    if (!c)
        return false;
    static const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, uint16_t(sizeof kCheck - 1), kCheck), nullptr);
    bool running = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        running = p && p->value_len > 0;
        free(p);
    }
    free(atom);
    return running;
}
#else
// A build without X11 runs Qt on Wayland only, whose compositor decides the focus.
void FlushDisplay() {}
void TakeKeyboardFocus(QWidget *) {}
void FollowServerFocus() {}
int UnshiftedKey(uint32_t scanCode) {
    return NumberRowKey(scanCode);
}
bool WindowManagerRunning() {
    return false;
}
#endif

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

HWND ForeignWindowHandle(uint64_t nativeId) {
    if (!nativeId)
        return nullptr;
    auto it = g_foreign.find(nativeId);
    if (it != g_foreign.end())
        return reinterpret_cast<HWND>(uintptr_t(it->second));
    Window *w = NewWindow(Kind::Foreign);
    if (!w)
        return nullptr;
    w->foreignId = nativeId;
    g_foreign[nativeId] = w->handle;
    return Hwnd(w);
}

uint64_t ForeignWindowId(HWND hwnd) {
    Window *w = Win(hwnd);
    return w && w->kind == Kind::Foreign ? w->foreignId : 0;
}

void SetForeignWindowOps(const ForeignWindowOps *ops) {
    g_foreignOps = ops ? ops : &kNoForeignOps;
}

int ForeignWindowClass(HWND hwnd, LPSTR buf, int size) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
#if DATAPOP_HAS_X11
    xcb_connection_t *c = QtConnection();
    uint64_t id = ForeignWindowId(hwnd);
    // The focus is often a child of the application's top-level (xterm's text area): the
    // class stands on the first window up the tree that has one, below the window manager's
    // frame.
    for (int depth = 0; c && id && depth < 16; ++depth) {
        xcb_window_t w = xcb_window_t(id);
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        if (p && p->value_len > 0) {
            // "instance\0class\0": the class names the application.
            const char *v = static_cast<const char *>(xcb_get_property_value(p));
            int n = xcb_get_property_value_length(p);
            int instance = int(strnlen(v, size_t(n)));
            std::string cls = instance + 1 < n
                                  ? std::string(v + instance + 1,
                                                strnlen(v + instance + 1, size_t(n - instance - 1)))
                                  : std::string(v, size_t(instance));
            free(p);
            return CopyOut(cls, buf, size);
        }
        free(p);
        xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        id = t && t->parent != t->root ? t->parent : 0;
        free(t);
    }
#else
    (void)hwnd; // a Wayland session names no other program's windows
#endif
    return 0;
}

} // extern "C"
