// The search on several threads against the search on one: the same hits in the same order,
// the same values, the same progress steps and the same end after Cancel, over the sample
// databases (tiny blocks, so that they are split) and a generated 1,000,000-record file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "search.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// Everything a search tells, in order.
struct Log {
    std::vector<uint32_t> hits;
    std::vector<std::string> values;
    std::vector<uint32_t> progress;
    // Pumps are counted from 1, so -1 never matches and the search runs to its end. A result of 99
    // means that end was not called.
    int pumps = 0, cancelAfterPumps = -1, result = 99;
};

// The lambdas capture nothing and reach the log through ctx alone, so the log must outlive the
// search that uses the report.
SearchReport Reporting(Log *log) {
    SearchReport r{};
    // The bar width in pixels, from which the search derives its progress step.
    r.begin = [](void *, const char *, uint32_t) { return uint32_t(200); };
    r.hit = [](void *c, uint32_t record, const char *value, uint32_t) {
        auto *l = static_cast<Log *>(c);
        l->hits.push_back(record);
        l->values.push_back(value);
    };
    r.pump = [](void *c) {
        auto *l = static_cast<Log *>(c);
        if (++l->pumps == l->cancelAfterPumps)
            CancelSearch();
    };
    r.progress = [](void *c, uint32_t record, uint32_t) {
        static_cast<Log *>(c)->progress.push_back(record);
    };
    r.end = [](void *c, int result, uint32_t) { static_cast<Log *>(c)->result = result; };
    r.ctx = log;
    return r;
}

Log Search(DBHANDLE db, const char *text, uint16_t field, const char *threads, int cancelAt = -1) {
    // The thread count goes through the profile, so it has to be written before the search starts.
    EXPECT_TRUE(WriteProfileString("DATAPOP", "THREADS", threads));
    Log log;
    log.cancelAfterPumps = cancelAt;
    // SearchRecords puts the text into capitals in place, so it gets a writable copy and the
    // caller's literal can serve the next run.
    char buf[SEARCH_TEXT_MAX + 1];
    std::snprintf(buf, sizeof buf, "%s", text);
    SearchReport report = Reporting(&log);
    SearchRecords(db, buf, field, &report);
    // The next search replaces this list, so it is checked against the reported hits here, while
    // it still belongs to this run.
    const HITLIST &h = SearchHits();
    EXPECT_EQ(std::vector<uint32_t>(h.Records, h.Records + h.Count), log.hits) << text;
    return log;
}

void ExpectSame(DBHANDLE db, const char *text, uint16_t field, const std::string &what,
                int cancelAt = -1) {
    // Both runs cancel at the same pump count, so even a search cut short must stop with equal
    // hits.
    Log one = Search(db, text, field, "1", cancelAt);
    Log many = Search(db, text, field, "8", cancelAt);
    EXPECT_EQ(one.hits, many.hits) << what << " " << text;
    EXPECT_EQ(one.values, many.values) << what << " " << text;
    EXPECT_EQ(one.progress, many.progress) << what << " " << text;
    EXPECT_EQ(one.result, many.result) << what << " " << text;
}

class Threads : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    // Initialised from tmp_, which must stay declared before it.
    fs::path dir_ = tmp_.path();
    void SetUp() override { SetProfilePath((dir_ / "win.ini").string()); }
    void TearDown() override {
        // Path and block size outlive the fixture, so both are reset for the next test.
        SetProfilePath("");
        SetSearchBlockRecords(0);
    }
    // The dist driver whose mask matches file, opened on it; 0 when none opens it.
    DBHANDLE Open(const fs::path &file) {
        // Kept in a variable because the loop uses pointers to its elements.
        std::vector<DriverLibrary> drivers = ListDriverLibraries(DATAPOP_DIST_DIR);
        for (const DriverLibrary *d : DriversForFile(drivers, file.filename().string()))
            if (DBHANDLE db = OpenDatabase(d->path.c_str(), file.c_str()))
                return db;
        return 0;
    }
};

const char *const kTexts[] = {"m", "*e", "*ER", "#meier", "*", "1", "*\xC3\xBC"};

TEST_F(Threads, SamplesFindTheSameOnEveryThreadCount) {
    SetSearchBlockRecords(3);
    int searched = 0;
    for (const auto &entry : fs::directory_iterator(fs::path(DATAPOP_BINARY_DIR) / "samples")) {
        if (!entry.is_regular_file() || entry.path().extension() == ".NBX")
            continue;
        fs::path copy = dir_ / entry.path().filename();
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        // A second .SBD file finds the catalog already there; without skip_existing that copy
        // would throw.
        if (copy.extension() == ".SBD") // its catalog lies beside it
            fs::copy_file(entry.path().parent_path() / "ADRESSEN.SBC", dir_ / "ADRESSEN.SBC",
                          fs::copy_options::skip_existing);
        DBHANDLE db = Open(copy);
        if (!db)
            continue;
        for (uint16_t f = 0; f < GetDbInfo(db)->FieldCount; ++f)
            for (const char *t : kTexts)
                ExpectSame(db, t, f, copy.filename().string());
        // A file too short for two progress steps is searched to its end, and the runs must still
        // agree.
        ExpectSame(db, "*e", 1, copy.filename().string() + " cancelled", 2);
        CloseDatabase(db);
        ++searched;
    }
    // Files that no driver opens are passed over silently; this keeps the test from succeeding on
    // too few.
    EXPECT_GE(searched, 8);
}

// Names with quotes, commas, umlauts (CP437) and empty fields, 1,000,000 lines.
TEST_F(Threads, MillionRecordsFindTheSameOnEveryThreadCount) {
    // The b after \x8E is written \x62, since a plain b would be read as another hex digit of the
    // escape.
    static const char *const kNames[] = {"Meier",     "\"M\x81ller, Hans\"",
                                         "Obermeier", "",
                                         "Schmidt",   "Mayer",
                                         "\x8E\x62",  "meyer",
                                         "Weierstr",  "Zeiss"};
    std::string text = "NR,NAME,CITY\r\n";
    text.reserve(24u << 20);
    for (unsigned i = 0; i < 1000000; ++i) {
        // The i / 13 term shifts the cycle of ten names: row 13 gives 92 % 10 = 2, where i * 7
        // alone would give 1.
        text += std::to_string(i) + ',' + kNames[(i * 7 + i / 13) % 10] + ',';
        text += (i % 3) ? "K\x94ln\r\n" : "Bonn\r\n";
    }
    fs::path file = dir_ / "MILLION.TXT";
    datapop::test::WriteFile(file, text);
    DBHANDLE db = Open(file);
    ASSERT_NE(db, 0);
    // The line of field names counts as a record here, hence one more than the rows written.
    ASSERT_EQ(GetDbInfo(db)->RecordCount, 1000001);
    for (const char *t : {"me", "*EI", "#meier", "*\xC3\xB6"})
        ExpectSame(db, t, 1, "MILLION.TXT");
    // 4 * 1000001 / 200 gives a step of 20000 records, so the 40th pump comes after 800000, well
    // before the end.
    ExpectSame(db, "*o", 2, "MILLION.TXT cancelled", 40);
    CloseDatabase(db);
}

} // namespace
