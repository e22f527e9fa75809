// Google Benchmark micro figures of the text drivers' hot path: ReadField in file order (the
// search's access pattern) and at random records, on a generated 100,000-record file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "dbaccess.h"

namespace {

// Times ReadField through two text drivers on generated files. A Db writes its file line by line
// from a generator function, opens it, and deletes the folder when destroyed. InOrder and AtRandom
// hold the timed loops, and each BM_ function joins a driver, a generator and a loop around a Db
// of its own.
struct Db {
    std::string dir, data;
    DBHANDLE db = 0;
    int32_t records = 0;

    Db(const char *driver, const char *name, std::string (*line)(int)) {
        char tmpl[] = "/tmp/readfield-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        data = dir + "/" + name;
        FILE *f = std::fopen(data.c_str(), "wb");
        for (int r = 0; r <= 100000; r++)
            std::fputs(line(r).c_str(), f);
        std::fclose(f);
        std::string drv = std::string(DATAPOP_DIST_DIR) + "/" + driver;
        db = OpenDatabase(drv.c_str(), data.c_str());
        records = db ? GetDbInfo(db)->RecordCount : 0;
    }
    ~Db() {
        CloseDatabase(db);
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::perror("rm");
    }
};

std::string CsvLine(int r) {
    if (r == 0)
        return "NUMMER,NAME,VORNAME,STRASSE,PLZ,ORT,GEBURT,GUTHABEN\r\n";
    return std::to_string(r) + ",\"Name" + std::to_string(r % 977) +
           "\",\"Vorname\",\"Hauptstrasse " + std::to_string(r % 200) +
           "\",\"80331\",\"Muenchen\",\"14.03.1950\",1250.50\r\n";
}

std::string SdfLine(int r) {
    if (r == 0)
        return ".NUMMER  .NAME      .VORNAME   .STRASSE            .PLZ  .ORT\r\n";
    char buf[128];
    // The widths 9, 11, 11, 20 and 6 equal the distances between the dots in the header line;
    // change both together or the columns shift.
    std::snprintf(buf, sizeof buf, "%-9d%-11s%-11s%-20s%-6s%s\r\n", r,
                  ("Name" + std::to_string(r % 977)).c_str(), "Vorname", "Hauptstrasse 1", "80331",
                  "Muenchen");
    return buf;
}

void InOrder(benchmark::State &state, Db &db) {
    char buf[251];
    int32_t r = 0;
    for (auto _ : state) {
        // Fields count from 0, so 2 is VORNAME in both layouts; 250 leaves the last byte of buf
        // for the terminator.
        benchmark::DoNotOptimize(ReadField(db.db, 2, r, buf, 250));
        if (++r == db.records)
            r = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void AtRandom(benchmark::State &state, Db &db) {
    char buf[251];
    // The fixed seed repeats the same record sequence in every run; drawing the number is part of
    // the timed loop.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> pick(0, db.records - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadField(db.db, 2, pick(rng), buf, 250));
    state.SetItemsProcessed(state.iterations());
}

void BM_DeliInOrder(benchmark::State &s) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the file is generated only once.
    static Db db("DELI.DBD", "B.TXT", CsvLine);
    InOrder(s, db);
}
void BM_DeliAtRandom(benchmark::State &s) {
    static Db db("DELI.DBD", "B.TXT", CsvLine);
    AtRandom(s, db);
}
void BM_FixdrvInOrder(benchmark::State &s) {
    static Db db("FIXDRV.DBD", "B.SDF", SdfLine);
    InOrder(s, db);
}
void BM_FixdrvAtRandom(benchmark::State &s) {
    static Db db("FIXDRV.DBD", "B.SDF", SdfLine);
    AtRandom(s, db);
}

BENCHMARK(BM_DeliInOrder);
BENCHMARK(BM_DeliAtRandom);
BENCHMARK(BM_FixdrvInOrder);
BENCHMARK(BM_FixdrvAtRandom);

} // namespace

BENCHMARK_MAIN();
