/* grab.cpp - passive grabs of the hotkey (keyboard in synchronous mode, so each grabbed
 * event waits for the filter's verdict) and key state from the keymap query. */
#include "grab.h"

#include <X11/Xlib.h>

namespace datapop::x11 {

bool Grabber::grab(const HotkeyCombo &hotkey, std::string &error) {
    ungrab();
    if (!c_.isOpen())
        return false;
    Display *d = c_.display();
    const ModifierMap &mods = c_.modifiers();
    unsigned keyVk = hotkey.keyVk;
    std::vector<unsigned> codes = c_.keycodesFor(keyVk, true);
    std::string combo = input::ComboName(hotkey);
    if (codes.empty()) {
        error = "the hotkey " + combo + " cannot be grabbed: this keyboard has no " +
                VkName(keyVk) + " key";
        return false;
    }
    const struct {
        unsigned mod, mask;
    } xMasks[] = {{input::kModShift, ShiftMask},
                  {input::kModControl, ControlMask},
                  {input::kModAlt, mods.altMask},
                  {input::kModWin, mods.superMask}};
    unsigned modMask = 0;
    for (const auto &x : xMasks)
        if (hotkey.modifiers & x.mod) {
            if (!x.mask) {
                error = "the hotkey " + combo + " cannot be grabbed: no key of this keyboard is " +
                        VkName(input::ModifierVk(x.mod));
                return false;
            }
            modMask |= x.mask;
        }
    if (hotkey.heldVk)
        modMask = 0;
    c_.clearError();
    for (unsigned kc : codes) {
        if (modMask) {
            // Each lock state is a distinct modifier state to the server: grab them all.
            for (unsigned s = 0; s < 8; s++) {
                unsigned m = modMask;
                bool skip = false;
                for (int b = 0; b < 3; b++)
                    if (s & (1u << b)) {
                        if (!mods.lockMasks[b])
                            skip = true;
                        m |= mods.lockMasks[b];
                    }
                if (skip)
                    continue;
                XGrabKey(d, kc, m, c_.root(), False, GrabModeAsync, GrabModeSync);
                grabs_.push_back({kc, m});
            }
        } else {
            // A held key that is no X modifier does not show in the event state.
            XGrabKey(d, kc, AnyModifier, c_.root(), False, GrabModeAsync, GrabModeSync);
            grabs_.push_back({kc, AnyModifier});
        }
        grabbedVk_[kc] = keyVk;
    }
    c_.sync();
    if (c_.lastError() == BadAccess) {
        ungrab();
        error = "the hotkey " + combo +
                " is already taken by another program (the X server refused the key grab)";
        return false;
    }
    return true;
}

void Grabber::ungrab() {
    if (!c_.isOpen())
        return;
    for (const Grab &g : grabs_)
        XUngrabKey(c_.display(), g.keycode, g.modifiers, c_.root());
    if (!grabs_.empty())
        c_.sync();
    grabs_.clear();
    grabbedVk_.clear();
}

void Grabber::handle(const XEvent &e) {
    Display *d = c_.display();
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
}

bool Grabber::keyDown(unsigned vk) const {
    if (!c_.isOpen())
        return false;
    char keys[32];
    XQueryKeymap(c_.display(), keys);
    for (unsigned kc : c_.keycodesFor(vk, true))
        if (keys[kc / 8] & (1 << (kc % 8)))
            return true;
    return false;
}

} // namespace datapop::x11
