// typingtext.h - the mixed German text the typing tests and the typing benchmark send, and
// the conversions to what the target writes back (UTF-8, Return as a line end).
#ifndef DATAPOP_TESTS_TYPINGTEXT_H
#define DATAPOP_TESTS_TYPINGTEXT_H

#include <cstdint>
#include <string>

namespace typingtext {

// ANSI (CP1252) text of exactly `length` characters: words with umlauts, ß, digits and
// punctuation, a Return at most every 70 characters and at the end (a terminal in line mode
// hands a line on only at its end, and holds at most 4095 characters of one).
inline std::string Make(size_t length) {
    static const char *const words[] = {
        "M\xFCller",
        "Stra\xDF"
        "e",
        "5",
        "Bonn",
        "\xC4pfel",
        "\xD6l",
        "\xDC"
        "berma\xDF",
        "Gr\xF6\xDF"
        "e",
        "K\xF6ln",
        "Schlo\xDF"
        "allee",
        "42,",
        "Hausnr.",
        "(Z\xFCrich)",
        "\x80"
        "12,50",
        "Tel.:",
        "0228/123-45",
        "\xE4\xF6\xFC\xC4\xD6\xDC\xDF",
        "Gru\xDF;",
        "caf\xE9",
        "na\xEFv",
        "B\xE4"
        "cker",
        "Fu\xDF"
        "weg",
        "Ma\xDF"
        "e!",
        "\"Zitat\"",
        "x@y.de",
        "#7",
        "a+b=c",
        "[Tab]\t",
        "50%",
        "L\xF6wenstra\xDF"
        "e",
    };
    std::string out;
    uint32_t seed = 12345;
    size_t line = 0;
    while (out.size() < length - 1) {
        seed = seed * 1103515245u + 12345u;
        std::string w = words[(seed >> 16) % (sizeof words / sizeof *words)];
        if (line + w.size() + 1 > 70) {
            out += '\r';
            line = 0;
            continue;
        }
        if (line) {
            out += ' ';
            line++;
        }
        out += w;
        line += w.size();
    }
    out.resize(length - 1);
    if (out.back() == '\r')
        out.back() = '.';
    out += '\r';
    return out;
}

// What `cat` writes for the typed ANSI text: UTF-8, Return as line feed.
inline std::string ToFile(const std::string &ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        uint32_t u = c == '\r' ? '\n' : c == 0x80 ? 0x20AC : c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

} // namespace typingtext

#endif
