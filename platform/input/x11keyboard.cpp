/* x11keyboard.cpp - grabs, key state, focus and typing over Xlib, XKB and XTest. */
#include "x11keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace datapop::x11 {

namespace {

Display *g_dpy = nullptr;
XErrorHandler g_prevHandler = nullptr;
int g_lastError = 0;

// Errors on our connection are answers we check (BadAccess of a grab, BadMatch of a focus
// change to a window that went away); Xlib's default handler would end the program.
int onXError(Display *d, XErrorEvent *e) {
    if (d == g_dpy) {
        g_lastError = e->error_code;
        return 0;
    }
    return g_prevHandler ? g_prevHandler(d, e) : 0;
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Display *D(void *p) {
    return static_cast<Display *>(p);
}

// Virtual-key codes (the Windows values) and the keysyms that stand for them; the first
// keysym is the main key, the others are its keypad twins.
struct VkKeys {
    unsigned vk;
    const char *name;
    KeySym syms[2];
};
const VkKeys kVkKeys[] = {
    {0x08, "Backspace", {XK_BackSpace}},
    {0x09, "Tab", {XK_Tab}},
    {0x0C, "Clear", {XK_Clear, XK_KP_Begin}},
    {0x0D, "Return", {XK_Return, XK_KP_Enter}},
    {0x10, "Shift", {XK_Shift_L, XK_Shift_R}},
    {0x11, "Ctrl", {XK_Control_L, XK_Control_R}},
    {0x12, "Alt", {XK_Alt_L, XK_Alt_R}},
    {0x1B, "Esc", {XK_Escape}},
    {0x20, "Space", {XK_space}},
    {0x21, "Page Up", {XK_Prior, XK_KP_Prior}},
    {0x22, "Page Down", {XK_Next, XK_KP_Next}},
    {0x23, "End", {XK_End, XK_KP_End}},
    {0x24, "Home", {XK_Home, XK_KP_Home}},
    {0x25, "Left", {XK_Left, XK_KP_Left}},
    {0x26, "Up", {XK_Up, XK_KP_Up}},
    {0x27, "Right", {XK_Right, XK_KP_Right}},
    {0x28, "Down", {XK_Down, XK_KP_Down}},
    {0x2D, "Insert", {XK_Insert, XK_KP_Insert}},
    {0x2E, "Delete", {XK_Delete, XK_KP_Delete}},
};
constexpr unsigned kVkF1 = 0x70, kVkF24 = 0x87;
constexpr unsigned kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

bool vkSyms(unsigned vk, KeySym out[2]) {
    if (vk >= kVkF1 && vk <= kVkF24) {
        out[0] = XK_F1 + (vk - kVkF1);
        out[1] = NoSymbol;
        return true;
    }
    for (const VkKeys &k : kVkKeys)
        if (k.vk == vk) {
            out[0] = k.syms[0];
            out[1] = k.syms[1];
            return true;
        }
    return false;
}

std::string vkName(unsigned vk) {
    if (vk >= kVkF1 && vk <= kVkF24)
        return "F" + std::to_string(vk - kVkF1 + 1);
    for (const VkKeys &k : kVkKeys)
        if (k.vk == vk)
            return k.name;
    return "key " + std::to_string(vk);
}

// CP1252 0x80-0x9F; 0 marks the five unassigned codes.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

// Wires the parts to one connection, drains its event queue into them and feeds text to the typer
// one code point at a time. open() must succeed before dispatch() does anything.
Keyboard::Keyboard() = default;
Keyboard::~Keyboard() {
    close();
}

bool Keyboard::open(const char *displayName, std::string &error) {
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
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &xkbEvent_, &err, &major, &minor)) {
        error = "the X server lacks the XKEYBOARD extension";
        XCloseDisplay(d);
        return false;
    }
    dpy_ = d;
    g_dpy = d;
    g_prevHandler = XSetErrorHandler(onXError);
    root_ = DefaultRootWindow(d);
    XDisplayKeycodes(d, &minKeycode_, &maxKeycode_);
    down_.assign(256, false);
    // Typing must go on while another client grabs the server (a menu, a screen locker).
    XTestGrabControl(d, True);

