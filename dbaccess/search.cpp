// search.cpp - SearchRecords and the host-wide hit list.
#include "search.h"

#include <cstring>
#include <new>
#include <vector>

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

void UpperAscii(char *s) {
    for (; *s != '\0'; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = char(*s - 'a' + 'A');
}

char UpperAsciiChar(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The value begins with the pattern (capitals) once its letters a to z are upper-cased.
bool PrefixMatches(const char *value, const char *pattern, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (UpperAsciiChar(value[i]) != pattern[i])
            return false;
    return true;
}

// The pattern (capitals) occurs in the value once its letters a to z are upper-cased.
bool ContainsFolded(const char *value, const char *pattern, size_t length) {
    for (; *value != '\0'; ++value)
        if (UpperAsciiChar(*value) == pattern[0] && PrefixMatches(value, pattern, length))
            return true;
    return false;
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
    const size_t patternLength = std::strlen(pattern);
    const uint16_t patternCode = mode == '#' ? SoundCode(pattern) : 0;

    char value[SEARCH_VALUE_COUNT + 1];
    uint32_t examined = 0;
    int result = 0;
    for (uint32_t r = 0; r < recordCount; ++r) {
        if (g_Cancel || (rep.cancelled != nullptr && rep.cancelled(rep.ctx)))
            break;
        value[0] = '\0';
        if (ReadField(db, field, int32_t(r), value, SEARCH_VALUE_COUNT) == 0)
            continue;
        value[SEARCH_VALUE_COUNT] = '\0';

        bool match;
        if (mode == '#') {
            match = UpperAsciiChar(value[0]) == pattern[0] && SoundCode(value) == patternCode;
        } else if (mode == '*') {
            match = patternLength != 0 && ContainsFolded(value, pattern, patternLength);
            if (match)
                UpperAscii(value);
        } else {
            // Most values differ in their first letters: fold while comparing, and upper-case
            // the value for the list only when it matches.
            match = PrefixMatches(value, pattern, patternLength);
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
