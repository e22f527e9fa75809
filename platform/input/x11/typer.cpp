/* typer.cpp - typing through XTest: a stroke table from the XKB map, spare keycodes bound
 * to characters the layout lacks, and the user's held modifiers let go while typing. */
#include "typer.h"

#include "keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace datapop::x11 {

void Typer::start() {
    Display *d = c_.display();
    spares_.clear();
    physicalKeyboards_.clear();
    // Typing must go on while another client grabs the server (a menu, a screen locker).
    XTestGrabControl(d, True);
    int perCode = 0;
    int count = c_.maxKeycode() - c_.minKeycode() + 1;
    KeySym *map = XGetKeyboardMapping(d, c_.minKeycode(), count, &perCode);
    for (int i = 0; map && i < count; i++) {
        bool empty = true;
        for (int j = 0; j < perCode; j++)
            if (map[i * perCode + j] != NoSymbol)
                empty = false;
        if (empty)
            spares_.push_back(c_.minKeycode() + i);
    }
    if (map)
        XFree(map);
    int ndev = 0;
    if (XDeviceInfo *devs = XListInputDevices(d, &ndev)) {
        for (int i = 0; i < ndev; i++)
            if (devs[i].use == IsXExtensionKeyboard && !strstr(devs[i].name, "XTEST"))
                physicalKeyboards_.push_back(devs[i].id);
        XFreeDeviceList(devs);
    }
}

void Typer::finish() {
    if (!c_.isOpen() || bound_.empty())
        return;
    // The last typed keys may still be on their way through the target's queue.
    int64_t wait = kQuietMs - (NowMs() - lastTyped_);
    c_.sync();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    restoreSpares();
}

void Typer::rebuildStrokes() {
    Display *d = c_.display();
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
        for (int kc = c_.minKeycode(); kc <= c_.maxKeycode(); kc++) {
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
            strokes_.emplace(ks, Stroke{static_cast<unsigned>(kc), shift != 0});
        }
    XkbFreeKeyboard(xkb, 0, True);
    strokesDirty_ = false;
}

bool Typer::strokeFor(unsigned long keysym, Stroke &out) {
    if (strokesDirty_)
        rebuildStrokes();
    auto it = strokes_.find(keysym);
    if (it != strokes_.end()) {
        out = it->second;
        return true;
    }
    auto sp = bySym_.find(keysym);
    if (sp != bySym_.end()) {
        out = Stroke{sp->second, spareShift(sp->second, keysym)};
        return true;
    }
    return false;
}

// A character without a key gets a spare keycode of its own, kept while typing goes on: a
// program reads its key events after the fact, so a binding changed while earlier events
// are still queued there would turn them into the new character.
bool Typer::bindSpare(unsigned long keysym, Stroke &out) {
    if (spares_.empty())
        return false;
    Display *d = c_.display();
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
        c_.sync();
        int64_t wait = kQuietMs - (NowMs() - lru->second.lastUse);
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
    bound_[kc] = Binding{syms[0], syms[1], NowMs()};
    bySym_[syms[0]] = kc;
    bySym_[syms[1]] = kc;
    out = Stroke{kc, spareShift(kc, keysym)};
    return true;
}

// The keycodes a text needs change before its first key, not between its keys: the target
// reads the mapping change ahead of every key, so none of the keys typed meanwhile is looked up
// in a mapping that changed after it was sent. The bindings stay while typing goes on.
void Typer::prepare(const std::u32string &text) {
    if (!c_.isOpen())
        return;
    bool bound = false;
    for (uint32_t cp : text) {
        bool control;
        unsigned long keysym = input::KeysymOfChar(cp, control);
        Stroke s;
        if (!keysym || strokeFor(keysym, s))
            continue;
        if (std::none_of(spares_.begin(), spares_.end(),
                         [&](unsigned kc) { return !bound_.count(kc); }))
            break; // the rest are bound as they come
        bound = bindSpare(keysym, s) || bound;
    }
    if (bound) {
        lastTyped_ = NowMs(); // the bindings count as used: idle() keeps them
        c_.sync();
    }
}

