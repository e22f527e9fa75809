/* focus.h - the focus where the portal types: the window that had it before ours
 * (wlfocus.h). */
#ifndef DATAPOP_PORTAL_FOCUS_H
#define DATAPOP_PORTAL_FOCUS_H

#include <cstdint>

namespace datapop::portal {

void StartFocus();
void StopFocus();
uint64_t FocusWindow();
bool GiveBack(uint64_t id);
// Whether keys typed now reach `id`; the user is told once per insertion when not.
bool Ready(uint64_t id);

} // namespace datapop::portal

#endif
