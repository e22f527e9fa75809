// quick_bench DRIVER FILE TEXT...: opens FILE with the driver DRIVER (a path) as the program
// does and runs the quick search for each TEXT in turn, as the record window runs one a key:
// the first search reads and folds every record into the cache, each later one scans it. For
// each text it prints the milliseconds from the start of the search to the list the window
// shows (the best QUICK_LIST_MOST hits ranked, and their count), then to the whole ranked list
// (as `datapop find` writes it), each the best of RUNS=N repeats (default 10, the first search
// once, with the time its start kept the caller waiting), and the hits; then the cache (the UTF-8
// it holds and the bytes it takes) and the process's peak resident memory. bench/quick.sh runs it
// beside rg -ci and grep -ci over the same file.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "quicksearch.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The search of text to its list of the `most` best hits; *started: how long the start kept the
// caller (the window's thread) waiting.
double Milliseconds(DBHANDLE db, const char *text, size_t most, size_t *hits,
                    double *started = nullptr) {
    auto start = std::chrono::steady_clock::now();
    std::vector<QuickHit> list;
    QuickSearchStart(db, text);
    if (started)
        *started = Since(start);
    QuickSearchWait();
    QuickSearchHits(&list, most, hits);
    return Since(start);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: quick_bench DRIVER FILE TEXT...\n");
        return 2;
    }
    DBHANDLE db = OpenDatabase(argv[1], argv[2]);
    if (db == 0) {
        std::fprintf(stderr, "quick_bench: cannot open %s with %s\n", argv[2], argv[1]);
        return 1;
    }
    const char *r = std::getenv("RUNS");
    int runs = r ? std::max(1, std::atoi(r)) : 10;
    size_t hits = 0;
    double started = 0;
    double first = Milliseconds(db, argv[3], QUICK_LIST_MOST, &hits, &started);
    std::printf("first search (reads every record): %.1f ms, the caller waited %.3f ms\n", first,
                started);
    for (int i = 3; i < argc; ++i) {
        double listed = 1e300, whole = 1e300;
        for (int k = 0; k < runs; ++k) {
            listed = std::min(listed, Milliseconds(db, argv[i], QUICK_LIST_MOST, &hits));
            whole = std::min(whole, Milliseconds(db, argv[i], SIZE_MAX, &hits));
        }
        std::printf("%-10s %8.2f ms %8.2f ms %9zu hits\n", argv[i], listed, whole, hits);
    }
    QuickCacheUsage use = QuickCacheUse(db);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("cache: %zu bytes of text in %zu bytes (%.2f x), %u records\n", use.TextBytes,
                use.CacheBytes,
                use.TextBytes ? double(use.CacheBytes) / double(use.TextBytes) : 0.0, use.Records);
    std::printf("peak resident memory: %ld KB\n", long(ru.ru_maxrss));
    CloseDatabase(db);
    return 0;
}
