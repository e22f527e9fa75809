/* textinput.cpp - UTF-8 decoding through utf8proc, CP1252 through the kernel's table. */
#include "textinput.h"

#include "datapop/kernel.h"

#include <utf8proc.h>

namespace datapop::input {

uint32_t AnsiToCodePoint(unsigned char c) {
    if (c < 0x80)
        return c;
    char byte = static_cast<char>(c);
    std::string utf8 = AnsiToUtf8(std::string_view(&byte, 1));
    utf8proc_int32_t cp = -1;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(utf8.data()),
                     static_cast<utf8proc_ssize_t>(utf8.size()), &cp);
    return cp < 0 ? c : static_cast<uint32_t>(cp);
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

} // namespace datapop::input
