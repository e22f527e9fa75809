// search.cpp - SearchRecords and the host-wide hit list.
#include "search.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "text.h"

namespace {

HITLIST g_Hits = {nullptr, 0, 0, -1};
std::vector<uint32_t> g_HitStorage; // what g_Hits.Records points into

// The list's block grows to capacity record numbers (the new ones 0); false without memory.
bool GrowHitList(uint32_t capacity) {
    try {
        g_HitStorage.resize(capacity);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g_Hits.Records = g_HitStorage.data();
    g_Hits.Capacity = capacity;
    return true;
}
bool g_Cancel = false;

// What a value is compared with: the search text case-folded and NFC-normalised, and whether
// it is ASCII (then most values are compared byte by byte without folding them first).
struct Pattern {
    std::string folded;
    bool ascii;
};

Pattern MakePattern(const char *text) {
    Pattern p{FoldText(text), true};
    for (char c : p.folded)
        if (static_cast<unsigned char>(c) >= 0x80)
            p.ascii = false;
    return p;
}

// Letters a to z become capitals, as the list has always shown values; other letters stay.
void UpperAscii(char *s) {
    for (; *s != '\0'; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = char(*s - 'a' + 'A');
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// 1: the ASCII bytes of value from `at` on equal the pattern (letters without regard to case)
// and no byte beyond ASCII follows, which could combine with the last one; 0: they differ
// before any byte beyond ASCII; -1: a byte beyond ASCII decides, fold the value.
int AsciiMatchAt(const char *value, const Pattern &p) {
    size_t n = p.folded.size();
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(value[i]);
        if (b >= 0x80)
            return -1;
        if (LowerAscii(char(b)) != p.folded[i])
            return 0;
    }
    return static_cast<unsigned char>(value[n]) >= 0x80 ? -1 : 1;
}

// The value begins with the pattern once both are folded.
inline bool PrefixMatches(const char *value, const Pattern &p) {
    // Most values differ in their first letter: decided here without a call.
    auto b = static_cast<unsigned char>(value[0]);
    if (p.ascii && b < 0x80 && !p.folded.empty() && LowerAscii(char(b)) != p.folded[0])
        return false;
    if (p.ascii) {
        int m = AsciiMatchAt(value, p);
        if (m >= 0)
            return m == 1;
    }
    static std::string folded;
    FoldInto(value, folded);
    return folded.compare(0, p.folded.size(), p.folded) == 0;
}

// The pattern occurs in the value once both are folded.
bool ContainsFolded(const char *value, const Pattern &p) {
    if (p.ascii) {
        const char first = p.folded[0];
        bool wide = false;
        for (const char *v = value; *v != '\0'; ++v) {
            if (static_cast<unsigned char>(*v) >= 0x80) {
                wide = true;
                break;
            }
            if (LowerAscii(*v) == first) {
                int m = AsciiMatchAt(v, p);
                if (m == 1)
                    return true;
                if (m < 0) {
                    wide = true;
                    break;
                }
            }
        }
        if (!wide)
            return false;
    }
    static std::string folded;
    FoldInto(value, folded);
    return folded.find(p.folded) != std::string::npos;
}

// The first character of a text with the marks that follow it, folded.
std::string FirstFolded(const char *text) {
    return FoldText(std::string_view(text, FirstCharacterLength(text)));
}

// The value's first character equals the pattern's, both folded.
bool FirstMatches(const char *value, const std::string &first) {
    auto b0 = static_cast<unsigned char>(value[0]), b1 = static_cast<unsigned char>(value[1]);
    if (b0 < 0x80 && (b0 == 0 || b1 < 0x80))
        return first.size() == (b0 ? 1u : 0u) && (b0 == 0 || LowerAscii(char(b0)) == first[0]);
    return FirstFolded(value) == first;
}

// Appends a record number; the block grows by HITLIST_GROWTH as soon as it is full.
bool AppendHit(uint32_t record) {
    g_Hits.Records[g_Hits.Count++] = record;
    if (g_Hits.Count < g_Hits.Capacity)
        return true;
    uint32_t capacity = g_Hits.Capacity + HITLIST_GROWTH;
    return capacity > g_Hits.Capacity && GrowHitList(capacity);
}

} // namespace

HITLIST &SearchHits() {
    return g_Hits;
}

void FreeHitList() {
    std::vector<uint32_t>().swap(g_HitStorage);
    g_Hits = {nullptr, 0, 0, -1};
}

void CancelSearch() {
    g_Cancel = true;
}

uint32_t SearchProgressStep(uint32_t recordCount, uint32_t width) {
    uint64_t step = width != 0 ? uint64_t(recordCount) * 4 / width : 0;
    if (step == 0)
        return 4;
    return step > UINT32_MAX ? UINT32_MAX : uint32_t(step);
}

uint32_t SearchBarX(uint32_t record, uint32_t width, uint32_t recordCount) {
    if (recordCount == 0)
        return 1;
    return uint32_t(uint64_t(record) * width / recordCount + 1);
}

int SearchRecords(DBHANDLE db, char *text, uint16_t field, const SearchReport *report) {
    static const SearchReport kSilent = {};
    const SearchReport &rep = report != nullptr ? *report : kSilent;

    UpperAscii(text);
    FreeHitList();
    if (!GrowHitList(HITLIST_GROWTH))
        return -1;
    g_Hits.Current = 0;
    g_Cancel = false;

    const DBINFO *info = GetDbInfo(db);
    // A count the driver could not tell (-1) leaves nothing to search.
    uint32_t recordCount =
        (info != nullptr && info->RecordCount > 0) ? uint32_t(info->RecordCount) : 0;

    uint32_t width = rep.begin != nullptr ? rep.begin(rep.ctx, text, recordCount) : 0;
    uint32_t step = SearchProgressStep(recordCount, width);
    bool stepping = rep.pump != nullptr || rep.progress != nullptr;

    const char mode = text[0];
    const char *pattern = (mode == '#' || mode == '*') ? text + 1 : text;
    const Pattern folded = MakePattern(pattern);
    const uint16_t patternCode = mode == '#' ? SoundCode(pattern) : 0;
    const std::string patternFirst = mode == '#' ? FirstFolded(pattern) : std::string();

    char value[SEARCH_VALUE_SIZE];
    uint32_t examined = 0;
    int result = 0;
    for (uint32_t r = 0; r < recordCount; ++r) {
        if (g_Cancel || (rep.cancelled != nullptr && rep.cancelled(rep.ctx)))
            break;
        value[0] = '\0';
        if (ReadFieldText(db, field, int32_t(r), value, sizeof value, SEARCH_VALUE_COUNT) == 0)
            continue;
        value[SEARCH_VALUE_SIZE - 1] = '\0';

        bool match;
        if (mode == '#') {
            match = !patternFirst.empty() && FirstMatches(value, patternFirst) &&
                    SoundCode(value) == patternCode;
        } else if (mode == '*') {
            match = !folded.folded.empty() && ContainsFolded(value, folded);
            if (match)
                UpperAscii(value);
        } else {
            // Most values differ in their first letters: fold while comparing, and upper-case
            // the value for the list only when it matches.
            match = PrefixMatches(value, folded);
            if (match)
                UpperAscii(value);
        }
        if (match) {
            if (!AppendHit(r)) {
                FreeHitList();
                result = -1;
                break;
            }
            if (rep.hit != nullptr)
                rep.hit(rep.ctx, r, value, g_Hits.Count);
        }

        ++examined;
        if (stepping && examined % step == 0) {
            if (rep.pump != nullptr)
                rep.pump(rep.ctx);
            if (rep.progress != nullptr)
                rep.progress(rep.ctx, r, recordCount);
        }
    }
    if (result == 0 && g_Hits.Count != 0)
        result = 1;
    if (rep.end != nullptr)
        rep.end(rep.ctx, result, g_Hits.Count);
    return result;
}
