// Record search over the line test driver: the three comparisons, the hit list, progress
// steps, cancel, and SoundCode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "search.h"
#include "text.h"

namespace {

constexpr uint16_t kReadsService = 0x7F00; // LINEDRV: SVC_GETFIELD calls since SVC_OPEN

const char *DriverPath() {
    return DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD";
}

// A database file of the line driver: field names, then one line per record.
class Database {
  public:
    explicit Database(const std::vector<std::string> &records, const std::string &header = "NAME") {
        char tmpl[] = "/tmp/searchXXXXXX";
        int fd = mkstemp(tmpl);
        path_ = tmpl;
        std::string text = header + "\n";
        for (const auto &r : records)
            text += r + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        db_ = OpenDatabase(DriverPath(), path_.c_str());
        opened_ = long(CallDriver(db_, kReadsService)); // the encoding's look at the data
    }
    ~Database() {
        CloseDatabase(db_);
        unlink(path_.c_str());
    }
    DBHANDLE handle() const { return db_; }
    // Reads since the database was opened.
    long reads() const { return long(CallDriver(db_, kReadsService)) - opened_; }

  private:
    std::string path_;
    long opened_ = 0;
    DBHANDLE db_ = 0;
};

// Records every report.
struct Recorder {
    std::string begunWith;
    int begins = 0, ends = 0, pumps = 0, progresses = 0;
    int endResult = 99;
    uint32_t endHits = 0;
    uint32_t width = 0;
    int cancelAfterPumps = -1; // CancelSearch() from the pump, as the Cancel button would
    std::vector<std::string> values;
    std::vector<uint32_t> hitCounts;
    std::vector<uint32_t> progressRecords;

