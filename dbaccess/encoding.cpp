// encoding.cpp - deciding a database's encoding and converting its texts with iconv.
#include "encoding.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <iterator>
#include <unistd.h>
#include <utf8proc.h>
#include <vector>

#include "datapop/kernel.h"
#include "dbaccess.h"
#include "text.h"

namespace {

constexpr size_t kSampleBytes = 64 * 1024; // of names and values looked at when opening
constexpr uint32_t kSampleRecords = 4096;  // at most, however short the values are
// Values read at most: a wide table of empty cells would otherwise be read records × fields
// times (4096 × 65,535 for a damaged sheet of a few hundred bytes).
constexpr uint32_t kSampleReads = 64 * 1024;
constexpr uint16_t kSampleCount = 250; // the longest value the host reads
const char kReplacement[] = "\xEF\xBF\xBD";

std::string g_override;

iconv_t Open(const char *from) {
    return iconv_open(kHostEncoding, from);
}

bool Bad(iconv_t cd) {
    return cd == reinterpret_cast<iconv_t>(-1);
}

void Copy(char *dest, size_t size, const std::string &text) {
    std::snprintf(dest, size, "%s", text.c_str());
}

// Converts in (len bytes) to the host's encoding. Bytes that do not convert become U+FFFD;
// *clean tells whether there were none and no C1 control characters came out.
std::string Convert(iconv_t cd, const char *in, size_t len, unsigned unit, bool *clean) {
    std::string out(len * 4 + 8, '\0');
    char *src = const_cast<char *>(in);
    char *dst = out.data();
    size_t left = len, room = out.size();
    bool ok = true;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (left) {
        if (iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1))
            break;
        if (errno == EINVAL) // a character cut by the driver's count
            break;
        if (errno != EILSEQ || room < 3)
            break;
        ok = false;
        std::memcpy(dst, kReplacement, 3);
        dst += 3, room -= 3;
        size_t skip = left < unit ? left : unit;
        src += skip, left -= skip;
    }
    out.resize(out.size() - room);
    if (clean) {
        for (size_t i = 0; ok && i + 1 < out.size(); ++i) // U+0080-U+009F: C2 80 to C2 9F
            if (static_cast<unsigned char>(out[i]) == 0xC2 &&
                (static_cast<unsigned char>(out[i + 1]) & 0xE0) == 0x80)
                ok = false;
        *clean = ok;
    }
    return out;
}

// The length of the valid UTF-8 of b (n bytes) that a driver's count may have cut within its
// last character: n, or less by that character's bytes; SIZE_MAX when a byte is no UTF-8.
// UTF-8 from UTF-8 is a check and no conversion: iconv and a copy cost a search 15 to 18 %.
size_t Utf8Length(const unsigned char *b, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
        if (!len)
            return SIZE_MAX;
        // The second byte's range rules out overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (size_t k = 1; k < len; ++k) {
            if (i + k == n)
                return i; // cut by the count
            unsigned char x = b[i + k];
            if (k == 1 ? (x < lo || x > hi) : (x & 0xC0) != 0x80)
                return SIZE_MAX;
        }
        i += len;
    }
    return n;
}

size_t StoredLength(const char *buffer, size_t stored, unsigned unit) {
    if (unit == 1)
        return strnlen(buffer, stored);
    size_t n = 0;
    while (n + 1 < stored + 1 && (buffer[n] || buffer[n + 1]))
        n += 2;
    return n < stored ? n : stored & ~size_t(1);
}

// True when the text is valid UTF-8; a sequence cut at the end of a value that filled its
// count is taken as valid. *wide is set when it holds a non-ASCII character.
bool ValidUtf8(const std::string &s, bool cutAllowed, bool *wide) {
    bool w = false;
    std::string_view v = s;
    for (size_t cut = 0; cut <= (cutAllowed ? 3u : 0u) && cut <= v.size(); ++cut)
        if (IsUtf8(v.substr(0, v.size() - cut), &w)) {
            *wide = *wide || w;
            return true;
        }
    return false;
}

