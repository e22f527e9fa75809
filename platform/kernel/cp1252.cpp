// cp1252.cpp - Windows ANSI (CP1252), which old macro files and typed WM_CHAR codes use,
// made once from iconv's table.
#include <iconv.h>

#include <unordered_map>

#include "datapop/kernel.h"

namespace {

struct Cp1252 {
    uint32_t toCp[256];
    std::unordered_map<uint32_t, unsigned char> fromCp;
    Cp1252() {
        iconv_t cd = iconv_open("UTF-32LE", "CP1252");
        bool open = cd != reinterpret_cast<iconv_t>(-1);
        for (unsigned b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[4] = {};
            char *src = &in, *dst = reinterpret_cast<char *>(out);
            size_t left = 1, room = 4;
            bool ok =
                open && iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && room == 0;
            // Undefined bytes stand for the C1 control of the same number, as Windows has it.
            toCp[b] =
                ok ? uint32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24) : b;
            fromCp.emplace(toCp[b], static_cast<unsigned char>(b));
        }
        if (open)
            iconv_close(cd);
    }
};

const Cp1252 &Table() {
    static const Cp1252 table;
    return table;
}

} // namespace

uint32_t Cp1252CodePoint(unsigned char byte) {
    return byte < 0x80 ? byte : Table().toCp[byte];
}

int Cp1252Byte(uint32_t codePoint) {
    if (codePoint < 0x80)
        return int(codePoint);
    auto it = Table().fromCp.find(codePoint);
    return it == Table().fromCp.end() ? -1 : it->second;
}
