/* connection.cpp - the shared Xlib connection, its error trap, the modifier map, window
 * properties. */
#include "connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>

namespace datapop::x11 {

namespace {

// Xlib calls its error handler as a plain function with no object attached, so the display it
// watches, the handler it replaced and the last error code are kept at file level.
Display *g_dpy = nullptr;
XErrorHandler g_prevHandler = nullptr;
int g_lastError = 0;

// Xlib's default handler ends the process on a protocol error; here an error on our display is
// only recorded, and one on another display goes to the handler installed before.
int onXError(Display *d, XErrorEvent *e) {
    if (d == g_dpy) {
        g_lastError = e->error_code;
        return 0;
    }
    return g_prevHandler ? g_prevHandler(d, e) : 0;
}

} // namespace

bool Connection::open(const char *displayName, std::string &error) {
    // Reopening without this would make XSetErrorHandler return onXError itself as the previous
    // handler, and an error on another display would then recurse endlessly.
    close();
    Display *d = XOpenDisplay(displayName);
    if (!d) {
        const char *name = displayName ? displayName : getenv("DISPLAY");
        error = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
        return false;
    }
    int ev, err, major, minor;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        error = "the X server lacks the XTEST extension needed to type into other programs";
        XCloseDisplay(d);
        return false;
    }
    int opcode;
    // XKB reads these two as the version the client wants, and the XTest query has just
    // overwritten them.
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &xkbEvent_, &err, &major, &minor)) {
        error = "the X server lacks the XKEYBOARD extension";
        XCloseDisplay(d);
        return false;
    }
    // Set only once both extensions are found, so a failed open leaves isOpen() false.
    dpy_ = d;
    g_dpy = d;
    g_prevHandler = XSetErrorHandler(onXError);
    root_ = DefaultRootWindow(d);
    XDisplayKeycodes(d, &minKeycode_, &maxKeycode_);
    readModifierMap();
    return true;
}

void Connection::close() {
    if (!dpy_)
        return;
    // Closing still delivers errors of outstanding requests, so onXError and g_dpy stay in place
    // until it returns.
    XCloseDisplay(dpy_);
    XSetErrorHandler(g_prevHandler);
    g_dpy = nullptr;
    dpy_ = nullptr;
}

int Connection::fd() const {
    return dpy_ ? ConnectionNumber(dpy_) : -1;
}

void Connection::clearError() {
    g_lastError = 0;
}

int Connection::lastError() const {
    return g_lastError;
}

// Requests are buffered and their errors come later: clearError(), the request, sync(), then
// lastError() is the order that ties an error to its request.
void Connection::sync() {
    if (dpy_)
        XSync(dpy_, False);
}

unsigned long Connection::atom(const char *name) {
    return XInternAtom(dpy_, name, False);
}

void Connection::readModifierMap() {
    XModifierKeymap *mm = XGetModifierMapping(dpy_);
    // The map has eight rows of max_keypermod keycodes, 0 marking an empty slot. A Num Lock key in
    // row 4 gives 1 << 4 = 16, which is Mod2Mask; an unbound key gives 0.
    auto maskOf = [&](KeySym sym) -> unsigned {
        for (int m = 0; m < 8; m++)
            for (int k = 0; k < mm->max_keypermod; k++) {
                KeyCode kc = mm->modifiermap[m * mm->max_keypermod + k];
                if (kc && XkbKeycodeToKeysym(dpy_, kc, 0, 0) == sym)
                    return 1u << m;
            }
        return 0;
    };
    mods_ = ModifierMap{};
    mods_.lockMasks[0] = LockMask;
    mods_.lockMasks[1] = maskOf(XK_Num_Lock);
    mods_.lockMasks[2] = maskOf(XK_Scroll_Lock);
    mods_.altMask = maskOf(XK_Alt_L);
    if (!mods_.altMask)
        mods_.altMask = maskOf(XK_Alt_R);
    mods_.superMask = maskOf(XK_Super_L);
    if (!mods_.superMask)
        mods_.superMask = maskOf(XK_Super_R);
    for (int m = 0; m < 8; m++) {
        unsigned mask = 1u << m;
        // An unbound lock has mask 0 and so matches no row.
        bool lock =
            mask == mods_.lockMasks[0] || mask == mods_.lockMasks[1] || mask == mods_.lockMasks[2];
        for (int k = 0; k < mm->max_keypermod; k++) {
            KeyCode kc = mm->modifiermap[m * mm->max_keypermod + k];
            if (!kc)
                continue;
            if (mask == ShiftMask)
                mods_.shiftKeys.push_back(kc);
            if (mask == ControlMask)
                mods_.controlKeys.push_back(kc);
            if (!lock)
                mods_.heldKeys.push_back(kc);
        }
    }
    XFreeModifiermap(mm);
}

std::vector<unsigned> Connection::keycodesFor(unsigned vk, bool withKeypad) const {
    std::vector<unsigned> out;
    unsigned long syms[2];
    if (!dpy_ || !VkKeysyms(vk, syms))
        return out;
    for (int kc = minKeycode_; kc <= maxKeycode_; kc++) {
        KeySym s = XkbKeycodeToKeysym(dpy_, kc, 0, 0);
        // Unused keycodes yield NoSymbol, which is 0 and must not match a zero entry in syms.
        if (s != NoSymbol && (s == syms[0] || (withKeypad && s == syms[1])))
            out.push_back(kc);
    }
    return out;
}

Property::Property(Connection &c, unsigned long window, unsigned long atom, long length,
                   unsigned long type) {
    ok_ = XGetWindowProperty(c.display(), window, atom, 0, length, False,
                             type ? type : AnyPropertyType, &type_, &format_, &items_, &after_,
                             &data_) == Success;
}

Property::~Property() {
    if (data_)
        XFree(data_);
}

unsigned long Property::item(unsigned long i) const {
    if (i >= count() || format_ != 32)
        return 0;
    // Xlib delivers 32-bit items as an array of longs, eight bytes apart on 64-bit systems.
    return reinterpret_cast<const unsigned long *>(data_)[i];
}

} // namespace datapop::x11