    SearchReport report() {
        SearchReport r{};
        r.begin = [](void *c, const char *text, uint32_t) {
            auto *self = static_cast<Recorder *>(c);
            self->begunWith = text;
            ++self->begins;
            return self->width;
        };
        r.hit = [](void *c, uint32_t, const char *value, uint32_t count) {
            auto *self = static_cast<Recorder *>(c);
            self->values.push_back(value);
            self->hitCounts.push_back(count);
        };
        r.pump = [](void *c) {
            auto *self = static_cast<Recorder *>(c);
            if (++self->pumps == self->cancelAfterPumps)
                CancelSearch();
        };
        r.progress = [](void *c, uint32_t record, uint32_t) {
            auto *self = static_cast<Recorder *>(c);
            ++self->progresses;
            self->progressRecords.push_back(record);
        };
        r.end = [](void *c, int result, uint32_t hits) {
            auto *self = static_cast<Recorder *>(c);
            ++self->ends;
            self->endResult = result;
            self->endHits = hits;
        };
        r.ctx = this;
        return r;
    }
};

std::vector<uint32_t> Hits() {
    const HITLIST &h = SearchHits();
    return std::vector<uint32_t>(h.Records, h.Records + h.Count);
}

struct HitsCase {
    const char *text;
    std::vector<uint32_t> hits;
};

// Each text searched in field 0 of db finds its hits.
void ExpectHits(const Database &db, const std::vector<HitsCase> &cases) {
    for (const auto &c : cases) {
        char text[SEARCH_TEXT_MAX + 1];
        std::snprintf(text, sizeof text, "%s", c.text);
        SearchRecords(db.handle(), text, 0);
        EXPECT_EQ(Hits(), c.hits) << c.text;
    }
}

const std::vector<std::string> kPeople = {"Meier", "Obermeier", "Schmidt", "Meierhof",    "Maier",
                                          "Mayer", "Meyer",     "Mueller", "meyer-lansky"};

struct ModeCase {
    const char *text;
    const char *upper; // the search text after the search
    std::vector<uint32_t> hits;
    std::vector<std::string> shown;
};

class SearchModes : public testing::TestWithParam<ModeCase> {};

TEST_P(SearchModes, FindsAndShowsValues) {
    const ModeCase &c = GetParam();
    Database db(kPeople);
    ASSERT_NE(db.handle(), 0);
    char text[SEARCH_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%s", c.text);
    Recorder rec;
    SearchReport report = rec.report();
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), c.hits.empty() ? 0 : 1);
    EXPECT_STREQ(text, c.upper);
    EXPECT_EQ(rec.begunWith, c.upper);
    EXPECT_EQ(Hits(), c.hits);
    EXPECT_EQ(rec.values, c.shown);
    EXPECT_EQ(rec.endHits, c.hits.size());
    EXPECT_EQ(SearchHits().Current, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchModes,
    testing::Values(
        ModeCase{"meier", "MEIER", {0, 3}, {"MEIER", "MEIERHOF"}},
        ModeCase{"*meier", "*MEIER", {0, 1, 3}, {"MEIER", "OBERMEIER", "MEIERHOF"}},
        // first letter M, code of the rest 896 (single digit 6); the value is shown as it is
        ModeCase{"#Meyer", "#MEYER", {0, 4, 5, 6}, {"Meier", "Maier", "Mayer", "Meyer"}},
        ModeCase{"*", "*", {}, {}}, ModeCase{"mey", "MEY", {6, 8}, {"MEYER", "MEYER-LANSKY"}},
        ModeCase{"*-l", "*-L", {8}, {"MEYER-LANSKY"}}, ModeCase{"xyz", "XYZ", {}, {}}));

// Values are compared whole, however many bytes their letters take, and shown in capitals of
// every script; "#" before a letter the phonetic code does not know compares as a prefix.
TEST(Search, WholeValuesAreComparedAndShownInCapitals) {
    Database db({
        std::string(39, 'A') + "BC",
        "Эта книга содержит полезную информацию о древних рукописях",
        "Yedekleme kılavuzu: kullanıcı ayarları ve dosyaları",
        "Βίβλος Γενέσεως",
        "Βιβλιοθήκη",
        "Βαρβάρα",
    });
    ExpectHits(db,
               {
                   {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabc", {0}}, // beyond the 40th character
                   {"*bc", {0}},
                   {"*информацию", {1}}, // from the 57th byte on
                   {"*рукописях", {1}},
                   {"*dosyaları", {2}},
                   {"#Βίβλος", {3}}, // not every value beginning with a beta
                   {"#βιβλ", {4}},
                   {"#Β", {3, 4, 5}},
               });
    Recorder rec;
    SearchReport report = rec.report();
    char cyrillic[] = "*информацию";
    EXPECT_EQ(SearchRecords(db.handle(), cyrillic, 0, &report), 1);
    EXPECT_STREQ(cyrillic, "*ИНФОРМАЦИЮ");
    char turkish[] = "*kılavuzu";
    EXPECT_EQ(SearchRecords(db.handle(), turkish, 0, &report), 1);
    EXPECT_STREQ(turkish, "*KILAVUZU"); // the dotless ı's capital is the shorter I
    char greek[] = "#Βίβλος";
    EXPECT_EQ(SearchRecords(db.handle(), greek, 0, &report), 1);
    EXPECT_EQ(rec.values, (std::vector<std::string>{
                              "ЭТА КНИГА СОДЕРЖИТ ПОЛЕЗНУЮ ИНФОРМАЦИЮ О ДРЕВНИХ РУКОПИСЯХ",
                              "YEDEKLEME KILAVUZU: KULLANICI AYARLARI VE DOSYALARI",
                              "Βίβλος Γενέσεως", // "#" shows values as they are stored
                          }));
}

// Capitals by the Turkish rule (a database in a Turkish code page) take a byte more for each
// i: within the buffer, a character that no longer fits is cut with the rest.
TEST(Search, TurkishCapitalsStayWithinTheBuffer) {
    struct Case {
        const char *text;
        size_t size;
        bool turkish;
        const char *upper;
    } cases[] = {
        {"istanbul k\u0131l\u0131\u00e7", 64, true, "\u0130STANBUL KILI\u00c7"},
        {"istanbul k\u0131l\u0131\u00e7", 64, false, "ISTANBUL KILI\u00c7"},
        {"iiii", 8, true, "\u0130\u0130\u0130"}, // a fourth \u0130 and the zero take 9
        {"i\u0307x", 8, true, "\u0130\u0307X"},  // the mark stays with its letter
        {"ABC", 8, true, "ABC"},
    };
    for (const Case &c : cases) {
        char buf[64] = "";
        std::snprintf(buf, sizeof buf, "%s", c.text);
        UpperInPlace(buf, c.size, c.turkish);
        EXPECT_STREQ(buf, c.upper) << c.text << " in " << c.size;
    }
}

// Values in UTF-8 (the file is read as UTF-8 by its look): compared case-folded and
// NFC-normalised, as utf8proc folds them; accents are letters of their own.
TEST(Search, UnicodeValuesAreComparedFoldedAndNormalised) {
    Database db({"Müller", "MÜLLER", "Mu\u0308ller", "Muller", "Dvořák", "DVOŘÁK", "Yılmaz",
                 "YILMAZ", "Straße", "STRASSE", "ΩΜΈΓΑ", "Жанна", "Şahin"});
    ExpectHits(db, {
                       {"müller", {0, 1, 2}}, // any case, and the decomposed ü of some macOS tools
                       {"MÜL", {0, 1, 2}},    //
                       {"Mu", {3}},           // u is not ü
                       {"dvorak", {}},        // nor r ř
                       {"dvořák", {4, 5}},    //
                       {"*ŘÁK", {4, 5}},      //
                       {"yılmaz", {6}},       // dotless ı folds to itself, I to i:
                       {"yilmaz", {7}},       // the fold knows no Turkish
                       {"strasse", {8, 9}},   // ß folds to ss
                       {"*aß", {8, 9}},       //
                       {"ωμέγα", {10}},       // Greek
                       {"*АНН", {11}},        // Cyrillic
                       {"şa", {12}},          //
                       {"#Müller", {0, 1, 2, 3}}, // the phonetic code over Latin-1: ü is not coded
                   });
    // The list shows values in capitals; ß has no one-letter capital.
    Recorder rec;
    SearchReport report = rec.report();
    char text[] = "straße";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 1);
    EXPECT_STREQ(text, "STRAßE");
    EXPECT_EQ(rec.values, (std::vector<std::string>{"STRAßE", "STRASSE"}));
    char umlaut[] = "öz";
    SearchRecords(db.handle(), umlaut, 0);
    EXPECT_STREQ(umlaut, "ÖZ");
}

TEST(Search, UnreadableValuesAreSkippedAndNotCountedForProgress) {
    // 12 records, 4 of them unreadable: with the step of 4 the bar moves after the 4th and
    // the 8th readable record (records 5 and 11).
    Database db({"ma", "!", "mb", "!", "mc", "md", "!", "me", "mf", "mg", "!", "mh"});
    Recorder rec;
    SearchReport report = rec.report();
    char text[] = "m";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 1);
    EXPECT_EQ(Hits(), (std::vector<uint32_t>{0, 2, 4, 5, 7, 8, 9, 11}));
    EXPECT_EQ(rec.pumps, 2);
    EXPECT_EQ(rec.progressRecords, (std::vector<uint32_t>{5, 11}));
}

