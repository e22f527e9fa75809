/* keys.h - the key tables every backend types with: the characters (Unicode code points, taken
 * from UTF-8 text or from the ANSI (CP1252) bytes the host has always sent) and the virtual-key
 * codes, as keysyms. Keysyms are the same numbers on X11 and Wayland (XKB), so neither backend
 * borrows the other's headers for them. */
#ifndef DATAPOP_KEYS_H
#define DATAPOP_KEYS_H

#include <cstdint>
#include <string>

namespace datapop::input {

// The Unicode code point of a CP1252 byte (an unassigned byte stands for the C1 control of
// the same number).
uint32_t AnsiToCodePoint(unsigned char c);

// Decodes the character at `utf8` into `cp` and answers where the next one starts. A byte
// that begins no valid UTF-8 sequence is taken as CP1252, so ANSI text still types as it did.
const char *NextChar(const char *utf8, uint32_t &cp);

// WM_CHAR's wParam: a Unicode code point, except 0x80-0x9F (C1 controls nobody types), which
// are the CP1252 characters an ANSI host sends there.
uint32_t CharOfWParam(uintptr_t wParam);

// The keysym that types a character (Tab, Return, Backspace and Escape as their keys, 1 ... 26
// as a letter with `control` set, for Ctrl+A ... Ctrl+Z); 0 for a character nobody types (NUL,
// other controls).
uint32_t KeysymOfChar(uint32_t codePoint, bool &control);

// Virtual-key codes (the Windows values) as keysyms: the main key and its keypad twin (0 when
// none). False for a code the table lacks.
bool VkKeysyms(unsigned vk, unsigned long out[2]);
std::string VkName(unsigned vk);  // "key 200" for a key without a name
std::string KeyName(unsigned vk); // "" for a key without a name
unsigned VkOfName(const std::string &name);
std::string KeysymName(unsigned long keysym); // as XKB spells it: "k", "Prior", "F9"
constexpr unsigned kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkSuper = 0x5B;

// The hotkey's modifiers as a mask: the values of user.h's MOD_ flags, for code that does not
// include it.
constexpr unsigned kModAlt = 0x0001, kModControl = 0x0002, kModShift = 0x0004, kModWin = 0x0008;

// A hotkey as the layer watches it: keyVk while the modifiers (MOD_* of user.h) are held and no
// other of them; or, in the older form, while heldVk (a key that is no modifier) is held.
struct HotkeyCombo {
    unsigned modifiers = kModShift; // the program's default, Shift+Insert
    unsigned heldVk = 0;
    unsigned keyVk = 0x2D;
    bool operator==(const HotkeyCombo &) const = default;
};
// The modifiers in the order their names are written.
struct ModifierKey {
    unsigned mod, vk;
};
constexpr ModifierKey kModifierKeys[] = {
    {kModControl, kVkControl}, {kModAlt, kVkMenu}, {kModShift, kVkShift}, {kModWin, kVkSuper}};
unsigned ModifierOfVk(unsigned vk); // its MOD_ flag, 0 for a key that is no modifier
unsigned ModifierVk(unsigned mod);  // the key of one MOD_ flag
// The older form's one held key as a combination (Shift, Ctrl, Alt and Super become modifiers).
HotkeyCombo ComboOfHeldKey(unsigned modifierVk, unsigned keyVk);
std::string ComboName(const HotkeyCombo &hotkey); // "Ctrl+Alt+K"
bool ParseCombo(const std::string &text, HotkeyCombo &out);

int64_t NowMs();

} // namespace datapop::input

#endif
