/* hook.cpp - the keyboard filter chain, the hotkey it watches and the key state. */
#include "backend.h"

#include <algorithm>
#include <vector>

namespace datapop::input {
namespace {

struct HookState {
    std::vector<HOOKPROC> chain; // head first
    HotkeyCombo hotkey;
    // A hotkey press made by the trigger: its modifiers count as down, the others as up, so
    // the filter sees the hotkey whatever the desktop's own shortcut has held.
    bool pressing = false;
} g_Hook;

} // namespace

LRESULT RunKeyboardFilter(UINT vk, LPARAM keyData) {
    if (g_Hook.chain.empty())
        return 0;
    return g_Hook.chain.front()(HC_ACTION, vk, keyData);
}

LPARAM MakeKeyData(unsigned scanCode, bool release, bool wasDown) {
    uint32_t data = 1u | ((scanCode & 0xFFu) << 16);
    if (wasDown)
        data |= 1u << 30;
    if (release)
        data |= 1u << 31;
    return static_cast<LPARAM>(data);
}

void PressHotkey() {
    g_Hook.pressing = true;
    RunKeyboardFilter(g_Hook.hotkey.keyVk, MakeKeyData(0, false, false));
    g_Hook.pressing = false;
}

HotkeyCombo CurrentHotkey() {
    return g_Hook.hotkey;
}

void SetFilterHotkey(const HotkeyCombo &hotkey) {
    g_Hook.hotkey = hotkey;
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

HOOKPROC SetWindowsHook(int idHook, HOOKPROC proc) {
    if (idHook != WH_KEYBOARD || !proc)
        return nullptr;
    HOOKPROC previous = g_Hook.chain.empty() ? nullptr : g_Hook.chain.front();
    g_Hook.chain.insert(g_Hook.chain.begin(), proc);
    return previous;
}

LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HOOKPROC *next) {
    // A filter removed meanwhile is not called through a stale pointer.
    if (!next || !*next ||
        std::find(g_Hook.chain.begin(), g_Hook.chain.end(), *next) == g_Hook.chain.end())
        return 0;
    return (*next)(code, wParam, lParam);
}

BOOL UnhookWindowsHook(int idHook, HOOKPROC proc) {
    if (idHook != WH_KEYBOARD)
        return FALSE;
    auto it = std::find(g_Hook.chain.begin(), g_Hook.chain.end(), proc);
    if (it == g_Hook.chain.end())
        return FALSE;
    g_Hook.chain.erase(it);
    return TRUE;
}

void InputPressHotkey(void) {
    PressHotkey();
}

short GetKeyState(int vk) {
    if (g_Hook.pressing) {
        const HotkeyCombo &h = g_Hook.hotkey;
        unsigned mod = ModifierOfVk(static_cast<unsigned>(vk));
        if (static_cast<unsigned>(vk) == h.heldVk || (h.modifiers & mod))
            return static_cast<short>(0x8000);
        if (mod)
            return 0;
    }
    return vk > 0 && BackendKeyDown(static_cast<UINT>(vk)) ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

} // extern "C"
