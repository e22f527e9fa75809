// datapop find: the quick search over every field, as scripts use it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;

class Find : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
    // Exit status and stdout; stderr into err.
    int Run(const std::string &args, std::string *out, std::string *err = nullptr) {
        std::string cmd = std::string(DATAPOP_DIST_DIR) +
                          "/datapop --drivers " DATAPOP_DIST_DIR " " + args + " >" +
                          (dir / "out").string() + " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        *out = ReadFile(dir / "out");
        if (err)
            *err = ReadFile(dir / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The record numbers of the hits, in the order given, separated by blanks.
    std::string Records(const std::string &file, const std::string &words) {
        std::string out;
        if (Run("find " + file + " " + words + " --records --format tsv", &out) != 0)
            return "(none)";
        std::istringstream lines(out);
        std::string line, numbers;
        std::getline(lines, line); // the names
        while (std::getline(lines, line))
            numbers += (numbers.empty() ? "" : " ") + line.substr(0, line.find('\t'));
        return numbers;
    }
};

// Records 1 to 11; record 7 holds its u and the diaeresis as two characters.
const char kPeople[] = "NAME,CITY,NOTE\n"
                       "Meierhof Gisela,Hamburg,\n"
                       "Hans Meier,M\u00fcnchen,\n"
                       "Karl Meier,Bonn,\n"
                       "Fritz Obermeier,K\u00f6ln,\n"
                       "J\u00fcrgen M\u00fcller,Berlin,\n"
                       "J\u00dcRGEN MULLER,Bern,\n"
                       "Jurgen Mu\u0308ller,Wien,\n"
                       "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432,"
                       "\u041c\u043e\u0441\u043a\u0432\u0430,\u0401\u043b\u043a\u0430\n"
                       "\u03a3\u03bf\u03c6\u03af\u03b1,\u0391\u03b8\u03ae\u03bd\u03b1,"
                       "\u039f\u03b4\u03cc\u03c2 \u0395\u03c1\u03bc\u03bf\u03cd\n"
                       "Ali Y\u0131lmaz,\u0130stanbul,kal\u0131p\n"
                       "ALI YILMAZ,ISTANBUL,KALIP\n";

TEST_F(Find, WordsMatchAnywhereRankedByWhereTheyMatch) {
    std::string file = (dir / "people.csv").string();
    std::ofstream(file, std::ios::binary) << kPeople;
    struct Case {
        const char *words, *records;
    } cases[] = {
        // A field's beginning, then a word's, then inside a word; then record order.
        {"mei", "1 2 3 4"},
        {"meier bo", "3"},
        {"BONN meier", "3"},
        {"hans MEIER", "2"},
        // Without accents typed, letters with and without them match; with one typed, only
        // those with it (decomposed or not).
        {"muller", "5 6 7"},
        {"m\u00fcller", "5 7"},
        {"j\u00fcrgen", "5 6"},
        {"munchen", "2"},
        {"M\u00dcNCHEN", "2"},
        // Cyrillic and Greek fold their case; \u0451 is \u0435 with a diaeresis, the Greek
        // tonos a mark, a final sigma a sigma.
        {"\u043c\u043e\u0441\u043a\u0432\u0430 \u043f\u0435\u0442\u0440\u043e\u0432", "8"},
        {"\u0435\u043b\u043a\u0430", "8"},
        {"\u0451\u043b\u043a\u0430", "8"},
        {"\u03b1\u03b8\u03b7\u03bd\u03b1", "9"},
        {"\u0391\u0398\u0397\u039d\u0391", "9"},
        {"\u03b1\u03b8\u03ae\u03bd\u03b1", "9"},
        {"\u03bf\u03b4\u03bf\u03c3 \u03b5\u03c1\u03bc\u03bf\u03c5", "9"},
        // Turkish: dotless and dotted i are i typed plain; typed as they are, only themselves.
        {"istanbul", "10 11"},
        {"\u0130stanbul", "10"},
        {"kalip", "10 11"},
        {"kal\u0131p", "10"},
        {"y\u0131lmaz ali", "10"},
        {"nowhere", "(none)"},
        {"meier nowhere", "(none)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Records(file, std::string("'") + c.words + "'"), c.records) << c.words;
    // At the same place a whole word ranks above the beginning of a longer one.
    std::string names = (dir / "names.csv").string();
    std::ofstream(names, std::ios::binary) << "NAME,CITY\nMeierhof,Bonn\nMeier,Bonn\nMeiers,Bonn\n";
    EXPECT_EQ(Records(names, "meier"), "2 1 3");
    EXPECT_EQ(Records(names, "mei"), "1 2 3");
}

TEST_F(Find, NothingFoundSaysSoAndFails) {
    std::string file = (dir / "people.csv").string(), out, err;
    std::ofstream(file, std::ios::binary) << kPeople;
    EXPECT_EQ(Run("find " + file + " zebra stripes", &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "datapop: no record holds \"zebra stripes\"\n");
    EXPECT_EQ(Run("find " + file, &out, &err), 2);
    EXPECT_EQ(Run("find " + file + " x --format xml", &out, &err), 2);
    EXPECT_EQ(Run("find " + file + " 'hans meier' --format json", &out, &err), 0);
    EXPECT_EQ(out,
              "[\n  {\"NAME\": \"Hans Meier\", \"CITY\": \"M\u00fcnchen\", \"NOTE\": \"\"}\n]\n");
}

// The field search over tables python3-dbf wrote in CP1251 and CP1254
// (tests/data/search/README.md): each value compared whole, beyond its 40th byte, and shown in
// capitals; "#" before a Cyrillic letter compares as a prefix.
TEST_F(Find, FieldSearchComparesLongValuesWholeInAnyScript) {
    const std::string data = DATAPOP_SOURCE_DIR "/tests/data/search/";
    struct Case {
        const char *table, *args, *out;
    } cases[] = {
        {"cyrillic.dbf",
         "--field NOTE '*\u0438\u043d\u0444\u043e\u0440\u043c\u0430\u0446\u0438\u044e'",
         "0\t\u042d\u0422\u0410 \u041a\u041d\u0418\u0413\u0410 \u0421\u041e\u0414\u0415\u0420"
         "\u0416\u0418\u0422 \u041f\u041e\u041b\u0415\u0417\u041d\u0423\u042e \u0418\u041d"
         "\u0424\u041e\u0420\u041c\u0410\u0426\u0418\u042e \u041e \u0414\u0420\u0415\u0412"
         "\u041d\u0418\u0425 \u0420\u0423\u041a\u041e\u041f\u0418\u0421\u042f\u0425\n"},
        {"cyrillic.dbf", "--field NOTE '*\u0432\u0435\u043a\u0430'", // the last word of 64
         "1\t\u041a\u0410\u0422\u0410\u041b\u041e\u0413 \u0411\u0418\u0411\u041b\u0418\u041e"
         "\u0422\u0415\u041a\u0418: \u0420\u0415\u0414\u041a\u0418\u0415 \u0418\u0417\u0414"
         "\u0410\u041d\u0418\u042f \u0418 \u0420\u0423\u041a\u041e\u041f\u0418\u0421\u0418 "
         "\u0414\u0415\u0412\u042f\u0422\u041d\u0410\u0414\u0426\u0410\u0422\u041e\u0413\u041e "
         "\u0412\u0415\u041a\u0410\n"},
        // Not every value beginning with an \u0418 (the code of no Latin letters).
        {"cyrillic.dbf", "'#\u0418\u0432'", "0\t\u0418\u0432\u0430\u043d\u043e\u0432\n"},
        {"cyrillic.dbf", "'#\u0401'", "2\t\u0401\u043b\u043a\u0438\u043d\n"},
        {"turkish.dbf", "--field NOTE '*dosyalar\u0131'",
         "0\tYEDEKLEME KILAVUZU: KULLANICI AYARLARI VE DOSYALARI\n"},
        // A table in a Turkish code page has Turkish capitals: i becomes \u0130, \u0131 I.
        {"turkish.dbf", "--field NOTE '*\u0130stanbul ofisi'",
         "1\tS\u0130STEM Y\u00d6NET\u0130C\u0130S\u0130 \u0130\u00c7\u0130N A\u011e "
         "YAPILANDIRMA NOTLARI, \u0130STANBUL OF\u0130S\u0130\n"},
        {"turkish.dbf", "\u00f6z", "2\t\u00d6ZT\u00dcRK\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(Run("search " + data + c.table + " " + c.args, &out), 0) << c.args;
        EXPECT_EQ(out, c.out) << c.args;
    }
}

// Many chunks of records on several threads rank as on one: best first, then record order
// (the comma driver takes the first line for a record).
TEST_F(Find, ThreadsFindWhatOneFinds) {
    std::string text = "NR,NAME,CITY\r\n";
    for (int i = 0; i < 40000; ++i) {
        std::string name = "Person " + std::to_string(i);
        if (i == 5 || i == 39999)
            name = "Xzebra";
        else if (i == 20000)
            name = "the Zebra";
        else if (i == 30000)
            name = "Zebra crossing";
        text += std::to_string(i) + "," + name + (i % 3 ? ",Bonn" : ",K\x94ln") + "\r\n";
    }
    std::string file = (dir / "MANY.TXT").string();
    std::ofstream(file, std::ios::binary) << text;
    for (const char *threads : {"1", "4"}) {
        std::ofstream(dir / "win.ini") << "[DATAPOP]\nTHREADS=" << threads << "\n";
        EXPECT_EQ(Records(file, "zebra"), "30002 20002 7 40001") << threads;
        EXPECT_EQ(Records(file, "zebra koln"), "30002 40001") << threads;
    }
}

} // namespace
