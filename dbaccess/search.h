// search.h - record search: one field of every record compared with a search text, the hit list
// it fills, and the phonetic code used by "#" searches.
//
// The search never draws anything. It tells a SearchReport what it does; the program's search
// window paints its bar and the record window's list box from it, datapop prints lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbaccess.h"

// Longest search text the record window hands in (its buffer holds 64 bytes).
constexpr int SEARCH_TEXT_MAX = 63;
// Each value is read with this Count first; one that fills it may go on and is read again with
// SEARCH_WHOLE_COUNT, the most a driver is asked for, so that it is compared whole (40 bytes
// were 20 Cyrillic letters) while most values cost one short read. Their UTF-8 takes at most
// the _SIZE bytes with the zero byte.
constexpr uint16_t SEARCH_VALUE_COUNT = 40;
constexpr size_t SEARCH_VALUE_SIZE = 4 * SEARCH_VALUE_COUNT + 1;
constexpr uint16_t SEARCH_WHOLE_COUNT = 250;
constexpr size_t SEARCH_WHOLE_SIZE = 4 * SEARCH_WHOLE_COUNT + 1;
// The hit list starts with room for this many record numbers and grows by as many.
constexpr uint32_t HITLIST_GROWTH = 8;

// The records found by the last search, in the order found. Host-wide; each search frees the
// previous list. Count is not limited to 16 bits.
struct HITLIST {
    uint32_t *Records; // record numbers (0-based); null when there is no list
    uint32_t Count;
    uint32_t Capacity; // numbers the block has room for
    int32_t Current;   // index of the current hit, -1 for none (moved by the record window)
};

HITLIST &SearchHits();
// Frees the list: no records, no current hit (after a database change).
void FreeHitList();
// The list becomes these records (another search's, in its order) with the current hit
// `current`; false without memory (the list is then gone).
bool SetHitList(const uint32_t *records, uint32_t count, int32_t current);

// What a search reports while it runs. Every slot may be null.
struct SearchReport {
    // The search starts: empty the result list and stop its redrawing, show the search
    // window with 0 hits and the text (already in capitals, UpperInPlace). Answers the progress
    // bar's width in pixels (0 when there is no bar).
    uint32_t (*begin)(void *ctx, const char *text, uint32_t recordCount);
    // A hit: value is the field's value in capitals (UpperInPlace), as stored for "#" searches.
    void (*hit)(void *ctx, uint32_t record, const char *value, uint32_t hitCount);
    // At each progress step: one waiting message may be handled now (the Cancel button's).
    void (*pump)(void *ctx);
    // After pump at each progress step: redraw the bar for record r (see SearchBarX).
    void (*progress)(void *ctx, uint32_t record, uint32_t recordCount);
    // Asked before each record besides the cancel flag: true ends the search.
    bool (*cancelled)(void *ctx);
    // The search is over (result as SearchRecords answers): let the list redraw, show the hit
    // count, close the search window.
    void (*end)(void *ctx, int result, uint32_t hitCount);
    void *ctx;
};

// Searches field `field` of every record of db for `text` (UTF-8, zero-terminated, in a buffer
// of SEARCH_TEXT_MAX + 1 bytes, changed in place: its letters become capitals, UpperInPlace, by
// the Turkish rule in a database of a Turkish code page). The first character picks the comparison:
// "#" the phonetic code of the rest (first letters equal; before a letter that is not Latin the
// rest as a prefix), "*" the rest anywhere in the value (an empty
// rest matches nothing), anything else the value must begin with the whole text. Text and
// values are compared case-folded and NFC-normalised: "müller" finds "MÜLLER" and a decomposed
// "Mu\u0308ller", "dvorak" does not find "Dvořák".
// Answers 1 with hits, 0 without, -1 when memory for the hit list ran out (the list is gone).
int SearchRecords(DBHANDLE db, char *text, uint16_t field, const SearchReport *report = nullptr);

// A driver that reads ranges of records (SVC_READRANGE) is searched on every core, at most
// THREADS= of [DATAPOP] threads, each reading blocks of this many records; the hits, the
// progress steps and Cancel are the same as on one thread. 0 restores the default (8192);
// tests make it small.
void SetSearchBlockRecords(uint32_t records);

// Whether a search asks the driver to pass over the records whose bytes cannot hold the text
// (SVC_SCANRANGE) before it reads their field; on unless a test compares without it. The hits
// are the same either way.
void SetSearchPrefilter(bool on);
// The bytes the drivers are asked to find in a record before its field is read, for a search
// of text (as SearchRecords takes it) in a database of encoding enc: none where they cannot tell.
std::vector<std::string> SearchNeedles(const char *text, const DBENCODING &enc);
// The characters beyond ASCII whose case fold holds ASCII (ß, K, ﬁ...): a value holds a text's
// letters through them where its bytes hold other bytes.
std::u32string_view FoldsIntoAscii();

// Ends the running search before its next record (the search window's Cancel button).
// The flag is cleared when a search starts.
void CancelSearch();

// Records examined between two progress steps for a bar `width` pixels wide (4 without a bar).
uint32_t SearchProgressStep(uint32_t recordCount, uint32_t width);
// The right edge of the progress bar after record r: r * width / recordCount + 1.
uint32_t SearchBarX(uint32_t record, uint32_t width, uint32_t recordCount);

// Phonetic code of a text from its second character on: 0x200 + 64 * d1 + 8 * d2 + d3 of its
// first three coded digits (missing digits 0); 0x200 for texts shorter than two characters.
uint16_t SoundCode(const char *text);