TEST(Search, HitListStartsWithEightAndGrowsByEight) {
    std::vector<std::string> nine(9, "Meier");
    struct Case {
        size_t hits;
        uint32_t capacity;
    } cases[] = {{7, 8}, {8, 16}, {9, 16}, {17, 24}};
    for (const Case &c : cases) {
        Database db(std::vector<std::string>(c.hits, "Meier"));
        char text[] = "meier";
        Recorder rec;
        SearchReport report = rec.report();
        EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 1);
        EXPECT_EQ(SearchHits().Count, c.hits);
        EXPECT_EQ(SearchHits().Capacity, c.capacity) << c.hits << " hits";
        EXPECT_EQ(rec.hitCounts.back(), c.hits);
    }
}

TEST(Search, HitCountIsNotLimitedTo16Bits) {
    Database db(std::vector<std::string>(70000, "x"));
    char text[] = "X";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0), 1);
    ASSERT_EQ(SearchHits().Count, 70000u);
    EXPECT_EQ(SearchHits().Records[69999], 69999u);
}

TEST(Search, NoRecordsOpensAndClosesTheWindowAndReadsNothing) {
    Database db({});
    ASSERT_NE(db.handle(), 0);
    Recorder rec;
    SearchReport report = rec.report();
    char text[] = "a";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 0);
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.ends, 1);
    EXPECT_EQ(rec.endResult, 0);
    EXPECT_EQ(db.reads(), 0);
    EXPECT_EQ(SearchHits().Count, 0u);
    EXPECT_NE(SearchHits().Records, nullptr);
}