bool Typer::spareShift(unsigned keycode, unsigned long keysym) const {
    const Binding &b = bound_.at(keycode);
    if (b.lower == b.upper)
        return false;
    bool lock = lockedMods_ & LockMask;
    return lock ? keysym == b.lower : keysym == b.upper;
}

void Typer::restoreSpares() {
    Display *d = c_.display();
    for (auto &b : bound_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d, b.first, 1, &none, 1);
    }
    bound_.clear();
    bySym_.clear();
    c_.sync();
    strokesDirty_ = true;
}

// Spare keycodes stay bound while the program runs and are given back when it ends (finish):
// giving them back after each insertion changed the mapping a second time, and every client
// (our own toolkit too) reads the whole keymap anew on that, which held up a popup that came
// at that moment (87-234 ms instead of 40, bench/README.md). No physical key sends a spare, so the
// user's typing is unchanged.
int Typer::idle() {
    return -1;
}

// After a mapping change: a spare that another program has given a keysym of its own (a new
// layout, xmodmap) is no longer ours to type with.
void Typer::checkBindings() {
    Display *d = c_.display();
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (XkbKeycodeToKeysym(d, it->first, 0, 0) == it->second.lower) {
            ++it;
            continue;
        }
        bySym_.erase(it->second.lower);
        bySym_.erase(it->second.upper);
        spares_.erase(std::remove(spares_.begin(), spares_.end(), it->first), spares_.end());
        it = bound_.erase(it);
    }
}

void Typer::fake(unsigned keycode, bool press) {
    XTestFakeKeyEvent(c_.display(), keycode, press ? True : False, CurrentTime);
}

void Typer::setShift(bool down) {
    const auto &keys = c_.modifiers().shiftKeys;
    if (down == shiftDown_ || keys.empty())
        return;
    fake(keys[0], down);
    shiftDown_ = down;
}

void Typer::setControl(bool down) {
    const auto &keys = c_.modifiers().controlKeys;
    if (down == controlDown_ || keys.empty())
        return;
    fake(keys[0], down);
    controlDown_ = down;
}

// Modifiers the user still holds (the Shift of Shift+Insert, a Ctrl on OK) would change
// every typed key: they are let go for the group and put back afterwards if still held.
void Typer::beginGroup() {
    if (inGroup_)
        return;
    inGroup_ = true;
    char *keys = groupKeymap_;
    XQueryKeymap(c_.display(), keys);
    for (unsigned kc : c_.modifiers().heldKeys)
        if (keys[kc / 8] & (1 << (kc % 8))) {
            fake(kc, false);
            released_.push_back(kc);
        }
}

bool Typer::physicallyDown(unsigned keycode) {
    Display *d = c_.display();
    bool down = false;
    for (unsigned long id : physicalKeyboards_) {
        c_.clearError();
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

void Typer::flush() {
    if (!c_.isOpen())
        return;
    setShift(false);
    setControl(false);
    for (unsigned kc : released_)
        if (physicallyDown(kc))
            fake(kc, true);
    released_.clear();
    inGroup_ = false;
    // The server, not the target, sets the pace: it has taken every event before more come.
    c_.sync();
}

void Typer::typeKeysym(unsigned long keysym, bool control) {
    if (!c_.isOpen() || keysym == NoSymbol)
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
    lastTyped_ = NowMs();
    auto b = bound_.find(s.keycode);
    if (b != bound_.end())
        b->second.lastUse = lastTyped_;
}

void Typer::typeVk(unsigned vk) {
    unsigned long syms[2];
    if (VkKeysyms(vk, syms))
        typeKeysym(syms[0]);
}

void Typer::typeChar(uint32_t c) {
    bool control;
    if (uint32_t keysym = input::KeysymOfChar(c, control))
        typeKeysym(keysym, control);
}

} // namespace datapop::x11