    readModifierMap();

    int perCode = 0;
    int count = maxKeycode_ - minKeycode_ + 1;
    KeySym *map = XGetKeyboardMapping(d, minKeycode_, count, &perCode);
    for (int i = 0; map && i < count; i++) {
        bool empty = true;
        for (int j = 0; j < perCode; j++)
            if (map[i * perCode + j] != NoSymbol)
                empty = false;
        if (empty)
            spares_.push_back(minKeycode_ + i);
    }
    if (map)
        XFree(map);

    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask | XkbGroupLockMask,
                          XkbModifierLockMask | XkbGroupLockMask);

    int ndev = 0;
    if (XDeviceInfo *devs = XListInputDevices(d, &ndev)) {
        for (int i = 0; i < ndev; i++)
            if (devs[i].use == IsXExtensionKeyboard && !strstr(devs[i].name, "XTEST"))
                physicalKeyboards_.push_back(devs[i].id);
        XFreeDeviceList(devs);
    }
    return true;
}

void Keyboard::close() {
    if (!dpy_)
        return;
    ungrab();
    if (!bound_.empty()) {
        // The last typed keys may still be on their way through the target's queue.
        int64_t wait = kQuietMs - (nowMs() - lastTyped_);
        XSync(D(dpy_), False);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        restoreSpares();
    }
    XCloseDisplay(D(dpy_));
    XSetErrorHandler(g_prevHandler);
    g_dpy = nullptr;
    dpy_ = nullptr;
}

int Keyboard::fd() const {
    return dpy_ ? ConnectionNumber(D(dpy_)) : -1;
}

void Keyboard::readModifierMap() {
    Display *d = D(dpy_);
    XModifierKeymap *mm = XGetModifierMapping(d);
    auto maskOf = [&](KeySym sym) -> unsigned {
        for (int m = 0; m < 8; m++)
            for (int k = 0; k < mm->max_keypermod; k++) {
                KeyCode kc = mm->modifiermap[m * mm->max_keypermod + k];
                if (kc && XkbKeycodeToKeysym(d, kc, 0, 0) == sym)
                    return 1u << m;
            }
        return 0;
    };
    lockMasks_[0] = LockMask;
    lockMasks_[1] = maskOf(XK_Num_Lock);
    lockMasks_[2] = maskOf(XK_Scroll_Lock);
    altMask_ = maskOf(XK_Alt_L);
    if (!altMask_)
        altMask_ = maskOf(XK_Alt_R);
    shiftKeys_.clear();
    controlKeys_.clear();
    heldModifierKeys_.clear();
    for (int m = 0; m < 8; m++) {
        unsigned mask = 1u << m;
        bool lock = mask == lockMasks_[0] || mask == lockMasks_[1] || mask == lockMasks_[2];
        for (int k = 0; k < mm->max_keypermod; k++) {
            KeyCode kc = mm->modifiermap[m * mm->max_keypermod + k];
            if (!kc)
                continue;
            if (mask == ShiftMask)
                shiftKeys_.push_back(kc);
            if (mask == ControlMask)
                controlKeys_.push_back(kc);
            if (!lock)
                heldModifierKeys_.push_back(kc);
        }
    }
    XFreeModifiermap(mm);
}

std::vector<unsigned> Keyboard::keycodesFor(unsigned vk, bool withKeypad) {
    std::vector<unsigned> out;
    KeySym syms[2];
    if (!dpy_ || !vkSyms(vk, syms))
        return out;
    for (int kc = minKeycode_; kc <= maxKeycode_; kc++) {
        KeySym s = XkbKeycodeToKeysym(D(dpy_), kc, 0, 0);
        if (s != NoSymbol && (s == syms[0] || (withKeypad && s == syms[1])))
            out.push_back(kc);
    }
    return out;
}

