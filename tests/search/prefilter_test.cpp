// The search that lets the drivers pass over records by their bytes (SVC_SCANRANGE) against the
// search that reads every record: the same hits, values and end, over files whose values are
// not their bytes (case, characters that fold to ASCII letters, quotes, separators, line ends,
// code pages, dBase padding, dates).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "datapop/kernel.h"
#include "search.h"
#include "searchfound.h"
#include "testfiles.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::Found;

Found Search(DBHANDLE db, const std::string &text, uint16_t field, bool prefilter) {
    return datapop::test::SearchFound(db, text, field, prefilter);
}

class Prefilter : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    void SetUp() override {
        SetProfilePath((dir_ / "win.ini").string());
        WriteProfileString("DATAPOP", "THREADS", "4");
        SetSearchBlockRecords(3); // blocks of three records, read on four threads
    }
    void TearDown() override {
        SetEncodingOverride(nullptr);
        SetProfilePath("");
        SetSearchBlockRecords(0);
    }
    DBHANDLE Open(const char *driver, const fs::path &file) {
        return OpenDatabase((fs::path(DATAPOP_DIST_DIR) / driver).c_str(), file.c_str());
    }
    // Every text over every field: the same with the prefilter as without; at least `found`
    // of the searches find something (the fixture is searched, not empty).
    void ExpectSame(DBHANDLE db, const std::string &what, int found = 10,
                    const std::vector<std::string> &texts = kTexts) {
        ASSERT_NE(db, 0) << what;
        int finds = 0;
        for (uint16_t field = 0; field < GetDbInfo(db)->FieldCount; ++field)
            for (const std::string &text : texts) {
                Found without = Search(db, text, field, false);
                Found with = Search(db, text, field, true);
                EXPECT_EQ(without.hits, with.hits) << what << " field " << field << " " << text;
                EXPECT_EQ(without.values, with.values) << what << " " << text;
                EXPECT_EQ(without.result, with.result) << what << " " << text;
                finds += !without.hits.empty();
            }
        EXPECT_GE(finds, found) << what;
        CloseDatabase(db);
    }
    static const std::vector<std::string> kTexts, kBeyondAscii;
};

const std::vector<std::string> Prefilter::kTexts = {
    "*meier", "meier",   "MEI",    "*ei er",    "*strasse", "*stra\u00dfe", "*ss",
    "*s",     "*kelvin", "k",      "*istanbul", "i",        "*weiser",      "*fisch",
    "*fi",    "*ff",     "*;",     "*`",        "*mei\"er", "*\"",          "*meier, h",
    "*hans",  "*,",      "*er\nb", "*m\u00fc",  "*e",       "bonn",         "*2024",
    "*24",    "*.5",     "*T",     "#meier",    "1",        "*a",           "*n"};

// Texts beyond ASCII: scanned for their longest ASCII run ("ller" of "müller"), or not at all
// (Cyrillic, Greek, a single ASCII letter); in capitals, decomposed, with ß and dotless ı.
const std::vector<std::string> Prefilter::kBeyondAscii = {
    "*m\u00fcller",
    "*M\u00dcLLER",
    "*mu\u0308ller",
    "M\u00fcll",
    "*\u00fcller",
    "*m\u00fc\u00dfig",
    "*m\u00fcssig",
    "*k\u00f6ln",
    "*wei\u00dfer",
    "*mei\u00dfen",
    "*f\u00fcrth",
    "*\u00f6z",
    "*\u0438\u0432\u0430\u043d\u043e\u0432",
    "\u0401\u043b\u043a",
    "*\u0438\u043d\u0444\u043e\u0440\u043c\u0430\u0446\u0438\u044e",
    "*\u03c3\u03bf\u03c6\u03af\u03b1",
    "*dosyalar\u0131",
    "*\u0130stanbul",
    "*\u0131stanbul",
    "*y\u0131lmaz",
    "*a\u011f yap\u0131",
    "*stra\u00dfe",
    "*\u00e9t\u00e9",
    "*caf\u00e9"};

