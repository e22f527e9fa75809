/* inputsim.cpp - the simulated input backend: a key state table, injected key events routed
 * as the X server routes them under the hotkey grab, and test windows that record what they
 * are sent. */
#include "datapop/inputsim.h"

#include "inputbackend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace datapop::input {
namespace {

struct SimState {
    bool keys[256] = {};
    std::map<uint64_t, std::vector<InputSimMessage>> windows;
    uint64_t nextId = 0x400001; // looks like an X window id, never 0
    uint64_t focus = 0;
    unsigned yields = 0;
    bool grabActive = false; // a swallowed press keeps its key's later events, as a grab does
} s;

bool isXModifier(UINT vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU;
}

void deliver(UINT vk, bool release, bool wasDown) {
    auto it = s.windows.find(s.focus);
    if (it != s.windows.end())
        it->second.push_back(
            {release ? UINT(WM_KEYUP) : UINT(WM_KEYDOWN), vk, MakeKeyData(vk, release, wasDown)});
}

bool simPost(uint64_t id, UINT msg, WPARAM wp, LPARAM lp) {
    auto it = s.windows.find(id);
    if (it == s.windows.end())
        return false;
    it->second.push_back({msg, wp, lp});
    return true;
}
uint64_t simGetFocus() {
    return s.focus;
}
bool simSetFocus(uint64_t id) {
    if (!s.windows.count(id))
        return false;
    s.focus = id;
    return true;
}
void simYield() {
    s.yields++;
}

const ForeignWindowOps kSimForeign = {simPost, simGetFocus, simSetFocus, simYield};

bool simStart(std::string &) {
    s = SimState{};
    return true;
}
void simStop() {
    s = SimState{};
}
bool simSetHotkey(UINT, UINT, std::string &) {
    s.grabActive = false;
    return true;
}
bool simKeyDown(UINT vk) {
    return vk < 256 && s.keys[vk];
}

} // namespace

const BackendOps kSimBackend = {simStart, simStop, simSetHotkey, simKeyDown, &kSimForeign, nullptr};

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

uint64_t InputSimCreateWindow(void) {
    uint64_t id = s.nextId++;
    s.windows[id];
    return id;
}

HWND InputSimWindow(uint64_t id) {
    return ForeignWindowHandle(id);
}

void InputSimSetFocus(uint64_t id) {
    s.focus = id;
}

uint64_t InputSimFocus(void) {
    return s.focus;
}

size_t InputSimMessages(uint64_t id, InputSimMessage *out, size_t max) {
    auto it = s.windows.find(id);
    if (it == s.windows.end())
        return 0;
    size_t n = std::min(max, it->second.size());
    if (out && n)
        std::memcpy(out, it->second.data(), n * sizeof *out);
    return it->second.size();
}

size_t InputSimText(uint64_t id, char *buf, size_t size) {
    size_t n = 0;
    auto it = s.windows.find(id);
    if (it != s.windows.end())
        for (const InputSimMessage &m : it->second)
            if (m.msg == WM_CHAR && n + 1 < size)
                buf[n++] = static_cast<char>(m.wParam & 0xFF);
    if (size)
        buf[n] = 0;
    return n;
}

void InputSimClearMessages(uint64_t id) {
    auto it = s.windows.find(id);
    if (it != s.windows.end())
        it->second.clear();
}

void InputSimSetKeyDown(UINT vk, BOOL down) {
    if (vk < 256)
        s.keys[vk] = down != 0;
}

void InputSimReleaseAll(void) {
    std::fill(std::begin(s.keys), std::end(s.keys), false);
    s.grabActive = false;
}

BOOL InputSimKeyEvent(UINT vk, BOOL release) {
    if (vk >= 256)
        return FALSE;
    bool wasDown = s.keys[vk];
    s.keys[vk] = !release;
    UINT modifierVk, keyVk;
    CurrentHotkey(modifierVk, keyVk);
    // The grab covers the key while an X modifier is down, or always when the held key is
    // no X modifier; once a press is swallowed its repeats and release stay with the layer.
    bool grabbed = vk == keyVk && (s.grabActive || !isXModifier(modifierVk) || s.keys[modifierVk]);
    if (!grabbed || InputActiveBackend() != INPUT_SIMULATED) {
        deliver(vk, release, wasDown);
        return FALSE;
    }
    bool swallowed = RunKeyboardFilter(vk, MakeKeyData(vk, release, wasDown)) != 0;
    if (s.grabActive) {
        s.grabActive = !release;
        return TRUE;
    }
    if (swallowed) {
        s.grabActive = !release;
        return TRUE;
    }
    deliver(vk, release, wasDown);
    return FALSE;
}

unsigned InputSimYieldCount(void) {
    return s.yields;
}

} // extern "C"