bool Keyboard::grab(unsigned modifierVk, unsigned keyVk, std::string &error) {
    ungrab();
    if (!dpy_)
        return false;
    Display *d = D(dpy_);
    std::vector<unsigned> codes = keycodesFor(keyVk, true);
    std::string combo = vkName(modifierVk) + "+" + vkName(keyVk);
    if (codes.empty()) {
        error = "the hotkey " + combo + " cannot be grabbed: this keyboard has no " +
                vkName(keyVk) + " key";
        return false;
    }
    unsigned modMask = modifierVk == kVkShift     ? ShiftMask
                       : modifierVk == kVkControl ? ControlMask
                       : modifierVk == kVkMenu    ? altMask_
                                                  : 0;
    g_lastError = 0;
    for (unsigned kc : codes) {
        if (modMask) {
            // Each lock state is a distinct modifier state to the server: grab them all.
            for (unsigned s = 0; s < 8; s++) {
                unsigned m = modMask;
                bool skip = false;
                for (int b = 0; b < 3; b++)
                    if (s & (1u << b)) {
                        if (!lockMasks_[b])
                            skip = true;
                        m |= lockMasks_[b];
                    }
                if (skip)
                    continue;
                XGrabKey(d, kc, m, root_, False, GrabModeAsync, GrabModeSync);
                grabs_.push_back({kc, m});
            }
        } else {
            // A held key that is no X modifier does not show in the event state.
            XGrabKey(d, kc, AnyModifier, root_, False, GrabModeAsync, GrabModeSync);
            grabs_.push_back({kc, AnyModifier});
        }
        grabbedVk_[kc] = keyVk;
    }
    XSync(d, False);
    if (g_lastError == BadAccess) {
        ungrab();
        error = "the hotkey " + combo +
                " is already taken by another program (the X server refused the key grab)";
        return false;
    }
    return true;
}

void Keyboard::ungrab() {
    if (!dpy_)
        return;
    for (const Grab &g : grabs_)
        XUngrabKey(D(dpy_), g.keycode, g.modifiers, root_);
    if (!grabs_.empty())
        XSync(D(dpy_), False);
    grabs_.clear();
    grabbedVk_.clear();
}

void Keyboard::dispatch() {
    if (!dpy_)
        return;
    while (XPending(D(dpy_))) {
        XEvent e;
        XNextEvent(D(dpy_), &e);
        handle(&e);
    }
}

void Keyboard::handle(void *event) {
    XEvent &e = *static_cast<XEvent *>(event);
    Display *d = D(dpy_);
    if (e.type == KeyPress || e.type == KeyRelease) {
        unsigned kc = e.xkey.keycode;
        auto it = grabbedVk_.find(kc);
        if (it == grabbedVk_.end()) {
            // A grab just replaced; the frozen keyboard must not stay frozen.
            XAllowEvents(d, ReplayKeyboard, e.xkey.time);
            return;
        }
        KeyEvent k{it->second, kc, e.type == KeyRelease, e.type == KeyPress && down_[kc]};
        down_[kc] = e.type == KeyPress;
        bool swallow = onKey ? onKey(k) : false;
        // Replay only works on the frozen press that activated the grab; the repeats and the
        // release of a swallowed press stay with us, as the program never saw that press.
        XAllowEvents(d, swallow ? AsyncKeyboard : ReplayKeyboard, e.xkey.time);
        XFlush(d);
        return;
    }
    if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
        strokesDirty_ = true;
        if (e.xmapping.request == MappingModifier)
            readModifierMap();
        return;
    }
    if (e.type == xkbEvent_)
        strokesDirty_ = true;
}

bool Keyboard::keyDown(unsigned vk) {
    if (!dpy_)
        return false;
    char keys[32];
    XQueryKeymap(D(dpy_), keys);
    for (unsigned kc : keycodesFor(vk, true))
        if (keys[kc / 8] & (1 << (kc % 8)))
            return true;
    return false;
}

// Focus and activation ------------------------------------------------------------------

