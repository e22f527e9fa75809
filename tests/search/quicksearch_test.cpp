// Quick search's cache over the line test driver (which reads no ranges: the records are read
// on one thread of the search's own, in turns with the caller's reads), and its highlight: which
// bytes of a shown value its words matched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "quicksearch.h"
#include "testfiles.h"

namespace {

constexpr uint16_t kReadsService = 0x7F00; // LINEDRV: SVC_GETFIELD calls since SVC_OPEN
constexpr uint16_t kHoldService = 0x7F01;  // a read of record Index waits (-1: none)
constexpr uint16_t kHeldService = 0x7F02;  // 1 while one waits

// A file of the line driver: names, then records of two fields (`more` of them after the
// three, the last in Bonn).
class Lines {
  public:
    explicit Lines(const std::string &settings = "", int more = 0) {
        std::ofstream(dir_.path() + "/win.ini") << "[DATAPOP]\n" << settings;
        setenv("DATAPOP_WININI", (dir_.path() + "/win.ini").c_str(), 1);
        std::string path = dir_.path() + "/people.txt";
        std::ofstream out(path);
        out << "NAME;CITY\nMeier;Bonn\nObermeier;K\u00f6ln\nSchmidt;Bonn\n";
        for (int i = 1; i <= more; ++i)
            out << "Name" << i << ";" << (i == more ? "Bonn" : "Stadt") << "\n";
        out.close();
        db_ = OpenDatabase(DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD", path.c_str());
    }
    ~Lines() {
        CloseDatabase(db_);
        unsetenv("DATAPOP_WININI");
    }
    DBHANDLE db() const { return db_; }
    long Reads() const { return long(CallDriver(db_, kReadsService)); }
    // Past the drivers' turn: the search's thread holds it while its read waits.
    void HoldAt(int32_t record) const {
        GetDbInfo(db_)->ServiceEntry(kHoldService, 0, record, nullptr, 0);
    }
    bool Held() const { return GetDbInfo(db_)->ServiceEntry(kHeldService, 0, 0, nullptr, 0); }
    std::string Find(const char *text) const {
        std::string records;
        for (const QuickHit &h : QuickSearchAll(db_, text))
            records += std::to_string(h.Record) + " ";
        return records;
    }

  private:
    datapop::test::TempDir dir_;
    DBHANDLE db_ = 0;
};

// The first search reads every field once; later ones read nothing; the cache holds the text and
// goes with the database.
TEST(QuickCache, KeepsTheTextUntilTheDatabaseCloses) {
    DBHANDLE db;
    {
        Lines lines;
        db = lines.db();
        ASSERT_NE(db, 0);
        long before = lines.Reads();
        EXPECT_EQ(lines.Find("bonn"), "0 2 ");
        EXPECT_EQ(lines.Reads() - before, 6); // 3 records of 2 fields
        EXPECT_EQ(lines.Find("meier k\u00f6ln"), "1 ");
        EXPECT_EQ(lines.Reads() - before, 6);
        QuickCacheUsage use = QuickCacheUse(db);
        EXPECT_EQ(use.Records, 3u);
        EXPECT_EQ(use.TextBytes, std::string("MeierBonnObermeierK\u00f6lnSchmidtBonn").size());
        EXPECT_GT(use.CacheBytes, use.TextBytes);
    }
    QuickCacheUsage gone = QuickCacheUse(db);
    EXPECT_EQ(gone.Records + gone.TextBytes + gone.CacheBytes, 0u);
}

// With no room (QUICKCACHE=0) each search reads the records again and finds the same.
TEST(QuickCache, WithoutRoomEverySearchReadsTheRecords) {
    Lines lines("QUICKCACHE=0\n");
    long before = lines.Reads();
    EXPECT_EQ(lines.Find("bonn"), "0 2 ");
    EXPECT_EQ(lines.Find("bonn"), "0 2 ");
    EXPECT_EQ(lines.Reads() - before, 12);
    EXPECT_EQ(QuickCacheUse(lines.db()).Records, 0u);
}

std::string Records(const std::vector<QuickHit> &hits) {
    std::string records;
    for (const QuickHit &h : hits)
        records += std::to_string(h.Record) + " ";
    return records;
}

// The first search returns while the driver still reads (a read held), with no hits yet; the
// hits come when the read goes on. A search that did its reads on the caller's thread would
// return only once the held read gave up (10 seconds) and be over.
TEST(QuickCache, ReadsOnAThreadOfItsOwn) {
    Lines lines;
    lines.HoldAt(1);
    QuickSearchStart(lines.db(), "bonn");
    std::vector<QuickHit> hits;
    bool over = false;
    while (!lines.Held() && !(over = QuickSearchHits(&hits)))
        std::this_thread::yield();
    EXPECT_FALSE(over);
    EXPECT_TRUE(hits.empty());
    lines.HoldAt(-1);
    QuickSearchWait();
    EXPECT_TRUE(QuickSearchHits(&hits));
    EXPECT_EQ(Records(hits), "0 2 ");
}

// A search stopped half way (a refresh, the window put away) is run again to its end by the
// wait before Enter types its best hit, not taken as all: the stop lands in the first of three
// chunks, the last record is in the third.
TEST(QuickCache, AWaitRunsAStoppedSearchToItsEnd) {
    Lines lines("", 20000);
    lines.HoldAt(1);
    QuickSearchStart(lines.db(), "bonn");
    while (!lines.Held())
        std::this_thread::yield();
    std::thread release([&] { lines.HoldAt(-1); }); // the stop waits for the held read
    QuickSearchStop();
    release.join();
    std::vector<QuickHit> hits;
    EXPECT_FALSE(QuickSearchHits(&hits)); // not over: not all were searched
    QuickSearchWait();
    EXPECT_TRUE(QuickSearchHits(&hits));
    EXPECT_EQ(Records(hits), "0 2 20002 ");
}

// The window takes the best few hits of three chunks and the count of all: ranked first
// (Name1 is a whole word, Name10... begin with the text), then by record number.
TEST(QuickCache, TheBestHitsAndTheCountOfAll) {
    Lines lines("", 20000);          // Name1 ... Name20000 in records 3 ... 20002
    QuickSearchAll(lines.db(), "x"); // the cache
    struct Case {
        const char *text;
        size_t most;
        const char *records;
        size_t total;
    } cases[] = {
        {"name1", 3, "3 12 13 ", 11111},
        {"name1", 0, "", 11111},
        {"bonn", 2, "0 2 ", 3},
        {"bonn", 5, "0 2 20002 ", 3},
    };
    for (const Case &c : cases) {
        QuickSearchStart(lines.db(), c.text);
        QuickSearchWait();
        std::vector<QuickHit> hits;
        size_t total = 0;
        EXPECT_TRUE(QuickSearchHits(&hits, c.most, &total));
        EXPECT_EQ(Records(hits), c.records) << c.text << " " << c.most;
        EXPECT_EQ(total, c.total) << c.text;
    }
}

// A thread that holds the drivers' turn over many calls lets one that waits for it in at its
// next GiveWay, and takes it back after.
TEST(DriverTurns, AWaitingThreadGetsInBetweenAHoldersRecords) {
    std::atomic<bool> in{false}, sawIt{false}, holding{false};
    std::thread holder([&] {
        DriverTurn turn;
        holding = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!in && std::chrono::steady_clock::now() < until)
            DriverTurn::GiveWay();
        sawIt = bool(in);
        DriverTurn nested; // the holder has it again
    });
    while (!holding)
        std::this_thread::yield();
    {
        DriverTurn mine;
        in = true;
    }
    holder.join();
    EXPECT_TRUE(sawIt);
}

// The value with each matched span in brackets.
std::string Marked(const std::string &value, const std::string &words) {
    std::string out;
    size_t at = 0;
    for (auto [b, e] : QuickMatchSpans(value, words)) {
        out += value.substr(at, b - at) + "[" + value.substr(b, e - b) + "]";
        at = e;
    }
    return out + value.substr(at);
}

TEST(QuickSpans, CoverTheCharactersAsStored) {
    struct Case {
        const char *value, *words, *marked;
    } cases[] = {
        {"Hans Meier", "mei", "Hans [Mei]er"},
        {"Meier Meierhof", "meier", "[Meier] [Meier]hof"},
        {"M\u00fcller", "mull", "[M\u00fcll]er"},
        {"Mu\u0308ller", "m\u00fc", "[Mu\u0308]ller"},          // the mark goes with its letter
        {"M\u00fcller", "m\u00fcller muller", "[M\u00fcller]"}, // overlapping spans merge
        {"Stra\u00dfe 12", "strasse", "[Stra\u00dfe] 12"},      // one character folds to two
        {"\u0130stanbul", "ist", "[\u0130st]anbul"},
        {"KAL\u0131P", "kalip", "[KAL\u0131P]"},
        {"Bonn", "k\u00f6ln", "Bonn"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Marked(c.value, c.words), c.marked) << c.value << " / " << c.words;
}

} // namespace
