/* focus.cpp - the focused client window (climbing out of a window manager's frame) and
 * activation through _NET_ACTIVE_WINDOW where a manager offers it, else SetInputFocus. */
#include "focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <vector>

namespace datapop::x11 {

uint64_t Focus::clientOf(unsigned long window) {
    Display *d = c_.display();
    Window w = window, parent = 0, rootRet, *kids = nullptr;
    unsigned n;
    // Climb to the top-level: the child of the root (a window manager's frame, if any).
    for (;;) {
        if (!XQueryTree(d, w, &rootRet, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        if (parent == rootRet || parent == 0)
            break;
        w = parent;
    }
    if (w == c_.root())
        return 0;
    unsigned long wmState = c_.atom("WM_STATE");
    // A managed client carries WM_STATE, on the top-level itself or inside the frame.
    std::vector<Window> level{w};
    for (int depth = 0; depth < 4 && !level.empty(); depth++) {
        std::vector<Window> next;
        for (Window x : level) {
            if (Property(c_, x, wmState, 0).exists())
                return x;
            if (XQueryTree(d, x, &rootRet, &parent, &kids, &n)) {
                next.insert(next.end(), kids, kids + n);
                if (kids)
                    XFree(kids);
            }
        }
        level.swap(next);
    }
    return w;
}

uint64_t Focus::focus() {
    if (!c_.isOpen())
        return 0;
    Display *d = c_.display();
    Window w;
    int revert;
    XGetInputFocus(d, &w, &revert);
    if (w == None)
        return 0;
    if (w == PointerRoot || w == c_.root()) {
        // Without a window manager the keys follow the pointer.
        Window r, child = 0;
        int rx, ry, x, y;
        unsigned mask;
        if (!XQueryPointer(d, c_.root(), &r, &child, &rx, &ry, &x, &y, &mask) || !child)
            return 0;
        w = child;
    }
    uint64_t client = clientOf(w);
    if (client)
        exactFocus_[client] = w;
    return client;
}

bool Focus::netActiveWindow() {
    unsigned long check = c_.atom("_NET_SUPPORTING_WM_CHECK");
    unsigned long active = c_.atom("_NET_ACTIVE_WINDOW");
    auto checkWindow = [&](unsigned long on) {
        Property p(c_, on, check, 1, XA_WINDOW);
        return p.count() == 1 ? p.item(0) : 0;
    };
    c_.clearError();
    unsigned long wm = checkWindow(c_.root());
    // A stale check window (its manager exited) does not point at itself.
    if (!wm || checkWindow(wm) != wm || c_.lastError())
        return false;
    Property supported(c_, c_.root(), c_.atom("_NET_SUPPORTED"), 4096, XA_ATOM);
    for (unsigned long i = 0; i < supported.count(); i++)
        if (supported.item(i) == active)
            return true;
    return false;
}

bool Focus::activate(uint64_t window, int timeoutMs) {
    if (!c_.isOpen() || !window)
        return false;
    Display *d = c_.display();
    int64_t deadline = NowMs() + timeoutMs;
    auto waitUntil = [&](int64_t until) {
        for (;;) {
            if (focus() == window)
                return true;
            if (NowMs() >= until)
                return false;
            // The host's windows keep working meanwhile, but a wait is never nested.
            if (pump && !activating_) {
                activating_ = true;
                pump();
                activating_ = false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    if (focus() == window)
        return true;
    if (netActiveWindow()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = c_.atom("_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // source: acting for the user, as a pager does
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, c_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(d);
        if (waitUntil(NowMs() + timeoutMs / 2))
            return true;
    }
    auto exact = exactFocus_.find(window);
    c_.clearError();
    XSetInputFocus(d, exact != exactFocus_.end() ? exact->second : window, RevertToParent,
                   CurrentTime);
    c_.sync();
    if (c_.lastError() && exact != exactFocus_.end()) {
        c_.clearError();
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        c_.sync();
    }
    return waitUntil(deadline);
}

} // namespace datapop::x11