// Field names and values from the start of the database, up to kSampleBytes, as the driver
// stores them (each with whether it filled its whole count).
struct Sample {
    std::vector<std::string> texts; // only those that are not ASCII: the others decide nothing
    std::vector<bool> full;

    // Takes a text of n bytes that the driver stored with Count count.
    void Add(const char *text, size_t n, uint16_t count, unsigned unit) {
        if (unit == 1) {
            size_t i = 0;
            while (i < n && static_cast<unsigned char>(text[i]) < 0x80)
                ++i;
            if (i == n)
                return;
        }
        texts.emplace_back(text, n);
        full.push_back(n + 1 >= count);
    }
};

Sample TakeSample(const DBINFO *info, unsigned unit) {
    Sample s;
    size_t total = 0;
    char buf[kSampleCount + 2];
    for (uint16_t f = 0; f < info->FieldCount && total < kSampleBytes; ++f) {
        std::memset(buf, 0, sizeof buf);
        if (info->ServiceEntry(SVC_GETNAME, f, 0, buf, SVC_NAME_COUNT)) {
            size_t n = StoredLength(buf, SVC_NAME_COUNT, unit);
            s.Add(buf, n, SVC_NAME_COUNT, unit);
            total += n;
        }
    }
    uint32_t records = info->RecordCount > 0 ? uint32_t(info->RecordCount) : 0, reads = 0;
    for (uint32_t r = 0; r < records && r < kSampleRecords && total < kSampleBytes; ++r)
        for (uint16_t f = 0; f < info->FieldCount && total < kSampleBytes; ++f) {
            if (++reads > kSampleReads)
                return s;
            if (unit == 2)
                std::memset(buf, 0, sizeof buf);
            buf[0] = buf[1] = 0;
            if (!ReadFieldBytes(info, f, int32_t(r), buf, kSampleCount))
                continue;
            size_t n = StoredLength(buf, kSampleCount, unit);
            s.Add(buf, n, kSampleCount, unit);
            total += n;
        }
    return s;
}

// True when every sampled text converts cleanly from the encoding (see Convert).
bool SampleFits(const Sample &s, iconv_t cd, unsigned unit) {
    for (const std::string &t : s.texts) {
        bool clean = true;
        Convert(cd, t.data(), t.size(), unit, &clean);
        if (!clean)
            return false;
    }
    return true;
}

bool SampleIsUtf8(const Sample &s) {
    bool wide = false;
    for (size_t i = 0; i < s.texts.size(); ++i)
        if (!ValidUtf8(s.texts[i], s.full[i], &wide))
            return false;
    return wide;
}

// Guessing a code page from the text: the candidates in the order that wins a tie, one list
// for text files (a text format of today is most likely Windows') and one for the DOS formats.
constexpr const char *kTextOrder[] = {"CP1252", "ISO-8859-15", "CP850", "CP437",  "CP1250",
                                      "CP1251", "KOI8-R",      "CP866", "CP1253", "ISO-8859-7"};
constexpr const char *kDosOrder[] = {"CP437", "CP850",  "CP1252", "ISO-8859-15", "CP1250",
                                     "CP866", "CP1251", "KOI8-R", "CP1253",      "ISO-8859-7"};
constexpr size_t kCandidates = std::size(kTextOrder);

enum : uint8_t { kNoLetter, kUpper, kLower, kOtherLetter };

// What a character is to the guess: a letter of which case, or none (Lm, the modifier letters
// such as CP437's superscript n, does not count).
uint8_t LetterKind(int32_t cp) {
    if (cp < 0)
        return kNoLetter;
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LT:
        return kUpper;
    case UTF8PROC_CATEGORY_LL:
        return kLower;
    case UTF8PROC_CATEGORY_LO:
        return kOtherLetter;
    default:
        return kNoLetter;
    }
}

// Each byte's code point in a page of one byte a character, -1 where the page leaves it
// undefined.
bool PageTable(const char *name, int32_t table[256]) {
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (Bad(cd))
        return false;
    for (unsigned b = 0; b < 256; ++b) {
        char in = char(b);
        unsigned char out[8];
        char *src = &in, *dst = reinterpret_cast<char *>(out);
        size_t left = 1, room = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) &&
                  room == sizeof out - 4;
        table[b] = ok ? int32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24) : -1;
    }
    iconv_close(cd);
    return true;
}

