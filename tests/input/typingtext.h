// typingtext.h - the texts the typing tests and the typing benchmark send (mixed German ANSI,
// and UTF-8 of five scripts), posting them as insertion does, and what the target writes back.
#ifndef DATAPOP_TESTS_TYPINGTEXT_H
#define DATAPOP_TESTS_TYPINGTEXT_H

#include "datapop/input.h"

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

// UTF-8 text of exactly `chars` characters mixing German, Turkish, Polish, Greek and
// Cyrillic words, with a Return at most every 70 characters and at the end.
inline std::string MakeUtf8(size_t chars) {
    static const char *const words[] = {
        "Müller",  "Straße", "Äpfel",       "Yılmaz",  "Şahin", "Doğan",  "İstanbul", "Łukasz",
        "Wrocław", "źdźbło", "Ωμέγα",       "Αθήνα",   "ψυχή",  "Жуков",  "Москва",   "щётка",
        "€12,50",  "Tel.:",  "0228/123-45", "[Tab]\t", "a+b=c", "x@y.de", "(Zürich)"};
    auto length = [](const std::string &w) {
        size_t n = 0;
        for (unsigned char c : w)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    std::string out;
    uint32_t seed = 4711;
    size_t count = 0, line = 0;
    for (;;) {
        seed = seed * 1103515245u + 12345u;
        std::string w = words[(seed >> 16) % (sizeof words / sizeof *words)];
        size_t n = length(w);
        if (line + n + 1 > 70) {
            if (count + 1 >= chars)
                break;
            out += '\r';
            count++;
            line = 0;
            continue;
        }
        if (line)
            w = " " + w, n++;
        if (count + n + 1 > chars)
            break;
        out += w;
        count += n;
        line += n;
    }
    out.append(chars - 1 - count, '.');
    out += '\r';
    return out;
}

// Posts UTF-8 text as insertion does, three characters at a time.
inline void PostUtf8(HWND target, const std::string &utf8) {
    InputPrepareText(utf8.c_str());
    for (size_t at = 0; at < utf8.size();) {
        at += InputPostUtf8(target, utf8.c_str() + at, 3);
        Yield();
    }
}

// What `cat` writes for typed UTF-8 text: Return as line feed.
inline std::string Utf8ToFile(std::string utf8) {
    for (char &c : utf8)
        if (c == '\r')
            c = '\n';
    return utf8;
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
