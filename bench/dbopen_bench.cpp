// dbopen_bench - opens a database through the host's layer and reads it, for bench/run.sh.
//
//   dbopen_bench open DRIVER FILE          open (scan or index file) and close; prints the count
//   dbopen_bench read DRIVER FILE FIELD    open, read FIELD of every record in order, close
//   dbopen_bench mem DRIVER FILE FIELD     as read, and prints what the open database costs in
//                                          resident memory next to its locator table's size
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbaccess.h"

namespace {

long ResidentKb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atol(line + 6);
    if (f)
        std::fclose(f);
    return kb;
}

// Reads one field of every record; answers a checksum so that nothing is optimised away.
unsigned long ReadAll(DBHANDLE db, uint16_t field, int32_t records) {
    char buf[251];
    unsigned long sum = 0;
    for (int32_t r = 0; r < records; r++)
        if (ReadField(db, field, r, buf, 250) == 1)
            sum += (unsigned char)buf[0] + std::strlen(buf);
    return sum;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || (std::strcmp(argv[1], "open") != 0 && argc < 5)) {
        std::fprintf(stderr, "usage: dbopen_bench open|read|mem DRIVER FILE [FIELD]\n");
        return 2;
    }
    std::string mode = argv[1];
    // Bind the driver first so that its library is no part of the database's cost.
    DBHANDLE bound = OpenDatabase(argv[2], nullptr);
    long before = ResidentKb();
    DBHANDLE db = OpenDatabase(argv[2], argv[3]);
    if (!db || !bound) {
        std::fprintf(stderr, "dbopen_bench: cannot open %s with %s\n", argv[3], argv[2]);
        return 1;
    }
    int32_t records = GetDbInfo(db)->RecordCount;
    if (mode == "open") {
        std::printf("%d records\n", records);
    } else {
        unsigned long sum = ReadAll(db, (uint16_t)std::atoi(argv[4]), records);
        if (mode == "mem") {
            long after = ResidentKb();
            std::printf("records %d\ntable_kb %zu\nresident_kb %ld\n", records,
                        GetDbInfo(db)->LocatorTableSize / 1024, after - before);
        }
        if (sum == 1)
            std::printf("\n");
    }
    CloseDatabase(db);
    CloseDatabase(bound);
    return 0;
}
