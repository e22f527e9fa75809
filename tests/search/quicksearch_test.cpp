// Quick search's cache over the line test driver (which reads no ranges: the records are read
// on the caller's thread), and its highlight: which bytes of a shown value its words matched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "quicksearch.h"
#include "testfiles.h"

namespace {

constexpr uint16_t kReadsService = 0x7F00; // LINEDRV: SVC_GETFIELD calls since SVC_OPEN

// A file of the line driver: names, then records of two fields.
class Lines {
  public:
    explicit Lines(const std::string &settings = "") {
        std::ofstream(dir_.path() + "/win.ini") << "[DATAPOP]\n" << settings;
        setenv("DATAPOP_WININI", (dir_.path() + "/win.ini").c_str(), 1);
        std::string path = dir_.path() + "/people.txt";
        std::ofstream(path) << "NAME;CITY\nMeier;Bonn\nObermeier;K\u00f6ln\nSchmidt;Bonn\n";
        db_ = OpenDatabase(DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD", path.c_str());
    }
    ~Lines() {
        CloseDatabase(db_);
        unsetenv("DATAPOP_WININI");
    }
    DBHANDLE db() const { return db_; }
    long Reads() const { return long(CallDriver(db_, kReadsService)); }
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
