/* focus.cpp - giving the focus back where the portal types (see focus.h). */
#include "focus.h"

#include "wlfocus.h"

namespace datapop::portal {
namespace {

bool g_PortalFailedShown = false; // the message for the current insertion was shown

} // namespace

void StartFocus() {
    input::wlfocus::Start();
}

void StopFocus() {
    input::wlfocus::Stop();
}

uint64_t FocusWindow() {
    return input::wlfocus::kPreviousWindow;
}

bool GiveBack(uint64_t id) {
    if (id != input::wlfocus::kPreviousWindow)
        return false;
    g_PortalFailedShown = false;
    return input::wlfocus::GiveBack(input::wlfocus::kTimeoutMs, {});
}

bool Ready(uint64_t id) {
    return input::wlfocus::Ready(id, &g_PortalFailedShown, {});
}

} // namespace datapop::portal
