// text.cpp - UTF-8 checks and conversions over utf8proc and iconv.
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utf8proc.h>

#include "datapop/kernel.h"

namespace {

// Decodes one character at i; -1 for a byte that does not begin a valid sequence.
int32_t Next(std::string_view s, size_t &i) {
    // Callers keep i below s.size(). A failed decode still moves i on by one byte, so their loops
    // end on any input and the next byte gets its own try.
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &cp);
    if (n <= 0) {
        ++i;
        return -1;
    }
    i += size_t(n);
    return cp;
}

void Encode(int32_t cp, std::string &out) {
    // Four bytes hold the longest UTF-8 sequence.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char *>(buf), size_t(n));
}

} // namespace

bool IsUtf8(std::string_view text, bool *wide) {
    bool beyond = false;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        beyond = true;
        if (Next(text, i) < 0)
            return false;
    }
    // Reached only for valid text: after a false return *wide keeps its former value.
    if (wide)
        *wide = beyond;
    return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // An estimate, not a limit: a byte from 0x80 up becomes two or three bytes (0x80, the euro
    // sign, becomes three), and the string grows if need be.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            Encode(int32_t(Cp1252CodePoint(b)), out);
    }
    return out;
}

bool Utf8ToCp1252(std::string_view text, std::string *out) {
    // Cleared before text is read, so text must not be a view of *out.
    out->clear();
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            *out += char(b);
            ++i;
            continue;
        }
        int32_t cp = Next(text, i);
        // A broken sequence and a character without a CP1252 byte both become -1 and end the
        // conversion.
        int byte = cp < 0 ? -1 : Cp1252Byte(uint32_t(cp));
        if (byte < 0)
            return false;
        *out += char(byte);
    }
    return true;
}

namespace {

// utf8proc's fold of each character below U+0300, made once. No character there combines
// with another, so a text of them alone is folded one character at a time.
constexpr int32_t kSmallLimit = 0x300;

// Indexed by code point. An entry is a string because a fold can be longer than one character: ß
// gives "ss". Entries are made by the same function FoldWith falls back on, which keeps its two
// paths in agreement.
struct SmallFolds {
    std::string fold[kSmallLimit];
    explicit SmallFolds(std::string (*full)(std::string_view)) {
        for (int32_t cp = 0; cp < kSmallLimit; ++cp) {
            std::string one;
            Encode(cp, one);
            fold[cp] = full(one);
        }
    }
};

constexpr auto kFoldOptions = utf8proc_option_t(UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
// STRIPMARK needs COMPOSE or DECOMPOSE beside it; utf8proc refuses it alone, and MapText would
// then hand back the text unfolded.
constexpr auto kPlainOptions =
    utf8proc_option_t(UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);

std::string MapText(std::string_view text, utf8proc_option_t options) {
    utf8proc_uint8_t *folded = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                          utf8proc_ssize_t(text.size()), &folded, options);
    // One invalid byte fails the whole call, so even the ASCII capitals of such a text stay
    // unfolded. There is no buffer to free then.
    if (n < 0)
        return std::string(text);
    std::string out(reinterpret_cast<char *>(folded), size_t(n));
    std::free(folded);
    return out;
}

// Letters with a stroke or without a dot have no decomposition; a user typing without accents
// means their base letter all the same.
void PlainLetters(std::string &s) {
    // Only small letters are listed because the text is already case-folded here: Ł arrives as ł.
    static const struct {
        const char *from, *to;
    } kPlain[] = {
        {"\u0131", "i"}, {"\u0142", "l"}, {"\u00f8", "o"}, {"\u0111", "d"}, {"\u0127", "h"}};
    for (const auto &p : kPlain)
        for (size_t at = s.find(p.from); at != std::string::npos; at = s.find(p.from, at))
            s.replace(at, std::strlen(p.from), p.to);
}

std::string PlainFull(std::string_view text) {
    std::string out = MapText(text, kPlainOptions);
    // These are the UTF-8 lead bytes of the five letters in kPlain (ø begins with C3, ł with C5,
    // the others with C4). A letter added there with another lead byte must be added here too, or
    // it is never replaced.
    if (out.find_first_of("\xc4\xc5\xc3") != std::string::npos)
        PlainLetters(out);
    return out;
}

std::string FoldFull(std::string_view text) {
    return MapText(text, kFoldOptions);
}

void FoldWith(std::string_view text, std::string &out, const SmallFolds &small,
              std::string (*full)(std::string_view)) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : char(b);
            ++i;
            continue;
        }
        int32_t cp = Next(text, i);
        // The whole text is folded again, not just the rest, since a mark may combine with a
        // letter already in out: for "u" and U+0308, out holds "u" when the mark is met, and only
        // the full fold gives ü.
        if (cp < 0 || cp >= kSmallLimit) {
            out = full(text);
            return;
        }
        out += small.fold[cp];
    }
}

} // namespace

