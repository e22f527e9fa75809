/* backend.cpp - the simulated input backend: injected key events routed as the X server
 * routes them under the hotkey grab, test windows that record what typing sends them
 * (keyboard.h), and the calls tests drive it with. */
#include "backend.h"
#include "keyboard.h"
#include "typing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace datapop::input {
namespace {

using sim::g_Sim;

// The grab covers the key under exactly the hotkey's modifiers, or always when the older form
// holds a key that is no modifier.
bool grabCovers(const HotkeyCombo &h) {
    if (h.heldVk)
        return true;
    for (const ModifierKey &m : kModifierKeys)
        if (g_Sim.keys[m.vk] != bool(h.modifiers & m.mod))
            return false;
    return true;
}

// A key the twin's keyboard sends goes to the focus window, as the X server sends it.
void deliver(UINT vk, bool release, bool wasDown) {
    auto it = g_Sim.windows.find(g_Sim.focus);
    if (it != g_Sim.windows.end())
        it->second.push_back(
            {release ? UINT(WM_KEYUP) : UINT(WM_KEYDOWN), vk, MakeKeyData(vk, release, wasDown)});
}

bool start(std::string &) {
    g_Sim = sim::SimState{};
    return true;
}
void stop() {
    g_Sim = sim::SimState{};
}
bool setHotkey(const HotkeyCombo &, std::string &) {
    g_Sim.grabActive = false;
    return true;
}

} // namespace

extern const Backend kSimBackend = {
    INPUT_SIMULATED, start,   stop,    setHotkey, sim::KeyDown,     sim::Ready,   sim::PressKey,
    sim::TypeChar,   nullptr, nullptr, nullptr,   sim::FocusWindow, sim::GiveBack};

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

uint64_t InputSimCreateWindow(void) {
    uint64_t id = g_Sim.nextId++;
    g_Sim.windows[id];
    return id;
}

HWND InputSimWindow(uint64_t id) {
    return ForeignWindowHandle(id);
}

void InputSimSetFocus(uint64_t id) {
    g_Sim.focus = id;
}

uint64_t InputSimFocus(void) {
    return g_Sim.focus;
}

size_t InputSimMessages(uint64_t id, InputSimMessage *out, size_t max) {
    auto it = g_Sim.windows.find(id);
    if (it == g_Sim.windows.end())
        return 0;
    size_t n = std::min(max, it->second.size());
    if (out && n)
        std::memcpy(out, it->second.data(), n * sizeof *out);
    return it->second.size();
}

size_t InputSimText(uint64_t id, char *buf, size_t size) {
    size_t n = 0;
    auto it = g_Sim.windows.find(id);
    if (it != g_Sim.windows.end())
        for (const InputSimMessage &m : it->second)
            if (m.msg == WM_CHAR && n + 1 < size)
                buf[n++] = static_cast<char>(m.wParam & 0xFF);
    if (size)
        buf[n] = 0;
    return n;
}

void InputSimClearMessages(uint64_t id) {
    auto it = g_Sim.windows.find(id);
    if (it != g_Sim.windows.end())
        it->second.clear();
}

void InputSimSetKeyDown(UINT vk, BOOL down) {
    if (vk < 256)
        g_Sim.keys[vk] = down != 0;
}

void InputSimReleaseAll(void) {
    std::fill(std::begin(g_Sim.keys), std::end(g_Sim.keys), false);
    g_Sim.grabActive = false;
}

BOOL InputSimKeyEvent(UINT vk, BOOL release) {
    if (vk >= 256)
        return FALSE;
    bool wasDown = g_Sim.keys[vk];
    g_Sim.keys[vk] = !release;
    HotkeyCombo hotkey = CurrentHotkey();
    // Once a press is swallowed its repeats and release stay with the layer.
    bool grabbed = vk == hotkey.keyVk && (g_Sim.grabActive || grabCovers(hotkey));
    if (!grabbed || InputActiveBackend() != INPUT_SIMULATED) {
        deliver(vk, release, wasDown);
        return FALSE;
    }
    bool swallowed = RunKeyboardFilter(vk, MakeKeyData(vk, release, wasDown)) != 0;
    if (g_Sim.grabActive) {
        g_Sim.grabActive = !release;
        return TRUE;
    }
    if (swallowed) {
        g_Sim.grabActive = !release;
        return TRUE;
    }
    deliver(vk, release, wasDown);
    return FALSE;
}

unsigned InputSimYieldCount(void) {
    return YieldsSeen();
}

} // extern "C"
