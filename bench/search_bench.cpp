// search_bench [--no-prefilter] [--phases] DRIVER FILE FIELD TEXT: opens FILE with the driver
// DRIVER (a path) as the program does and runs one record search of field FIELD (a name) for
// TEXT; prints the hit count. bench/search.sh times it beside grep -ci over the same column;
// --no-prefilter reads every record's field (SetSearchPrefilter), for the figures before and
// after it; --phases prints the opening's and the search's times to stderr.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "search.h"

int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "--no-prefilter") == 0) {
        SetSearchPrefilter(false);
        ++argv, --argc;
    }
    bool phases = argc == 6 && std::strcmp(argv[1], "--phases") == 0;
    if (phases)
        ++argv, --argc;
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: search_bench [--no-prefilter] [--phases] DRIVER FILE FIELD TEXT\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    auto t0 = Clock::now();
    DBHANDLE db = OpenDatabase(argv[1], argv[2]);
    auto t1 = Clock::now();
    if (db == 0) {
        std::fprintf(stderr, "search_bench: cannot open %s with %s\n", argv[2], argv[1]);
        return 1;
    }
    int field = -1;
    for (uint16_t f = 0; f < GetDbInfo(db)->FieldCount && field < 0; ++f)
        if (FieldName(db, f) == argv[3])
            field = f;
    if (field < 0) {
        std::fprintf(stderr, "search_bench: no field %s\n", argv[3]);
        return 1;
    }
    char text[SEARCH_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%s", argv[4]);
    auto t2 = Clock::now();
    if (SearchRecords(db, text, uint16_t(field)) < 0)
        return 1;
    if (phases)
        std::fprintf(stderr, "open %.2f ms, search %.2f ms\n", ms(t0, t1), ms(t2, Clock::now()));
    std::printf("%u\n", SearchHits().Count);
    CloseDatabase(db);
    return 0;
}