bool IsLatin(int32_t cp) {
    return cp < 0x250 || (cp >= 0x1E00 && cp < 0x1F00);
}

// How well text reads in a page: each byte beyond ASCII scores by what it becomes. A letter
// next to letters counts (two between two), a symbol between letters or a byte the page leaves
// undefined (or a C1 control) counts against it, and so do what real words do not hold: a
// lower-case letter followed by a capital (KOI8-R read as CP1251 swaps the cases), a word of
// accented Latin letters throughout (Cyrillic read as CP1252), a Cyrillic or Greek letter
// among ASCII letters (Latin read as CP1251).
// kinds[] holds each byte's LetterKind in the page (looked up once per page, not per byte of
// the sample: a sixth of the opening of a comma file whose page is guessed).
int ScoreText(const std::string &text, const int32_t table[256], const uint8_t kinds[256]) {
    size_t n = text.size();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto cpAt = [&](size_t i) { return table[byte(i)]; };
    auto kindAt = [&](size_t i) { return kinds[byte(i)]; };
    int score = 0;
    for (size_t i = 0; i < n; ++i) {
        if (byte(i) < 0x80)
            continue;
        if (cpAt(i) < 0 || (cpAt(i) >= 0x80 && cpAt(i) < 0xA0)) {
            score -= 4;
            continue;
        }
        bool before = i > 0 && kindAt(i - 1) != kNoLetter;
        bool after = i + 1 < n && kindAt(i + 1) != kNoLetter;
        if (kindAt(i) == kNoLetter) {
            score -= before && after ? 2 : 0;
            continue;
        }
        size_t a = i, b = i + 1;
        while (a > 0 && kindAt(a - 1) != kNoLetter)
            --a;
        while (b < n && kindAt(b) != kNoLetter)
            ++b;
        size_t ascii = 0;
        for (size_t k = a; k < b; ++k)
            ascii += cpAt(k) < 0x80;
        size_t wide = b - a - ascii;
        if (IsLatin(cpAt(i)) ? b - a >= 3 && wide > ascii : ascii > 0) {
            score -= 1;
            continue;
        }
        score += int(before) + int(after);
        if ((before && kindAt(i - 1) == kLower && kindAt(i) == kUpper) ||
            (after && kindAt(i) == kLower && kindAt(i + 1) == kUpper))
            score -= 3;
    }
    return score;
}

// Whether the data file looks like text: no zero byte in its first 4 KB (every binary format
// the drivers read has them in its header).
bool LooksLikeText(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[4096];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return n > 0 && !std::memchr(head, 0, size_t(n));
}

std::string Upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Each byte's UTF-8 when every byte converts alone (a code page of one byte a character),
// else null.
uint8_t (*SingleTable(iconv_t cd))[4] {
    auto *table = new uint8_t[256][4]();
    for (unsigned b = 0; b < 256; ++b) {
        char in = char(b), out[8];
        char *src = &in, *dst = out;
        size_t left = 1, room = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
            if (errno == EINVAL) { // the lead byte of a longer character
                delete[] table;
                return nullptr;
            }
            std::memcpy(out, kReplacement, 3);
            dst = out + 3;
        }
        size_t n = size_t(dst - out);
        if (n > 3) {
            delete[] table;
            return nullptr;
        }
        table[b][0] = uint8_t(n);
        std::memcpy(table[b] + 1, out, n);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return table;
}

bool Take(DBENCODING &e, const std::string &name, EncodingOrigin origin,
          const std::string &detail) {
    iconv_t cd = Open(name.c_str());
    if (Bad(cd))
        return false;
    if (e.Converter)
        iconv_close(static_cast<iconv_t>(e.Converter));
    delete[] e.Single;
    e.Converter = cd;
    Copy(e.Name, sizeof e.Name, name);
    Copy(e.Detail, sizeof e.Detail, detail);
    e.Origin = origin;
    e.Unit = name.compare(0, 6, "UTF-16") == 0 ? 2 : 1;
    e.Single = e.Unit == 1 && Upper(name) != "UTF-8" ? SingleTable(cd) : nullptr;
    return true;
}

