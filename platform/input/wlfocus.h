/* wlfocus.h - giving the focus back on Wayland, shared by the backends that type there: no
 * client sees another program's window, so the target is "the window that had the focus
 * before ours", and giving the focus back means taking our windows away. A window put away
 * (minimised) is hidden, since a compositor without minimising (sway) would keep it in front
 * with the focus, and typing starts only once our windows have lost the keyboard focus. */
#ifndef DATAPOP_WLFOCUS_H
#define DATAPOP_WLFOCUS_H

#include <cstdint>
#include <functional>

namespace datapop::input::wlfocus {

constexpr uint64_t kPreviousWindow = 1; // the one foreign window a Wayland client can name
constexpr int kTimeoutMs = 3000;

// Hides our top-level windows as they are minimised, from start() until stop().
void Start();
void Stop();
// Puts our minimised windows away and waits, at most timeoutMs, until none of ours has the
// keyboard focus; then flush() hands the compositor what is queued before the first key.
bool GiveBack(int timeoutMs, const std::function<void()> &flush);
// Whether keys typed now reach `id`; when our window keeps the focus the user is told once
// per insertion (*failedShown).
bool Ready(uint64_t id, bool *failedShown, const std::function<void()> &flush);

} // namespace datapop::input::wlfocus

#endif
