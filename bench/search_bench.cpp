// search_bench [--no-prefilter] DRIVER FILE FIELD TEXT: opens FILE with the driver DRIVER (a
// path) as the program does and runs one record search of field FIELD (a name) for TEXT; prints
// the hit count. bench/search.sh times it beside grep -ci over the same column; --no-prefilter
// reads every record's field (SetSearchPrefilter), for the figures before and after it.
#include <cstdio>
#include <cstring>

#include "search.h"

int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "--no-prefilter") == 0) {
        SetSearchPrefilter(false);
        ++argv, --argc;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: search_bench [--no-prefilter] DRIVER FILE FIELD TEXT\n");
        return 2;
    }
    DBHANDLE db = OpenDatabase(argv[1], argv[2]);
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
    if (SearchRecords(db, text, uint16_t(field)) < 0)
        return 1;
    std::printf("%u\n", SearchHits().Count);
    CloseDatabase(db);
    return 0;
}