// The candidate the sample reads best in (ties to the earlier of order); empty when the sample
// holds nothing beyond ASCII. scores[] gets each candidate's score, in order.
std::string GuessPage(const Sample &s, const char *const *order, int *scores) {
    if (s.texts.empty())
        return {};
    int best = 0;
    std::string name;
    for (size_t c = 0; c < kCandidates; ++c) {
        int32_t table[256];
        uint8_t kinds[256];
        scores[c] = 0;
        if (!PageTable(order[c], table))
            continue;
        for (unsigned b = 0; b < 256; ++b)
            kinds[b] = LetterKind(table[b]);
        for (const std::string &t : s.texts)
            scores[c] += ScoreText(t, table, kinds);
        if (name.empty() || scores[c] > best) {
            best = scores[c];
            name = order[c];
        }
    }
    return name;
}

// The setting that applies to this database: the override, else CODEPAGE= for the
// configured database; empty for none.
std::string Setting(const DBINFO *info, std::string *detail) {
    if (!g_override.empty()) {
        *detail = "--encoding";
        return g_override;
    }
    std::string name = GetProfileStr("DATAPOP", "CODEPAGE", "");
    if (name.empty() || Upper(name) == "AUTO")
        return {};
    if (GetProfileStr("DATAPOP", "DATABASE", "") != info->DataFilePath)
        return {};
    *detail = "CODEPAGE setting";
    return name;
}

} // namespace

bool EncodingKnown(const char *name) {
    if (!name || !*name || Upper(name) == "AUTO")
        return false;
    iconv_t cd = Open(name);
    if (Bad(cd))
        return false;
    iconv_close(cd);
    return true;
}

bool SetEncodingOverride(const char *name) {
    if (!name || !*name) {
        g_override.clear();
        return true;
    }
    if (!EncodingKnown(name))
        return false;
    g_override = Upper(name);
    return true;
}

std::string CodePageName(uint16_t cp) {
    switch (cp) {
    case 0:
        return {};
    case 65001:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 20127:
        return "ASCII";
    case 10000:
        return "MACINTOSH";
    }
    if (cp > 28590 && cp <= 28606)
        return "ISO-8859-" + std::to_string(cp - 28590);
    return "CP" + std::to_string(cp);
}

void DecideEncoding(DBINFO *info) {
    DBENCODING &e = info->Encoding;
    std::string detail;
    std::string setting = Setting(info, &detail);
    if (!setting.empty() && Take(e, setting, EncodingOrigin::Setting, detail))
        return;

    char origin[64] = "";
    auto declared =
        static_cast<uint16_t>(info->ServiceEntry(SVC_CODEPAGE, 0, 0, origin, sizeof origin - 1));
    origin[sizeof origin - 1] = 0;
    e.Declared = declared;
    std::string name = CodePageName(declared);
    std::string said = *origin ? origin : "declared by the file";
    unsigned unit = name.compare(0, 6, "UTF-16") == 0 ? 2 : 1;
    Sample sample = TakeSample(info, unit);
    std::string disagreed;
    if (!name.empty()) {
        iconv_t cd = Open(name.c_str());
        if (Bad(cd)) {
            disagreed = "code page " + std::to_string(declared) + " unknown";
        } else {
            bool fits = SampleFits(sample, cd, unit);
            iconv_close(cd);
            if (fits && Take(e, name, EncodingOrigin::File, said))
                return;
            disagreed = "file says code page " + std::to_string(declared) + ", its bytes disagree";
        }
        if (unit == 2) // texts with zero bytes cannot be looked at as single bytes
            sample = TakeSample(info, 1);
    }
    std::string why = disagreed.empty() ? "" : disagreed + "; ";
    if (SampleIsUtf8(sample) && Take(e, "UTF-8", EncodingOrigin::Data, why + "the data is UTF-8"))
        return;
    bool text = LooksLikeText(info->DataFilePath);
    int scores[kCandidates];
    std::string guess = GuessPage(sample, text ? kTextOrder : kDosOrder, scores);
    if (!guess.empty() && Take(e, guess, EncodingOrigin::Data, why + "guessed from the text"))
        return;
    if (text)
        Take(e, kTextOrder[0], EncodingOrigin::Default, why + "text default");
    else
        Take(e, kDefaultEncoding, EncodingOrigin::Default, why + "DOS default");
}

