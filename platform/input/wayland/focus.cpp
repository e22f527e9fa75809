/* focus.cpp - giving the focus back on a wlroots compositor (see focus.h). */
#include "focus.h"

#include "wlfocus.h"

namespace datapop::wl {
namespace {

struct FocusState {
    Keyboard *kb = nullptr;
    bool failedShown = false; // the message for the current insertion was shown
} g_WlFocus;

// The compositor has seen our windows go before the first key.
void flushKeys() {
    g_WlFocus.kb->flush();
}

// Where the compositor lists every client's toplevels, its word on the focus is waited for.
bool focusStillOurs() {
    static const std::string ours = input::wlfocus::OurAppId(); // asked every few ms
    return g_WlFocus.kb->focusedWindow(ours) == Keyboard::Focus::Ours;
}

} // namespace

void StartFocus(Keyboard &kb) {
    g_WlFocus = FocusState{&kb, false};
    input::wlfocus::Start();
}

void StopFocus() {
    input::wlfocus::Stop();
    g_WlFocus = FocusState{};
}

// Asked only while none of our windows is active: the focus is some other program's.
uint64_t FocusWindow() {
    return input::wlfocus::kPreviousWindow;
}

bool GiveBack(uint64_t id) {
    if (id != input::wlfocus::kPreviousWindow)
        return false;
    g_WlFocus.failedShown = false;
    return input::wlfocus::GiveBack(input::wlfocus::kTimeoutMs, flushKeys, focusStillOurs);
}

bool Ready(uint64_t id) {
    return input::wlfocus::Ready(id, &g_WlFocus.failedShown, flushKeys, focusStillOurs);
}

} // namespace datapop::wl
