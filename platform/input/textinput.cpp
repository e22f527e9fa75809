/* textinput.cpp - UTF-8 decoding through utf8proc, CP1252 through the kernel (iconv). */
#include "textinput.h"

#include <utf8proc.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "datapop/kernel.h"

namespace datapop::input {

// Characters arrive as UTF-8 text or WM_CHAR values and leave as keysyms; bytes that are not UTF-8
// and values 0x80-0x9F both go through this CP1252 lookup.
uint32_t AnsiToCodePoint(unsigned char c) {
    return Cp1252CodePoint(c);
}

const char *NextChar(const char *utf8, uint32_t &cp) {
    auto *p = reinterpret_cast<const utf8proc_uint8_t *>(utf8);
    utf8proc_int32_t c = -1;
    // Length -1 sets no bound, so the text must end in NUL; there cp becomes 0 and the result
    // points past it, so the caller must stop first.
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
    // The switch has already taken 8, 9, 10 and 13 as keys; 3 gives XKB_KEY_a + 2, the letter c,
    // with control set.
    if (c >= 1 && c <= 26) {
        control = true;
        return XKB_KEY_a + (c - 1);
    }
    if (c < 32 || (c >= 0x80 && c < 0xA0))
        return 0;
    return xkb_utf32_to_keysym(c);
}

} // namespace datapop::input