// Values beyond ASCII as users write them: either case, composed and decomposed, a character
// that folds into ASCII inside an accented word, Cyrillic, Greek and Turkish.
const char kBeyondLines[] =
    "NR,NAME,CITY\r\n"
    "1,M\u00fcller,K\u00f6ln\r\n"
    "2,M\u00dcLLER,K\u00d6LN\r\n"
    "3,Mu\u0308ller,Ko\u0308ln\r\n"
    "4,Keller,Koln\r\n"
    "5,M\u00fc\u00dfig,M\u00fc\u017f\u017fig\r\n"
    "6,\u0418\u0432\u0430\u043d\u043e\u0432,\u041c\u043e\u0441\u043a\u0432\u0430\r\n"
    "7,\u0418\u0412\u0410\u041d\u041e\u0412,x\r\n"
    "8,\u03a3\u03bf\u03c6\u03af\u03b1,\u0391\u03b8\u03ae\u03bd\u03b1\r\n"
    "9,Y\u0131lmaz,\u0130stanbul\r\n"
    "10,dosyalar\u0131,ISTANBUL\r\n"
    "11,Wei\u00dfer,Mei\u00dfen\r\n"
    "12,F\u00dcRTH,Caf\u00e9\r\n"
    "13,CAFE\u0301,\u00c9T\u00c9\r\n"
    "14,\u00d6zt\u00fcrk,x\r\n"
    "15,STRASSE,\u212a\u00f6ln\r\n";

// Values written by hand as users' files have them; the line's bytes are not the value where
// quotes are doubled or close early, a separator or line end sits in quotes, or a character
// folds to ASCII letters (ß, Kelvin sign, dotted I, long s, ligatures).
const char kLines[] = "NR,NAME,CITY\r\n"
                      "1,Meier,Bonn\r\n"
                      "2,\"MEIER, Hans\",K\u00f6ln\r\n"
                      "3,Obermeier,Bonn\r\n"
                      "4,\"Me\"\"ier\",x\r\n"
                      "5,Stra\u00dfe,Bonn\r\n"
                      "6,STRASSE,\u1e9e\r\n"
                      "7,\u212aelvin,x\r\n"
                      "8,\u0130stanbul,x\r\n"
                      "9,Wei\u017fer,x\r\n"
                      "10,\ufb01sch,\ufb00\r\n"
                      "11,M\u00fcller,x\r\n"
                      "12,\"Mei\"er,x\r\n"
                      "13,  meier,x\r\n"
                      "14,Mei\u0308er,\u037e\r\n"
                      "15,,\u1fef\r\n"
                      "16,Schmidt,Meierhof\r\n"
                      "17,\"Mei\r\ner\",Bonn\r\n"
                      "18,Mei er,\"a,b\"\r\n"
                      "19,2024,.5\r\n"
                      "20,Me\u0130er,x\r\n";

// The comma driver takes no quoted line end (a file with one is the CSV driver's).
std::string CommaLines() {
    std::string lines = kLines;
    size_t at = lines.find("17,");
    return lines.erase(at, lines.find("18,") - at);
}

TEST_F(Prefilter, CommaFileFindsTheSame) {
    fs::path utf8 = dir_ / "UTF8.TXT";
    datapop::test::WriteFile(utf8, CommaLines());
    ExpectSame(Open("DELI.DBD", utf8), "DELI UTF-8");
    // The same bytes read as a code page: every byte beyond ASCII a character of its own.
    ASSERT_TRUE(SetEncodingOverride("CP1252"));
    ExpectSame(Open("DELI.DBD", utf8), "DELI UTF-8 read as CP1252");
    // ß is 0xE1 in CP437, 0xDF in CP1252 and CP850.
    fs::path oem = dir_ / "OEM.TXT";
    datapop::test::WriteFile(oem, "NR,NAME\r\n1,Stra\xe1\x65\r\n2,STRASSE\r\n3,M\x81ller\r\n"
                                  "4,Stra\xdf\x65\r\n5,Meier\r\n6,Wei\xe1\x65r\r\n7,x\r\n");
    for (const char *cp : {"CP437", "CP850", "CP1252"}) {
        ASSERT_TRUE(SetEncodingOverride(cp));
        ExpectSame(Open("DELI.DBD", oem), std::string("DELI ") + cp, 4);
    }
}

