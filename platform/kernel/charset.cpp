// The DOS (CP437) and Windows (CP1252) character sets, and UTF-8 at the edges.
//
// Our own 256-entry table rather than iconv: the conversion must give the nearest ANSI
// character for every DOS one (box drawing, Greek, shading), which iconv's CP437 -> CP1252
// refuses or turns into "?", and it must work without the gconv modules installed. The table
// is also the ReadField hot path: one lookup per byte.
#include "datapop/kernel.h"

#include <cstring>

namespace {

// CP437 0x80-0xFF in CP1252. Exact twins where CP1252 has the character; otherwise the
// nearest one: single box lines "-", "|", corners and joints "+", double lines "=" and "|",
// shades and blocks "#", "_", "|", Greek and mathematical signs a similar letter.
const unsigned char kOemHigh[128] = {
    // 0x80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0xC7,
    0xFC,
    0xE9,
    0xE2,
    0xE4,
    0xE0,
    0xE5,
    0xE7,
    0xEA,
    0xEB,
    0xE8,
    0xEF,
    0xEE,
    0xEC,
    0xC4,
    0xC5,
    // 0x90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ Pts ƒ
    0xC9,
    0xE6,
    0xC6,
    0xF4,
    0xF6,
    0xF2,
    0xFB,
    0xF9,
    0xFF,
    0xD6,
    0xDC,
    0xA2,
    0xA3,
    0xA5,
    'P',
    0x83,
    // 0xA0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    0xE1,
    0xED,
    0xF3,
    0xFA,
    0xF1,
    0xD1,
    0xAA,
    0xBA,
    0xBF,
    0xAC,
    0xAC,
    0xBD,
    0xBC,
    0xA1,
    0xAB,
    0xBB,
    // 0xB0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    '#',
    '#',
    '#',
    '|',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '|',
    '+',
    '+',
    '+',
    '+',
    '+',
    // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    '+',
    '+',
    '+',
    '+',
    '-',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '=',
    '+',
    '+',
    // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '#',
    '_',
    '|',
    '|',
    '-',
    // 0xE0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    'a',
    0xDF,
    'G',
    'p',
    'S',
    's',
    0xB5,
    't',
    'F',
    'T',
    'O',
    'd',
    '8',
    'f',
    'e',
    'n',
    // 0xF0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ nbsp
    '=',
    0xB1,
    '>',
    '<',
    '(',
    ')',
    0xF7,
    '~',
    0xB0,
    0xB7,
    0xB7,
    'v',
    'n',
    0xB2,
    '#',
    0xA0,
};

// CP1252 0x80-0x9F in Unicode; 0 where the code page leaves the byte undefined (it then
// stands for the C1 control of the same number, as Windows maps it).
const uint16_t kAnsi80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct AnsiToOemTable {
    unsigned char map[256];
    AnsiToOemTable() {
        for (int i = 0; i < 128; ++i)
            map[i] = static_cast<unsigned char>(i);
        for (int i = 128; i < 256; ++i)
            map[i] = '?';
        // Exact twins only: a fallback ("+" for a corner) must not claim the ANSI character.
        for (int i = 0; i < 128; ++i) {
            unsigned char a = kOemHigh[i];
            if (a >= 0x80 && map[a] == '?')
                map[a] = static_cast<unsigned char>(0x80 + i);
        }
    }
};

uint32_t AnsiCodePoint(unsigned char c) {
    if (c >= 0x80 && c < 0xA0 && kAnsi80[c - 0x80])
        return kAnsi80[c - 0x80];
    return c;
}

int AnsiFromCodePoint(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    if (cp >= 0x80 && cp < 0xA0)
        return kAnsi80[cp - 0x80] ? -1 : static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kAnsi80[i] == cp)
            return 0x80 + i;
    return -1;
}

} // namespace

unsigned char OemToAnsiChar(unsigned char c) {
    return c < 0x80 ? c : kOemHigh[c - 0x80];
}

void OemToAnsiBuff(const char *src, char *dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<char>(OemToAnsiChar(static_cast<unsigned char>(src[i])));
}

void OemToAnsi(const char *src, char *dst) {
    OemToAnsiBuff(src, dst, std::strlen(src) + 1);
}

void AnsiToOem(const char *src, char *dst) {
    static const AnsiToOemTable table;
    size_t i = 0;
    do
        dst[i] = static_cast<char>(table.map[static_cast<unsigned char>(src[i])]);
    while (src[i++]);
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 4);
    for (char ch : ansi) {
        uint32_t cp = AnsiCodePoint(static_cast<unsigned char>(ch));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0, n = utf8.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
    while (i < n) {
        unsigned char c = byte(i);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < n && (byte(i + k) & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        if (k < len) { // truncated sequence: one "?" for what was there
            out += '?';
            i += k;
            continue;
        }
        bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        bool bad = overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
        int a = bad ? -1 : AnsiFromCodePoint(cp);
        out += a < 0 ? '?' : static_cast<char>(a);
        i += len;
    }
    return out;
}
