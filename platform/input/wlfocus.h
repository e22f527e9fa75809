/* wlfocus.h - giving the focus back on Wayland, shared by the backends that type there: no
 * client sees another program's window, so the target is "the window that had the focus
 * before ours", and giving the focus back means taking our windows away. A window put away
 * (minimised) is hidden, since a compositor without minimising (sway) would keep it in front
 * with the focus, and typing starts only once our windows have lost the keyboard focus: in the
 * toolkit's view and, where the compositor lists the toplevels of all clients, in its own. */
#ifndef DATAPOP_WLFOCUS_H
#define DATAPOP_WLFOCUS_H

#include <cstdint>
#include <functional>
#include <string>

namespace datapop::input::wlfocus {

constexpr uint64_t kPreviousWindow = 1; // the one foreign window a Wayland client can name
constexpr int kTimeoutMs = 3000;

// Hides our top-level windows as they are minimised, from start() until stop().
void Start();
void Stop();
// The app id the toolkit gives our toplevels: the desktop file name without ".desktop", else
// the program's file name.
std::string OurAppId();
// Puts our minimised windows away and waits, at most timeoutMs, until none of ours has the
// keyboard focus, as the toolkit sees it and, when given, as `compositorSaysOurs` answers
// (the compositor's word, up to date); then flush() hands the compositor what is queued
// before the first key.
bool GiveBack(int timeoutMs, const std::function<void()> &flush,
              const std::function<bool()> &compositorSaysOurs = {});
// Whether keys typed now reach `id`; when our window keeps the focus the user is told once
// per insertion (*failedShown).
bool Ready(uint64_t id, bool *failedShown, const std::function<void()> &flush,
           const std::function<bool()> &compositorSaysOurs = {});

} // namespace datapop::input::wlfocus

#endif
