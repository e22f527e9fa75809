/* textinput.h - the characters the input layer types: Unicode code points, taken from UTF-8
 * text or from the ANSI (CP1252) bytes the host has always sent. */
#ifndef DATAPOP_TEXTINPUT_H
#define DATAPOP_TEXTINPUT_H

#include <cstdint>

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

} // namespace datapop::input

#endif
