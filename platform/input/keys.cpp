/* keys.cpp - UTF-8 decoding through utf8proc, CP1252 through the kernel (iconv), keysyms from
 * xkbcommon's table. */
#include "keys.h"

#include <utf8proc.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "datapop/input.h"
#include "datapop/kernel.h"

#include <algorithm>
#include <chrono>
#include <strings.h>

namespace datapop::input {
namespace {

// One row of the key table that VkKeysyms and KeyName search. A row that lists a single keysym
// leaves the second at 0, which means the key has no twin.
struct VkKeys {
    unsigned vk;
    const char *name;
    unsigned long syms[2];
};
// Letters, digits and F-keys follow below by rule; the punctuation keys are named by what they
// type unshifted on a US layout, as their virtual-key codes are defined.
const VkKeys kVkKeys[] = {
    {0x08, "Backspace", {XKB_KEY_BackSpace}},
    {0x09, "Tab", {XKB_KEY_Tab}},
    {0x0C, "Clear", {XKB_KEY_Clear, XKB_KEY_KP_Begin}},
    {0x0D, "Return", {XKB_KEY_Return, XKB_KEY_KP_Enter}},
    {0x10, "Shift", {XKB_KEY_Shift_L, XKB_KEY_Shift_R}},
    {0x11, "Ctrl", {XKB_KEY_Control_L, XKB_KEY_Control_R}},
    {0x12, "Alt", {XKB_KEY_Alt_L, XKB_KEY_Alt_R}},
    {0x13, "Pause", {XKB_KEY_Pause}},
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
    {0x2C, "Print", {XKB_KEY_Print}},
    {0x2D, "Insert", {XKB_KEY_Insert, XKB_KEY_KP_Insert}},
    {0x2E, "Delete", {XKB_KEY_Delete, XKB_KEY_KP_Delete}},
    {0x5B, "Super", {XKB_KEY_Super_L, XKB_KEY_Super_R}},
    {0x5D, "Menu", {XKB_KEY_Menu}},
    {0xBA, ";", {XKB_KEY_semicolon}},
    {0xBB, "=", {XKB_KEY_equal}},
    {0xBC, ",", {XKB_KEY_comma}},
    {0xBD, "-", {XKB_KEY_minus}},
    {0xBE, ".", {XKB_KEY_period}},
    {0xBF, "/", {XKB_KEY_slash}},
    {0xC0, "`", {XKB_KEY_grave}},
    {0xDB, "[", {XKB_KEY_bracketleft}},
    {0xDC, "\\", {XKB_KEY_backslash}},
    {0xDD, "]", {XKB_KEY_bracketright}},
    {0xDE, "'", {XKB_KEY_apostrophe}},
};
// Other spellings a settings file may use.
const struct {
    const char *name;
    unsigned vk;
} kVkAliases[] = {{"Control", 0x11}, {"Win", 0x5B},     {"Meta", 0x5B}, {"Logo", 0x5B},
                  {"Escape", 0x1B},  {"Enter", 0x0D},   {"PgUp", 0x21}, {"PgDn", 0x22},
                  {"Prior", 0x21},   {"Next", 0x22},    {"Ins", 0x2D},  {"Del", 0x2E},
                  {"PageUp", 0x21},  {"PageDown", 0x22}};
// Both ends of each range are inclusive. These codes run without gaps, so names and keysyms are
// worked out by offset and need no table rows.
constexpr unsigned kVkF1 = 0x70, kVkF24 = 0x87;
constexpr unsigned kVk0 = 0x30, kVk9 = 0x39, kVkA = 0x41, kVkZ = 0x5A;

} // namespace

// A steady clock is not moved by changes to the system time, but its value means something only as
// a difference between two calls.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t AnsiToCodePoint(unsigned char c) {
    return Cp1252CodePoint(c);
}

