/* connection.h - the one Xlib connection the grab, focus and typing parts share, the
 * modifier map they read from it and a window property read that frees itself. Free of Xlib's
 * headers: Display is only declared. */
#ifndef DATAPOP_X11CONNECTION_H
#define DATAPOP_X11CONNECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "keys.h"

typedef struct _XDisplay Display;

namespace datapop::x11 {

using input::HotkeyCombo;
using input::kVkControl;
using input::kVkMenu;
using input::kVkShift;
using input::NowMs;
using input::VkKeysyms;
using input::VkName;

// The modifier keys as the server maps them now.
struct ModifierMap {
    unsigned lockMasks[3] = {}; // Caps Lock, Num Lock, Scroll Lock (0 when unbound)
    unsigned altMask = 0, superMask = 0;
    std::vector<unsigned> shiftKeys, controlKeys;
    std::vector<unsigned> heldKeys; // every modifier key that is not a lock
};

class Connection {
  public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Needs XTest and XKB; on failure `error` says why.
    bool open(const char *displayName, std::string &error);
    void close();
    bool isOpen() const { return dpy_ != nullptr; }
    int fd() const;

    Display *display() const { return dpy_; }
    unsigned long root() const { return root_; }
    int xkbEvent() const { return xkbEvent_; }
    int minKeycode() const { return minKeycode_; }
    int maxKeycode() const { return maxKeycode_; }
    const ModifierMap &modifiers() const { return mods_; }
    void readModifierMap();

    // Errors on this connection are answers the parts check (BadAccess of a grab, BadMatch of
    // a focus change to a window that went away), not the end of the program.
    void clearError();
    int lastError() const;
    void sync();
    unsigned long atom(const char *name);

    // Keycodes whose first keysym is the key of `vk` (and its keypad twin if asked).
    std::vector<unsigned> keycodesFor(unsigned vk, bool withKeypad) const;

  private:
    Display *dpy_ = nullptr;
    unsigned long root_ = 0;
    int xkbEvent_ = 0;
    int minKeycode_ = 8, maxKeycode_ = 255;
    ModifierMap mods_;
};

// One window property, read at construction and freed with the object.
class Property {
  public:
    // `type` 0 takes any type; `length` counts 32-bit units.
    Property(Connection &c, unsigned long window, unsigned long atom, long length,
             unsigned long type = 0);
    ~Property();
    Property(const Property &) = delete;
    Property &operator=(const Property &) = delete;

    bool exists() const { return ok_ && type_ != 0; }
    unsigned long count() const { return ok_ && data_ ? items_ : 0; }
    // The i-th item of a 32-bit property (a window, an atom, a cardinal).
    unsigned long item(unsigned long i) const;

  private:
    bool ok_ = false;
    unsigned long type_ = 0, items_ = 0, after_ = 0;
    int format_ = 0;
    unsigned char *data_ = nullptr;
};

} // namespace datapop::x11

#endif