void ReleaseEncoding(DBINFO *info) {
    if (info->Encoding.Converter)
        iconv_close(static_cast<iconv_t>(info->Encoding.Converter));
    info->Encoding.Converter = nullptr;
    delete[] info->Encoding.Single;
    info->Encoding.Single = nullptr;
}

bool TurkishCapitals(const DBENCODING &enc) {
    std::string name;
    for (const char *p = enc.Name; *p; ++p)
        if (*p != '-' && *p != '_')
            name += char(std::toupper(static_cast<unsigned char>(*p)));
    for (const char *turkish : {"CP1254", "WINDOWS1254", "CP857", "IBM857", "ISO88599", "LATIN5"})
        if (name == turkish)
            return true;
    return false;
}

std::string EncodingDescription(const DBINFO *info) {
    const DBENCODING &e = info->Encoding;
    if (!e.Converter)
        return "none";
    return std::string(e.Name) + " (" + e.Detail + ")";
}

bool CopyEncoding(const DBENCODING &from, DBENCODING *to) {
    *to = from;
    to->Converter = nullptr;
    if (!from.Converter)
        return true;
    iconv_t cd = Open(from.Name);
    if (Bad(cd))
        return false;
    to->Converter = cd;
    return true;
}

void ReleaseEncodingCopy(DBENCODING *copy) {
    if (copy->Converter)
        iconv_close(static_cast<iconv_t>(copy->Converter));
    copy->Converter = nullptr;
    copy->Single = nullptr;
}

size_t ConvertText(const DBENCODING &enc, char *buffer, size_t bufferSize, size_t stored) {
    if (!bufferSize)
        return 0;
    size_t len;
    if (enc.Unit == 1) {
        size_t i = 0;
        unsigned char b = 0;
        while (i < stored && (b = static_cast<unsigned char>(buffer[i])) != 0 && b < 0x80)
            ++i;
        if (i == stored || b == 0 || !enc.Converter) { // ASCII is the same in every page we take
            len = b == 0 || i == stored ? i : strnlen(buffer, stored);
            len = len < bufferSize ? len : bufferSize - 1;
            buffer[len] = 0;
            return len;
        }
        len = i + strnlen(buffer + i, stored - i);
        if (!enc.Single && enc.Name[0] == 'U' && std::strcmp(enc.Name, "UTF-8") == 0) {
            size_t valid = Utf8Length(reinterpret_cast<const unsigned char *>(buffer) + i, len - i);
            if (valid != SIZE_MAX) { // else iconv marks the bytes that are no UTF-8
                size_t n = i + valid;
                if (n >= bufferSize) { // cut before the character that does not fit
                    n = bufferSize - 1;
                    while (n && (static_cast<unsigned char>(buffer[n]) & 0xC0) == 0x80)
                        --n;
                }
                buffer[n] = 0;
                return n;
            }
        }
        if (enc.Single) { // from a copy: the UTF-8 takes more room than the bytes
            thread_local unsigned char in[65536]; // a search reads on several threads
            std::memcpy(in, buffer, len);
            size_t n = i;
            for (; i < len; ++i) {
                const uint8_t *u = enc.Single[in[i]];
                if (n + u[0] >= bufferSize)
                    break;
                std::memcpy(buffer + n, u + 1, u[0]);
                n += u[0];
            }
            buffer[n] = 0;
            return n;
        }
    } else {
        len = StoredLength(buffer, stored, enc.Unit);
    }
    if (!enc.Converter) {
        buffer[0] = 0;
        return 0;
    }
    std::string out = Convert(static_cast<iconv_t>(enc.Converter), buffer, len, enc.Unit, nullptr);
    size_t n = out.size();
    if (n >= bufferSize) { // cut before the character that does not fit
        n = bufferSize - 1;
        while (n && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, out.data(), n);
    buffer[n] = 0;
    return n;
}