void FoldInto(std::string_view text, std::string &out) {
    // Built on the first call and then shared. The table and the function passed beside it must be
    // the same fold.
    static const SmallFolds small(FoldFull);
    FoldWith(text, out, small, FoldFull);
}

void FoldPlainInto(std::string_view text, std::string &out) {
    static const SmallFolds small(PlainFull);
    FoldWith(text, out, small, PlainFull);
}

std::string FoldPlain(std::string_view text) {
    std::string out;
    FoldPlainInto(text, out);
    return out;
}

std::string FoldText(std::string_view text) {
    return FoldFull(text);
}

void UpperInPlace(char *text) {
    char *out = text;
    for (const char *in = text; *in != '\0';) {
        auto b = static_cast<unsigned char>(*in);
        if (b < 0x80) {
            *out++ = b >= 'a' && b <= 'z' ? char(b - 'a' + 'A') : char(b);
            ++in;
            continue;
        }
        utf8proc_int32_t cp = -1;
        // Length -1 means the end is not known; the closing NUL is no continuation byte, so a
        // sequence cut short by it is rejected.
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(in), -1, &cp);
        if (n <= 0) {
            *out++ = *in++;
            continue;
        }
        utf8proc_uint8_t up[4];
        auto m = utf8proc_encode_char(utf8proc_toupper(cp), up);
        // Writing at most the n bytes read keeps out from overtaking in. ɐ (two bytes) has a
        // three-byte capital and is kept; ı shrinks to I, after which out trails in and the ranges
        // may overlap, hence memmove.
        if (m > n) {
            std::memmove(out, in, size_t(n));
            out += n;
        } else {
            std::memcpy(out, up, size_t(m));
            out += m;
        }
        in += n;
    }
    *out = '\0';
}

void UpperInPlace(char *text, size_t size, bool turkish) {
    if (!turkish || !std::strchr(text, 'i')) {
        UpperInPlace(text); // ı's capital is I in every language
        return;
    }
    // Built aside because İ takes two bytes where i took one, and writing in place would overwrite
    // input not yet read.
    std::string up;
    for (const char *in = text; *in != '\0';) {
        size_t n = std::max<size_t>(1, FirstCharacterLength(in));
        std::string ch(in, n);
        if (ch[0] == 'i')
            ch.replace(0, 1, "\u0130");
        UpperInPlace(ch.data());
        // The capital may be shorter (ı to I), and UpperInPlace marks that only with a NUL, so the
        // string's length is set again.
        ch.resize(std::strlen(ch.c_str()));
        // The 1 is for the NUL. With size 4, "iii" gives one İ: 0+2+1 fits, 2+2+1 does not. Letter
        // and marks are cut together.
        if (up.size() + ch.size() + 1 > size)
            break;
        up += ch;
        in += n;
    }
    std::memcpy(text, up.c_str(), up.size() + 1);
}

size_t FirstCharacterLength(const char *text) {
    std::string_view s(text);
    size_t i = 0;
    if (s.empty())
        return 0;
    Next(s, i);
    // An ASCII byte is never a combining mark, so it ends the character without being decoded.
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
        size_t j = i;
        int32_t cp = Next(s, j);
        // Class 0 begins a new character; i moves on only past accepted marks.
        if (cp < 0 || utf8proc_get_property(cp)->combining_class == 0)
            break;
        i = j;
    }
    return i;
}

std::string Latin1Projection(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // Broken bytes come back as -1 and are dropped like characters above U+00FF, so the result
        // can be empty for a text that is not; SoundCode checks for that.
        int32_t cp = Next(text, i);
        if (cp >= 0 && cp <= 0xFF)
            out += char(cp);
    }
    return out;
}
