/* focus.h - the focus window of other programs and giving it back, on the shared
 * connection. */
#ifndef DATAPOP_X11FOCUS_H
#define DATAPOP_X11FOCUS_H

#include "connection.h"

#include <functional>
#include <map>

namespace datapop::x11 {

class Focus {
  public:
    explicit Focus(Connection &c) : c_(c) {}

    // Called while waiting for the focus to arrive, so the host's own windows keep working.
    std::function<void()> pump;

    // Focus window of whatever program, as its top-level client window; 0 when none.
    uint64_t focus();
    // Gives the focus to `window` and waits (at most timeoutMs) until it has it.
    bool activate(uint64_t window, int timeoutMs);

  private:
    bool netActiveWindow();
    uint64_t clientOf(unsigned long window);

    Connection &c_;
    bool activating_ = false;
    std::map<uint64_t, unsigned long> exactFocus_; // client -> window that had the focus
};

} // namespace datapop::x11

#endif
