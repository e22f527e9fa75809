/* grab.h - the hotkey's passive grab and key state on the shared connection. */
#ifndef DATAPOP_X11GRAB_H
#define DATAPOP_X11GRAB_H

#include "connection.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

typedef union _XEvent XEvent;

namespace datapop::x11 {

struct KeyEvent {
    unsigned vk;      // virtual-key code of the grabbed key
    unsigned keycode; // X keycode
    bool release;
    bool repeat; // press while the key was already down (auto-repeat)
};

class Grabber {
  public:
    explicit Grabber(Connection &c) : c_(c) {}

    // Answers true to swallow the event, false to replay it to the focused program.
    std::function<bool(const KeyEvent &)> onKey;

    // Grabs the hotkey's key under exactly its modifiers (Shift, Ctrl, Alt and Super are X
    // modifiers; a held key of the older form needs a grab under every modifier state), under
    // every combination of the lock modifiers. Replaces the previous grab. On a grab another
    // client holds, `error` names the key combination and nothing stays grabbed.
    bool grab(const HotkeyCombo &hotkey, std::string &error);
    void ungrab();
    // A KeyPress or KeyRelease the server sent under the grab (keyboard frozen until the
    // verdict).
    void handle(const XEvent &e);

    bool keyDown(unsigned vk) const;

  private:
    struct Grab {
        unsigned keycode, modifiers;
    };
    Connection &c_;
    std::vector<Grab> grabs_;
    std::map<unsigned, unsigned> grabbedVk_;          // keycode -> vk
    std::vector<bool> down_ = std::vector<bool>(256); // grabbed keys seen pressed
};

} // namespace datapop::x11

#endif
