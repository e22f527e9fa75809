/* focus.h - the focus on a wlroots compositor: the window that had it before ours (wlfocus.h),
 * with the compositor's own word on where the keys go. */
#ifndef DATAPOP_WAYLAND_FOCUS_H
#define DATAPOP_WAYLAND_FOCUS_H

#include "keyboard.h"

#include <cstdint>

namespace datapop::wl {

void StartFocus(Keyboard &kb);
void StopFocus();
uint64_t FocusWindow();
bool GiveBack(uint64_t id);
// Whether keys typed now reach `id`; the user is told once per insertion when not.
bool Ready(uint64_t id);

} // namespace datapop::wl

#endif
