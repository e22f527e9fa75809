/* keys.cpp - UTF-8 decoding through utf8proc, CP1252 through the kernel (iconv), keysyms from
 * xkbcommon's table. */
#include "keys.h"

#include <utf8proc.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "datapop/kernel.h"

#include <chrono>

namespace datapop::input {
namespace {

struct VkKeys {
    unsigned vk;
    const char *name;
    unsigned long syms[2];
};
const VkKeys kVkKeys[] = {
    {0x08, "Backspace", {XKB_KEY_BackSpace}},
    {0x09, "Tab", {XKB_KEY_Tab}},
    {0x0C, "Clear", {XKB_KEY_Clear, XKB_KEY_KP_Begin}},
    {0x0D, "Return", {XKB_KEY_Return, XKB_KEY_KP_Enter}},
    {0x10, "Shift", {XKB_KEY_Shift_L, XKB_KEY_Shift_R}},
    {0x11, "Ctrl", {XKB_KEY_Control_L, XKB_KEY_Control_R}},
    {0x12, "Alt", {XKB_KEY_Alt_L, XKB_KEY_Alt_R}},
    {0x1B, "Esc", {XKB_KEY_Escape}},
    {0x20, "Space", {XKB_KEY_space}},
    {0x21, "Page Up", {XKB_KEY_Prior, XKB_KEY_KP_Prior}},
    {0x22, "Page Down", {XKB_KEY_Next, XKB_KEY_KP_Next}},
    {0x23, "End", {XKB_KEY_End, XKB_KEY_KP_End}},
    {0x24, "Home", {XKB_KEY_Home, XKB_KEY_KP_Home}},
    {0x25, "Left", {XKB_KEY_Left, XKB_KEY_KP_Left}},
    {0x26, "Up", {XKB_KEY_Up, XKB_KEY_KP_Up}},
    {0x27, "Right", {XKB_KEY_Right, XKB_KEY_KP_Right}},
    {0x28, "Down", {XKB_KEY_Down, XKB_KEY_KP_Down}},
    {0x2D, "Insert", {XKB_KEY_Insert, XKB_KEY_KP_Insert}},
    {0x2E, "Delete", {XKB_KEY_Delete, XKB_KEY_KP_Delete}},
};
constexpr unsigned kVkF1 = 0x70, kVkF24 = 0x87;

} // namespace

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t AnsiToCodePoint(unsigned char c) {
    return Cp1252CodePoint(c);
}

const char *NextChar(const char *utf8, uint32_t &cp) {
    auto *p = reinterpret_cast<const utf8proc_uint8_t *>(utf8);
    utf8proc_int32_t c = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, -1, &c);
    if (n <= 0 || c < 0) {
        cp = AnsiToCodePoint(*p);
        return utf8 + 1;
    }
    cp = static_cast<uint32_t>(c);
    return utf8 + n;
}

uint32_t CharOfWParam(uintptr_t wParam) {
    if (wParam >= 0x80 && wParam < 0xA0)
        return AnsiToCodePoint(static_cast<unsigned char>(wParam));
    return static_cast<uint32_t>(wParam);
}

uint32_t KeysymOfChar(uint32_t c, bool &control) {
    control = false;
    switch (c) {
    case 8:
        return XKB_KEY_BackSpace;
    case 9:
        return XKB_KEY_Tab;
    case 10:
        return XKB_KEY_Linefeed;
    case 13:
        return XKB_KEY_Return;
    case 27:
        return XKB_KEY_Escape;
    case 127:
        return XKB_KEY_Delete;
    default:
        break;
    }
    if (c >= 1 && c <= 26) {
        control = true;
        return XKB_KEY_a + (c - 1);
    }
    if (c < 32 || (c >= 0x80 && c < 0xA0))
        return 0;
    return xkb_utf32_to_keysym(c);
}

bool VkKeysyms(unsigned vk, unsigned long out[2]) {
    if (vk >= kVkF1 && vk <= kVkF24) {
        out[0] = XKB_KEY_F1 + (vk - kVkF1);
        out[1] = 0;
        return true;
    }
    for (const VkKeys &k : kVkKeys)
        if (k.vk == vk) {
            out[0] = k.syms[0];
            out[1] = k.syms[1];
            return true;
        }
    return false;
}

std::string VkName(unsigned vk) {
    if (vk >= kVkF1 && vk <= kVkF24)
        return "F" + std::to_string(vk - kVkF1 + 1);
    for (const VkKeys &k : kVkKeys)
        if (k.vk == vk)
            return k.name;
    return "key " + std::to_string(vk);
}

} // namespace datapop::input