uint64_t Keyboard::clientOf(unsigned long window) {
    Display *d = D(dpy_);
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
    if (w == root_)
        return 0;
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    auto hasState = [&](Window x) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, x, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) != Success)
            return false;
        if (data)
            XFree(data);
        return type != None;
    };
    // A managed client carries WM_STATE, on the top-level itself or inside the frame.
    std::vector<Window> level{w};
    for (int depth = 0; depth < 4 && !level.empty(); depth++) {
        std::vector<Window> next;
        for (Window x : level) {
            if (hasState(x))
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

uint64_t Keyboard::focus() {
    if (!dpy_)
        return 0;
    Display *d = D(dpy_);
    Window w;
    int revert;
    XGetInputFocus(d, &w, &revert);
    if (w == None)
        return 0;
    if (w == PointerRoot || w == root_) {
        // Without a window manager the keys follow the pointer.
        Window r, child = 0;
        int rx, ry, x, y;
        unsigned mask;
        if (!XQueryPointer(d, root_, &r, &child, &rx, &ry, &x, &y, &mask) || !child)
            return 0;
        w = child;
    }
    uint64_t client = clientOf(w);
    if (client)
        exactFocus_[client] = w;
    return client;
}

bool Keyboard::netActiveWindow() {
    Display *d = D(dpy_);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    auto windowProp = [&](Window on) -> Window {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        Window out = 0;
        if (XGetWindowProperty(d, on, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1)
            out = *reinterpret_cast<Window *>(data);
        if (data)
            XFree(data);
        return out;
    };
    g_lastError = 0;
    Window wm = windowProp(root_);
    // A stale check window (its manager exited) does not point at itself.
    if (!wm || windowProp(wm) != wm || g_lastError)
        return false;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, root_, supported, 0, 4096, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        Atom *atoms = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < items; i++)
            if (atoms[i] == active)
                found = true;
    }
    if (data)
        XFree(data);
    return found;
}

bool Keyboard::activate(uint64_t window, int timeoutMs) {
    if (!dpy_ || !window)
        return false;
    Display *d = D(dpy_);
    int64_t deadline = nowMs() + timeoutMs;
    auto waitUntil = [&](int64_t until) {
        for (;;) {
            if (focus() == window)
                return true;
            if (nowMs() >= until)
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
        ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // source: acting for the user, as a pager does
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(d);
        if (waitUntil(nowMs() + timeoutMs / 2))
            return true;
    }
    auto exact = exactFocus_.find(window);
    g_lastError = 0;
    XSetInputFocus(d, exact != exactFocus_.end() ? exact->second : window, RevertToParent,
                   CurrentTime);
    XSync(d, False);
    if (g_lastError && exact != exactFocus_.end()) {
        g_lastError = 0;
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    return waitUntil(deadline);
}

// Typing ---------------------------------------------------------------------------------

void Keyboard::rebuildStrokes() {
    Display *d = D(dpy_);
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    strokes_.clear();
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    // Caps Lock and Num Lock stay as the user set them, so the table is built for the
    // locked modifiers of the moment; plain keys win over shifted ones. A Lock the key's type
    // does not consume makes the receiving client upper-case the keysym itself.
    lockedMods_ = st.locked_mods;
    for (int shift = 0; shift < 2; shift++)
        for (int kc = minKeycode_; kc <= maxKeycode_; kc++) {
            if (bound_.count(kc))
                continue;
            unsigned mods =
                XkbBuildCoreState(st.locked_mods | (shift ? ShiftMask : 0), st.locked_group);
            unsigned modsOut = 0;
            KeySym ks = NoSymbol;
            if (!XkbTranslateKeyCode(xkb, kc, mods, &modsOut, &ks) || ks == NoSymbol)
                continue;
            if ((mods & LockMask) && !(modsOut & LockMask)) {
                KeySym lower, upper;
                XConvertCase(ks, &lower, &upper);
                ks = upper;
            }
            strokes_.emplace(ks, Stroke{static_cast<unsigned>(kc), shift != 0, false});
        }
    XkbFreeKeyboard(xkb, 0, True);
    strokesDirty_ = false;
}

bool Keyboard::strokeFor(unsigned long keysym, Stroke &out) {
    if (strokesDirty_)
        rebuildStrokes();
    auto it = strokes_.find(keysym);
    if (it != strokes_.end()) {
        out = it->second;
        return true;
    }
    auto sp = bySym_.find(keysym);
    if (sp != bySym_.end()) {
        out = Stroke{sp->second, spareShift(sp->second, keysym), false};
        return true;
    }
    return false;
}

// A character without a key gets a spare keycode of its own, kept while typing goes on: a
// program reads its key events after the fact, so a binding changed while earlier events
// are still queued there would turn them into the new character.
bool Keyboard::bindSpare(unsigned long keysym, Stroke &out) {
    if (spares_.empty())
        return false;
    Display *d = D(dpy_);
    unsigned kc = 0;
    for (unsigned s : spares_)
        if (!bound_.count(s)) {
            kc = s;
            break;
        }
    if (!kc) {
        auto lru = bound_.begin();
        for (auto it = bound_.begin(); it != bound_.end(); ++it)
            if (it->second.lastUse < lru->second.lastUse)
                lru = it;
        XSync(d, False);
        int64_t wait = kQuietMs - (nowMs() - lru->second.lastUse);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        kc = lru->first;
        bySym_.erase(lru->second.lower);
        bySym_.erase(lru->second.upper);
        bound_.erase(lru);
    }
    // A letter gets its case pair, so the server gives the key the alphabetic type, which
    // consumes Caps Lock (a client upper-cases a keysym under an unconsumed Lock); anything
    // else sits on both levels. Pairs are taken among the legacy keysyms only (below
    // 0x1000000), whose case the server knows, and only when the case maps both ways (Xlib
    // answers a bare 0x1E9E, no keysym, as the capital of ß).
    KeySym syms[2], back[2];
    XConvertCase(keysym, &syms[0], &syms[1]);
    XConvertCase(syms[1], &back[0], &back[1]);
    if (syms[0] == syms[1] || (keysym != syms[0] && keysym != syms[1]) || syms[0] >= 0x1000000 ||
        syms[1] >= 0x1000000 || back[0] != syms[0] || back[1] != syms[1])
        syms[0] = syms[1] = keysym;
    XChangeKeyboardMapping(d, kc, 2, syms, 1);
    bound_[kc] = Binding{syms[0], syms[1], nowMs()};
    bySym_[syms[0]] = kc;
    bySym_[syms[1]] = kc;
    out = Stroke{kc, spareShift(kc, keysym), false};
    return true;
}

bool Keyboard::spareShift(unsigned keycode, unsigned long keysym) const {
    const Binding &b = bound_.at(keycode);
    if (b.lower == b.upper)
        return false;
    bool lock = lockedMods_ & LockMask;
    return lock ? keysym == b.lower : keysym == b.upper;
}

void Keyboard::restoreSpares() {
    Display *d = D(dpy_);
    for (auto &b : bound_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d, b.first, 1, &none, 1);
    }
    bound_.clear();
    bySym_.clear();
    XSync(d, False);
    strokesDirty_ = true;
}

int Keyboard::idle() {
    if (!dpy_ || bound_.empty())
        return -1;
    int64_t quiet = nowMs() - lastTyped_;
    if (quiet >= kQuietMs) {
        restoreSpares();
        return -1;
    }
    return static_cast<int>(kQuietMs - quiet);
}

void Keyboard::fake(unsigned keycode, bool press) {
    XTestFakeKeyEvent(D(dpy_), keycode, press ? True : False, CurrentTime);
}

void Keyboard::setShift(bool down) {
    if (down == shiftDown_ || shiftKeys_.empty())
        return;
    fake(shiftKeys_[0], down);
    shiftDown_ = down;
}

void Keyboard::setControl(bool down) {
    if (down == controlDown_ || controlKeys_.empty())
        return;
    fake(controlKeys_[0], down);
    controlDown_ = down;
}

// Modifiers the user still holds (the Shift of Shift+Insert, a Ctrl on OK) would change
// every typed key: they are let go for the group and put back afterwards if still held.
void Keyboard::beginGroup() {
    if (inGroup_)
        return;
    inGroup_ = true;
    char *keys = groupKeymap_;
    XQueryKeymap(D(dpy_), keys);
    for (unsigned kc : heldModifierKeys_)
        if (keys[kc / 8] & (1 << (kc % 8))) {
            fake(kc, false);
            released_.push_back(kc);
        }
}

bool Keyboard::physicallyDown(unsigned keycode) {
    Display *d = D(dpy_);
    bool down = false;
    for (unsigned long id : physicalKeyboards_) {
        g_lastError = 0;
        XDevice *dev = XOpenDevice(d, id);
        if (!dev)
            continue;
        if (XDeviceState *st = XQueryDeviceState(d, dev)) {
            XInputClass *c = st->data;
            for (int i = 0; i < st->num_classes; i++) {
                if (c->c_class == KeyClass) {
                    auto *ks = reinterpret_cast<XKeyState *>(c);
                    if (keycode < 256 && (ks->keys[keycode / 8] & (1 << (keycode % 8))))
                        down = true;
                }
                c = reinterpret_cast<XInputClass *>(reinterpret_cast<char *>(c) + c->length);
            }
            XFreeDeviceState(st);
        }
        XCloseDevice(d, dev);
    }
    return down;
}

void Keyboard::flush() {
    if (!dpy_)
        return;
    setShift(false);
    setControl(false);
    for (unsigned kc : released_)
        if (physicallyDown(kc))
            fake(kc, true);
    released_.clear();
    inGroup_ = false;
    // The server, not the target, sets the pace: it has taken every event before more come.
    XSync(D(dpy_), False);
}

void Keyboard::typeKeysym(unsigned long keysym, bool control) {
    if (!dpy_ || keysym == NoSymbol)
        return;
    beginGroup();
    Stroke s;
    if (!strokeFor(keysym, s) && !bindSpare(keysym, s))
        return;
    setControl(control);
    setShift(s.shift);
    // The user may still hold the key that started the typing (Enter on OK): a press of a key
    // that is down is a repeat that the target drops, so it is released first.
    if (groupKeymap_[s.keycode / 8] & (1 << (s.keycode % 8))) {
        fake(s.keycode, false);
        groupKeymap_[s.keycode / 8] &= char(~(1 << (s.keycode % 8)));
    }
    fake(s.keycode, true);
    fake(s.keycode, false);
    lastTyped_ = nowMs();
    auto b = bound_.find(s.keycode);
    if (b != bound_.end())
        b->second.lastUse = lastTyped_;
}

void Keyboard::typeVk(unsigned vk) {
    KeySym syms[2];
    if (vkSyms(vk, syms))
        typeKeysym(syms[0]);
}

void Keyboard::typeAnsi(unsigned char c) {
    switch (c) {
    case 8:
        typeKeysym(XK_BackSpace);
        return;
    case 9:
        typeKeysym(XK_Tab);
        return;
    case 10:
        typeKeysym(XK_Linefeed);
        return;
    case 13:
        typeKeysym(XK_Return);
        return;
    case 27:
        typeKeysym(XK_Escape);
        return;
    case 127:
        typeKeysym(XK_Delete);
        return;
    default:
        break;
    }
    if (c == 0)
        return;
    if (c < 32) {
        if (c <= 26)
            typeKeysym(XK_a + (c - 1), true); // Ctrl+A is 1 ... Ctrl+Z is 26
        return;
    }
    uint32_t ucs = c;
    if (c >= 0x80 && c < 0xA0)
        ucs = kCp1252High[c - 0x80];
    if (!ucs)
        return;
    typeKeysym(xkb_utf32_to_keysym(ucs));
}

} // namespace datapop::x11
