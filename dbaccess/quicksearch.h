// quicksearch.h - search as the user types: every field of every record for all the words of a
// text, ranked, on every core, each search cancelled by the next.
//
// The words are separated by blanks and each may match anywhere in the record; a match at a
// field's beginning ranks above one at a word's beginning, which ranks above one inside a word;
// at each, a whole word ranks above the beginning of a longer one.
// Text is compared case-folded as SearchRecords folds it; a word typed without accents is
// compared with the record's letters stripped of theirs (FoldPlain), a word with an accent with
// the accented text.
//
// The first search of a database reads every field of every record once and keeps their folded
// text in a cache (at most QUICKCACHE= of [DATAPOP] megabytes, default a quarter of the
// machine's memory); records beyond that are read from the driver by every search. The cache
// goes with the database (CloseDatabase, ReleaseDatabase).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbaccess.h"

struct QuickHit {
    uint32_t Record;
    uint32_t Rank; // higher first
};

// Characters of each value quick search reads (as the command line's dump).
constexpr uint16_t QUICK_VALUE_COUNT = 250;
// Hits the record window lists at most, the best: more are counted, not listed (nobody scrolls
// through 6 M, and listing them all took the window longer than finding them).
constexpr size_t QUICK_LIST_MOST = 10000;

// Called on a search's own thread when more hits are found and when it is over; a window posts
// itself a message from here (no other work: the search waits for it).
using QuickNotify = void (*)(void *ctx);

// Starts searching db for text; the search before it is cancelled and waited for first. A text
// without words searches nothing and finds nothing. The records of a driver that reads no
// ranges are read on one thread, which takes turns with the caller's reads (DriverTurn), until
// all of them are in the cache.
void QuickSearchStart(DBHANDLE db, std::string_view text, QuickNotify notify = nullptr,
                      void *ctx = nullptr);
// The hits found so far, best first, then by record number: the `most` best of them, and in
// *total how many there are; true once the search is over (false while it runs, and after it
// was stopped before it had searched all).
bool QuickSearchHits(std::vector<QuickHit> *hits, size_t most = SIZE_MAX, size_t *total = nullptr);
// Whether the hits are those of this text (the search started last).
bool QuickSearchIsFor(DBHANDLE db, std::string_view text);
// Waits until the running search has found all; a search stopped before it had (QuickSearchStop,
// a refresh) is run again to its end.
void QuickSearchWait();
// Cancels the running search and waits for its threads.
void QuickSearchStop();
// The whole search on the caller's behalf: the ranked hits of text in db.
std::vector<QuickHit> QuickSearchAll(DBHANDLE db, std::string_view text);

// The byte ranges of value (begin, end) where a word of text matches, in order and not
// overlapping, for the hit list's highlight.
std::vector<std::pair<size_t, size_t>> QuickMatchSpans(std::string_view value,
                                                       std::string_view text);

// What the cache of db holds: the UTF-8 text of the values it read, the bytes it takes for
// that (folded text, offsets), and the records it covers.
struct QuickCacheUsage {
    size_t TextBytes;
    size_t CacheBytes;
    uint32_t Records;
};
QuickCacheUsage QuickCacheUse(DBHANDLE db);
// Drops db's cache after waiting for a search that reads it.
void QuickForget(DBHANDLE db);