// The length of -1 means the text is read without a known end. At the terminating NUL this yields
// cp 0 and a pointer past it, so a caller must test for the end before calling.
const char *NextChar(const char *utf8, uint32_t &cp) {
    auto *p = reinterpret_cast<const utf8proc_uint8_t *>(utf8);
    utf8proc_int32_t c = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, -1, &c);
    // Stepping a single byte keeps a loop moving and retries decoding at the next byte. A lone
    // 0xE9 before a space gives U+00E9, and the space is then read normally.
    if (n <= 0 || c < 0) {
        cp = AnsiToCodePoint(*p);
        return utf8 + 1;
    }
    cp = static_cast<uint32_t>(c);
    return utf8 + n;
}

uint32_t CharOfWParam(uintptr_t wParam) {
    // 0x80 becomes U+20AC, the euro sign. From 0xA0 up CP1252 and Unicode agree, so those values
    // pass through unchanged.
    if (wParam >= 0x80 && wParam < 0xA0)
        return AnsiToCodePoint(static_cast<unsigned char>(wParam));
    return static_cast<uint32_t>(wParam);
}

uint32_t KeysymOfChar(uint32_t c, bool &control) {
    control = false;
    // These cases must come before the Ctrl range below: 8, 9, 10 and 13 lie inside 1 to 26 and
    // would otherwise be typed as Ctrl+H, Ctrl+I, Ctrl+J and Ctrl+M.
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
    // 3 gives the keysym of "c" with control set, which the caller types as Ctrl+C.
    if (c >= 1 && c <= 26) {
        control = true;
        return XKB_KEY_a + (c - 1);
    }
    if (c < 32 || (c >= 0x80 && c < 0xA0))
        return 0;
    // xkbcommon answers 0 (NoSymbol) for a code point without a keysym, so callers need only the
    // one test for 0.
    return xkb_utf32_to_keysym(c);
}