TEST_F(Prefilter, CsvFileFindsTheSame) {
    fs::path file = dir_ / "people.csv";
    // The CSV reader keeps text after a closing quote ("Mei"er is Meier) and reads quoted line
    // ends as part of the value.
    datapop::test::WriteFile(file, kLines);
    ExpectSame(Open("CSVDRV.DBD", file), "CSVDRV");
    fs::path semi = dir_ / "semi.csv";
    datapop::test::WriteFile(semi, "NR;NAME\n1;\"Mei\"er\n2;\"Me;ier\"\n3;Me\"ier\n4;\"\"Meier\n"
                                   "5;\"Mei\"\"\"er\n6;Meier\n7;x\n");
    ExpectSame(Open("CSVDRV.DBD", semi), "CSVDRV ;", 4);
    fs::path utf16 = dir_ / "utf16.csv";
    std::string wide = "\xff\xfe";
    for (char c :
         std::string("NR,NAME\r\n1,Meier\r\n2,Stra\xdf\x65\r\n3,x\r\n4,y\r\n5,z\r\n6,m\r\n"))
        wide += std::string{c, '\0'};
    datapop::test::WriteFile(utf16, wide);
    ExpectSame(Open("CSVDRV.DBD", utf16), "CSVDRV UTF-16", 3);
}

TEST_F(Prefilter, DbaseTableFindsTheSame) {
    fs::path file = dir_ / "prefilter.dbf";
    fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/search/prefilter.dbf", file);
    ExpectSame(Open("DBFDRV.DBD", file), "DBFDRV");
    ASSERT_TRUE(SetEncodingOverride("CP437"));
    ExpectSame(Open("DBFDRV.DBD", file), "DBFDRV as CP437");
}

TEST_F(Prefilter, TextsBeyondAsciiFindTheSame) {
    fs::path utf8 = dir_ / "BEYOND.TXT", csv = dir_ / "beyond.csv";
    datapop::test::WriteFile(utf8, kBeyondLines);
    datapop::test::WriteFile(csv, kBeyondLines);
    ExpectSame(Open("DELI.DBD", utf8), "DELI UTF-8", 20, kBeyondAscii);
    ExpectSame(Open("CSVDRV.DBD", csv), "CSVDRV UTF-8", 20, kBeyondAscii);
    ASSERT_TRUE(SetEncodingOverride("CP1252"));
    ExpectSame(Open("DELI.DBD", utf8), "DELI UTF-8 read as CP1252", 1, kBeyondAscii);
    // ü 0x81, Ü 0x9A, ö 0x94, ß 0xE1 in CP437 and CP850; CP1252 reads them as other letters.
    fs::path oem = dir_ / "OEM.TXT";
    datapop::test::WriteFile(oem, "NR,NAME\r\n1,M\x81ller\r\n2,M\x9aLLER\r\n3,K\x94ln\r\n"
                                  "4,M\x81\xe1ig\r\n5,Keller\r\n6,M\x81ssig\r\n7,x\r\n");
    for (const char *cp : {"CP437", "CP850", "CP1252"}) {
        ASSERT_TRUE(SetEncodingOverride(cp));
        ExpectSame(Open("DELI.DBD", oem), std::string("DELI ") + cp,
                   std::string(cp) == "CP1252" ? 0 : 2, kBeyondAscii);
    }
    SetEncodingOverride(nullptr);
    for (const char *table : {"cyrillic.dbf", "turkish.dbf", "prefilter.dbf"}) {
        fs::path file = dir_ / table;
        fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/search" / table, file);
        ExpectSame(Open("DBFDRV.DBD", file), table, 2, kBeyondAscii);
    }
}

