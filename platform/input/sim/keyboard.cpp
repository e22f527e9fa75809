/* keyboard.cpp - the twin's key state and its typing: each stroke is recorded as the messages
 * insertion posts for it (a key-down before Tab and Return, then the character). */
#include "keyboard.h"

namespace datapop::sim {

namespace {

constexpr LPARAM kKeyDownTyped = static_cast<LPARAM>(0xC0000001u);

void record(UINT msg, WPARAM wp, LPARAM lp) {
    auto it = g_Sim.windows.find(g_Sim.focus);
    if (it != g_Sim.windows.end())
        it->second.push_back({msg, wp, lp});
}

} // namespace

SimState g_Sim;

bool KeyDown(UINT vk) {
    return vk < 256 && g_Sim.keys[vk];
}

// Typed keys reach the focus window; the target is activated first, as on X11, and a window
// that is gone gets nothing.
bool Ready(uint64_t id) {
    return GiveBack(id);
}

void PressKey(unsigned vk) {
    record(WM_KEYDOWN, vk, kKeyDownTyped);
}

void TypeChar(uint32_t c) {
    if (c == '\t' || c == '\r')
        record(WM_KEYDOWN, c, kKeyDownTyped);
    record(WM_CHAR, c, 1);
}

} // namespace datapop::sim
