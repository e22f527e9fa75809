// expected.h - the <file>.expected.json an independent reader wrote beside a sample
// (tests/data/modern/expect.py): the text encoding, the field names and the records, each a
// list of texts. Only the shape that script writes is read.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drvtest.h"

namespace drvtest {

// A forward-only cursor turns JSON text into an Expected. ReadExpected walks the top-level object
// key by key and hands each value to Json, whose methods share one index and note a malformed
// string or list in a flag that stays set. Unicode escapes become UTF-8, and other bytes are
// copied as they stand. Callers look at ok first, since a failed read returns whatever was filled
// up to then. Convert is independent of the reader.
struct Expected {
    std::string encoding; // as Python names it: "utf-8", "utf-8-sig", "utf-16", "cp1252"
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> records;
    bool ok = false;
};

namespace detail {

inline void PutUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Shifts bind tighter than |, so this is 0xE0 | (c >> 12). U+20AC gives 0xE2, then 0x82
        // and 0xAC.
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | c >> 18);
        out += (char)(0x80 | (c >> 12 & 0x3F));
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

struct Json {
    // Held by reference, so the text must outlive the cursor.
    const std::string &s;
    size_t i = 0;
    bool bad = false;

    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            i++;
    }
    // Skips blanks, then consumes c only if it comes next. A miss leaves bad alone, which lets
    // callers probe for optional marks such as a comma.
    bool Eat(char c) {
        Space();
        if (i < s.size() && s[i] == c)
            return ++i, true;
        return false;
    }
    uint32_t Hex4() {
        uint32_t v = 0;
        for (int k = 0; k < 4 && i < s.size(); k++, i++)
            v = v * 16 + (uint32_t)std::stoul(std::string(1, s[i]), nullptr, 16);
        return v;
    }
    std::string String() {
        std::string out;
        if (!Eat('"'))
            return bad = true, out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                uint32_t c1 = Hex4();
                // A high surrogate followed by another escape forms one code point: D83D DE00
                // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (c1 >= 0xD800 && c1 < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                    i += 2;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (Hex4() - 0xDC00);
                }
                PutUtf8(out, c1);
                break;
            }
            default:
                out += e;
            }
        }
        i++;
        return out;
    }
    std::vector<std::string> Strings() {
        std::vector<std::string> v;
        if (!Eat('['))
            return bad = true, v;
        // An empty list has to be caught here, because the loop below expects at least one string.
        if (Eat(']'))
            return v;
        do
            v.push_back(String());
        while (Eat(','));
        if (!Eat(']'))
            bad = true;
        return v;
    }
};

} // namespace detail

// A file that cannot be read gives empty text, so the first brace is missing and ok stays false.
// The value of an unknown key is not skipped: the loop stops there and the closing brace is not
// found, which also leaves ok false.
inline Expected ReadExpected(const std::string &path) {
    std::string text = ReadFile(path);
    detail::Json j{text};
    Expected e;
    if (!j.Eat('{'))
        return e;
    do {
        std::string key = j.String();
        if (!j.Eat(':'))
            return e;
        if (key == "encoding")
            e.encoding = j.String();
        else if (key == "names")
            e.names = j.Strings();
        else if (key == "records") {
            j.Eat('[');
            if (!j.Eat(']')) {
                do
                    e.records.push_back(j.Strings());
                while (j.Eat(','));
                j.Eat(']');
            }
        }
    } while (j.Eat(','));
    e.ok = !j.bad && j.Eat('}');
    return e;
}

// Text converted with iconv from one encoding to another (iconv names: "UTF-8", "CP1252").
inline std::string Convert(const std::string &text, const char *from, const char *to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return text;
    // Four bytes for each input byte, plus four, leave room for widening and a byte order mark.
    std::string out(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data()), *o = out.data();
    size_t inLeft = text.size(), outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // outLeft counts the unused bytes, so this cuts the buffer to what iconv wrote.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace drvtest