// The needles of texts beyond ASCII: the longest ASCII run, with the characters that fold into
// it; none where no two ASCII bytes stand together.
TEST_F(Prefilter, TextsBeyondAsciiAreScannedForTheirLongestAsciiRun) {
    fs::path utf8 = dir_ / "BEYOND.TXT", oem = dir_ / "OEM.TXT";
    datapop::test::WriteFile(utf8, kBeyondLines);
    datapop::test::WriteFile(oem, "NR,NAME\r\n1,M\x81ller\r\n");
    DBHANDLE u = Open("DELI.DBD", utf8);
    ASSERT_TRUE(SetEncodingOverride("CP437"));
    DBHANDLE o = Open("DELI.DBD", oem);
    ASSERT_NE(u, 0);
    ASSERT_NE(o, 0);
    using Needles = std::vector<std::string>;
    const struct {
        DBHANDLE db;
        const char *text;
        Needles needles;
    } cases[] = {
        {u, "*m\u00fcller", {"ller", "\ufb02", "\ufb04"}}, // the ligatures fl and ffl
        {u, "*MU\u0308LLER", {"ller", "\ufb02", "\ufb04"}},
        {u, "M\u00fcll", {"ll", "\ufb02", "\ufb04"}},
        {u, "*m\u00fc\u00dfig", {"ssig", "\u00df", "\u017f", "\u1e9e"}},
        {o, "*m\u00fc\u00dfig", {"ssig", "\xe1"}},
        {u, "*dosyalar\u0131", {"dosyalar", "\u017f"}}, // long s
        {u, "*\u0438\u0432\u0430\u043d\u043e\u0432", {}},
        {u, "*\u00fcx\u00f6", {}},
        {u, "#m\u00fcller", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchNeedles(c.text, GetDbInfo(c.db)->Encoding), c.needles) << c.text;
    CloseDatabase(u);
    CloseDatabase(o);
}

// The scan passes over the records it can: the comparison above would hold as well if every
// driver declined it.
TEST_F(Prefilter, DriversPassOverRecordsWithoutTheText) {
    fs::path text = dir_ / "UTF8.TXT", csv = dir_ / "people.csv";
    datapop::test::WriteFile(text, CommaLines());
    datapop::test::WriteFile(csv, kLines);
    fs::path dbf = dir_ / "prefilter.dbf";
    fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/search/prefilter.dbf", dbf);
    const unsigned char meier[] = "meier";
    const SVCNEEDLE needle{meier, 5, 1};
    struct Case {
        const char *driver;
        fs::path file;
        uint16_t field;
        std::vector<unsigned char> passed; // 1 where the record is passed over
    } cases[] = {
        // The names line is record 0 of the comma file; "Mei"er reads Mei; 16 holds Meierhof
        // in another field; the last record of a range is always read.
        {"DELI.DBD", text, 1, {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
        // "Mei"er: the quote between two letters may vanish; 14's decomposed ï is no i.
        {"CSVDRV.DBD", csv, 1, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0}},
        // Only the NAME bytes are looked at; records have one length, so the last is decided
        // too.
        {"DBFDRV.DBD", dbf, 0, {0, 0, 1, 1, 1, 0, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        DBHANDLE db = Open(c.driver, c.file);
        ASSERT_NE(db, 0) << c.driver;
        uint32_t n = uint32_t(GetDbInfo(db)->RecordCount);
        std::vector<char> slots(size_t(n) * 200);
        std::vector<unsigned char> answers(n);
        RangeReader reader(GetDbInfo(db));
        ASSERT_TRUE(reader.Scan(c.field, 0, n, slots.data(), 200, 40, answers.data(), &needle, 1))
            << c.driver;
        std::vector<unsigned char> passed(n);
        for (uint32_t i = 0; i < n; ++i)
            passed[i] = answers[i] == RangeReader::kRangePassed;
        EXPECT_EQ(passed, c.passed) << c.driver;
        // A needle holding a byte the driver changes in values is not scanned for.
        const unsigned char quoted[] = "mei\"er";
        const SVCNEEDLE q{quoted, 6, 1};
        EXPECT_FALSE(reader.Scan(c.field, 0, n, slots.data(), 200, 40, answers.data(), &q, 1) &&
                     std::string(c.driver) != "DBFDRV.DBD")
            << c.driver;
        CloseDatabase(db);
    }
}

// Every character beyond ASCII whose fold holds ASCII is a needle of its own where it folds to
// a letter of the text; one missing from the list loses hits without a word.
TEST(FoldsIntoAscii, ListsEveryCodePoint) {
    std::u32string list(FoldsIntoAscii()), found;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        utf8proc_uint8_t u[4];
        auto n = utf8proc_encode_char(utf8proc_int32_t(cp), u);
        std::string folded = FoldText(std::string_view(reinterpret_cast<char *>(u), size_t(n)));
        for (char c : folded)
            if (static_cast<unsigned char>(c) < 0x80) {
                found += cp;
                break;
            }
    }
    EXPECT_EQ(found, list);
}

} // namespace