TEST(Search, CancelEndsAtTheNextRecordAndKeepsTheHits) {
    // Bar of 10 pixels over 40 records: a step of 16 records. Cancel arrives with the first
    // step's message, so records 0 to 15 are read and the hits among them stay.
    std::vector<std::string> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(i % 3 == 0 ? "hit" : "miss");
    Database db(records);
    Recorder rec;
    rec.width = 10;
    rec.cancelAfterPumps = 1;
    SearchReport report = rec.report();
    char text[] = "hit";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 1);
    EXPECT_EQ(db.reads(), 16);
    EXPECT_EQ(Hits(), (std::vector<uint32_t>{0, 3, 6, 9, 12, 15}));
    EXPECT_EQ(rec.values.size(), 6u);
    EXPECT_EQ(rec.endHits, 6u);

    // The next search starts with the flag cleared.
    rec = Recorder{};
    report = rec.report();
    char again[] = "hit";
    EXPECT_EQ(SearchRecords(db.handle(), again, 0, &report), 1);
    EXPECT_EQ(SearchHits().Count, 14u);
}

TEST(Search, CancelQueryOfTheReport) {
    Database db({"a", "a", "a"});
    SearchReport report{};
    int asked = 0;
    report.cancelled = [](void *c) { return ++*static_cast<int *>(c) > 2; };
    report.ctx = &asked;
    char text[] = "a";
    EXPECT_EQ(SearchRecords(db.handle(), text, 0, &report), 1);
    EXPECT_EQ(SearchHits().Count, 2u);
}

TEST(Search, SearchesTheGivenField) {
    Database db({"Meier;Bonn", "Bonner;Koeln"}, "NAME;CITY");
    char text[] = "bonn";
    EXPECT_EQ(SearchRecords(db.handle(), text, 1), 1);
    EXPECT_EQ(Hits(), std::vector<uint32_t>{0});
}

TEST(SearchProgress, StepAndBar) {
    EXPECT_EQ(SearchProgressStep(1000, 100), 40u);
    EXPECT_EQ(SearchProgressStep(10, 100), 4u); // 40 / 100 is 0
    EXPECT_EQ(SearchProgressStep(1000, 0), 4u); // no bar
    EXPECT_EQ(SearchProgressStep(2000000000, 1), 4294967295u);
    EXPECT_EQ(SearchBarX(0, 200, 1000), 1u);
    EXPECT_EQ(SearchBarX(999, 200, 1000), 200u);
    EXPECT_EQ(SearchBarX(20000000, 300, 40000000), 151u); // no 32-bit overflow
}

TEST(SoundCode, Table) {
    struct {
        const char *text;
        unsigned code;
    } cases[] = {
        {"Schmidt", 683}, // c m d: 0x200 + 2*64 + 5*8 + 3
        {"Mayr", 896},    // r, then two 0 digits
        {"Lee", 512},     // nothing coded
        {"", 0x200},
        {"M", 0x200},
        {"Meyer", 896},
        {"Maier", 896},
        {"Pfeffer", 0x200 + 1 * 64 + 6 * 8},     // f (e) f f: a skipped e keeps the previous digit
        {"Abbas", 0x200 + 1 * 64 + 2 * 8},       // repeated b coded once
        {"A-b c", 0x200 + 1 * 64 + 2 * 8},       // characters below "A" skipped
        {"Xá", 0x200 + 2 * 64},                  // á (0xE1 in Latin-1) counts as S
        {"Xäk", 0x200 + 3 * 64 + 2 * 8},         // ä (0xE4) without bits 0x20 and 0x80 is D
        {"Xbcdlmr", 0x200 + 1 * 64 + 2 * 8 + 3}, // three digits, then stop
    };
    for (const auto &c : cases)
        EXPECT_EQ(SoundCode(c.text), c.code) << c.text;
}

} // namespace