// On false out[0] is left as it was, so the caller must check the result before reading it.
bool VkKeysyms(unsigned vk, unsigned long out[2]) {
    out[1] = 0;
    if (vk >= kVkF1 && vk <= kVkF24) {
        out[0] = XKB_KEY_F1 + (vk - kVkF1);
        return true;
    }
    // A letter's key has the lower-case letter as its first keysym.
    if (vk >= kVkA && vk <= kVkZ) {
        out[0] = XKB_KEY_a + (vk - kVkA);
        return true;
    }
    if (vk >= kVk0 && vk <= kVk9) {
        out[0] = XKB_KEY_0 + (vk - kVk0);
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

std::string KeysymName(unsigned long keysym) {
    char name[64] = "";
    xkb_keysym_get_name(static_cast<xkb_keysym_t>(keysym), name, sizeof name);
    return name;
}

std::string VkName(unsigned vk) {
    std::string name = KeyName(vk);
    return name.empty() ? "key " + std::to_string(vk) : name;
}

std::string KeyName(unsigned vk) {
    if (vk >= kVkF1 && vk <= kVkF24)
        return "F" + std::to_string(vk - kVkF1 + 1);
    // The codes of letters and digits equal their ASCII characters: 0x4B is "K".
    if ((vk >= kVkA && vk <= kVkZ) || (vk >= kVk0 && vk <= kVk9))
        return std::string(1, char(vk));
    for (const VkKeys &k : kVkKeys)
        if (k.vk == vk)
            return k.name;
    return "";
}

unsigned VkOfName(const std::string &name) {
    // Without this test an empty name would match code 1, because KeyName answers "" for a key it
    // has no name for.
    if (name.empty())
        return 0;
    for (const auto &a : kVkAliases)
        if (strcasecmp(a.name, name.c_str()) == 0)
            return a.vk;
    // Searching through KeyName also finds the names made by rule, such as "f9" for 0x78. The
    // search starts at 1 because 0 means not found.
    for (unsigned vk = 1; vk < 256; ++vk)
        if (strcasecmp(KeyName(vk).c_str(), name.c_str()) == 0)
            return vk;
    return 0;
}

// The order comes from kModifierKeys, not from what the user wrote: "alt+ctrl+k" parsed and named
// again reads "Ctrl+Alt+K".
std::string ComboName(const HotkeyCombo &h) {
    std::string text;
    if (h.heldVk)
        text = VkName(h.heldVk) + "+";
    for (const ModifierKey &m : kModifierKeys)
        if (h.modifiers & m.mod)
            text += VkName(m.vk) + "+";
    return text + VkName(h.keyVk);
}

// Splits at each plus sign: the last word is the key, those before it are what must be held. `out`
// is written only on success, so a caller keeps its old hotkey when the text is bad.
bool ParseCombo(const std::string &text, HotkeyCombo &out) {
    HotkeyCombo h{0, 0, 0};
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        std::string word = text.substr(start, plus == std::string::npos ? plus : plus - start);
        // A blank word is trimmed to nothing and then fails in VkOfName, so "Ctrl+" is refused.
        word.erase(0, word.find_first_not_of(" \t"));
        word.erase(word.find_last_not_of(" \t") + 1);
        unsigned vk = VkOfName(word);
        if (!vk)
            return false;
        unsigned mod = ModifierOfVk(vk);
        if (plus == std::string::npos) {
            if (mod)
                return false; // a modifier alone is no hotkey
            h.keyVk = vk;
            break;
        }
        // Refuses "Ctrl+F1+K" and "F1+Ctrl+K" alike. Several modifiers may be combined, and a
        // repeated one changes nothing in the mask.
        if (h.heldVk || (!mod && h.modifiers))
            return false; // the older form holds one key and nothing else
        if (mod)
            h.modifiers |= mod;
        else
            h.heldVk = vk;
        start = plus + 1;
    }
    // A key with nothing held, such as "K", is refused.
    if (!h.modifiers && !h.heldVk)
        return false;
    out = h;
    return true;
}

// keys.h repeats these values so that it need not include user.h; the build stops here if the two
// ever differ.
static_assert(kModAlt == MOD_ALT && kModControl == MOD_CONTROL && kModShift == MOD_SHIFT &&
              kModWin == MOD_WIN);

// Takes exactly one flag: a mask of two matches no entry and gives 0.
unsigned ModifierVk(unsigned mod) {
    for (const ModifierKey &m : kModifierKeys)
        if (m.mod == mod)
            return m.vk;
    return 0;
}

unsigned ModifierOfVk(unsigned vk) {
    for (const ModifierKey &m : kModifierKeys)
        if (m.vk == vk)
            return m.mod;
    return 0;
}

// Held key 0x10 with 0x2D becomes {kModShift, 0, 0x2D}, while a held F1 stays in heldVk with no
// modifiers.
HotkeyCombo ComboOfHeldKey(unsigned modifierVk, unsigned keyVk) {
    unsigned mod = ModifierOfVk(modifierVk);
    return {mod, mod ? 0u : modifierVk, keyVk};
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

// The text lives in one static string that the next call overwrites, so a caller that needs it
// longer must copy it.
const char *InputKeyName(UINT vk) {
    static std::string name;
    name = KeyName(vk);
    return name.c_str();
}

UINT InputKeyOfName(const char *name) {
    return name ? VkOfName(name) : 0;
}

// Answers the number of characters written, without the NUL, not the length needed: "Ctrl+K" into
// 4 bytes gives "Ctr" and 3.
size_t InputHotkeyText(UINT modifiers, UINT heldVk, UINT keyVk, char *buf, size_t size) {
    std::string text = ComboName({modifiers, heldVk, keyVk});
    if (!buf || !size)
        return 0;
    size_t n = std::min(text.size(), size - 1);
    text.copy(buf, n);
    buf[n] = 0;
    return n;
}

// Each output pointer may be null when the caller has no use for that part, and none is written on
// failure.
BOOL InputParseHotkey(const char *text, UINT *modifiers, UINT *heldVk, UINT *keyVk) {
    HotkeyCombo h;
    if (!text || !ParseCombo(text, h))
        return FALSE;
    if (modifiers)
        *modifiers = h.modifiers;
    if (heldVk)
        *heldVk = h.heldVk;
    if (keyVk)
        *keyVk = h.keyVk;
    return TRUE;
}

} // extern "C"
