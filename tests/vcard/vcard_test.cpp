// The vCard driver against files python3-vobject wrote, and hand-written cards in the styles
// of a phone's 2.1 export and a mail program's 4.0 export (tests/data/vcard/README.md).
#include "drvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#define XXH_INLINE_ALL
#include <xxhash.h>

using drvtest::DistDriver;
using drvtest::Driver;
using drvtest::ReadFile;
using drvtest::TempDir;
using drvtest::WriteFile;

namespace {

const std::string kData = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/vcard/";

// The driver's records as field name -> value maps, empty values left out.
std::vector<std::map<std::string, std::string>> Records(const Driver &d) {
    uint16_t fields = (uint16_t)d(SVC_FIELDCOUNT);
    std::vector<std::string> names(fields);
    for (uint16_t f = 0; f < fields; f++)
        EXPECT_TRUE(d.Get(SVC_GETNAME, f, 0, names[f], SVC_NAME_COUNT));
    std::vector<std::map<std::string, std::string>> out((size_t)d(SVC_RECORDCOUNT));
    for (size_t r = 0; r < out.size(); r++)
        for (uint16_t f = 0; f < fields; f++) {
            std::string v;
            EXPECT_TRUE(d.Get(SVC_GETFIELD, f, (int32_t)r, v));
            if (!v.empty())
                out[r][names[f]] = v;
        }
    return out;
}

std::string LastError(const Driver &d) {
    std::string v;
    d.Get(SVC_LASTERROR, 0, 0, v);
    return v;
}

// A file stamped this very moment could change again unseen: the driver keeps no table of it.
void MakeOld(const std::string &path, long sec = 1700000000, long nsec = 5) {
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

class Vcf : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tables the driver keeps go to a cache folder of the test's own.
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ASSERT_TRUE(drv.Load(DistDriver("VCFDRV"))) << drv.error();
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    std::vector<std::map<std::string, std::string>> Open(const std::string &path) {
        EXPECT_EQ(drv.Open(path), 1) << path << ": " << LastError(drv);
        EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
        EXPECT_EQ(drv(SVC_FLAGS) & SVCF_RECNO, SVCF_RECNO);
        return Records(drv);
    }
    Driver drv;
    TempDir dir;
};

using Card = std::map<std::string, std::string>;

// Latin-1 text as UTF-16LE with a byte-order mark.
std::string Utf16le(const std::string &latin1) {
    std::string out = "\xFF\xFE";
    for (char c : latin1)
        out += std::string{c, '\0'};
    return out;
}

TEST_F(Vcf, ReadsWhatVobjectWrote) {
    auto r = Open(kData + "vobject.vcf");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (Card{{"FN", "Hans Meier"},
                          {"FAMILY", "Meier"},
                          {"GIVEN", "Hans"},
                          {"ORG", "Meier & Söhne GmbH"},
                          {"DEPARTMENT", "Vertrieb"},
                          {"TITLE", "Geschäftsführer"},
                          // the first ADR (vobject writes them sorted: the work one first)
                          {"STREET", "Domstraße 1"},
                          {"CITY", "Köln"},
                          {"ZIP", "50667"},
                          {"COUNTRY", "Deutschland"},
                          {"WORK.STREET", "Domstraße 1"},
                          {"WORK.CITY", "Köln"},
                          {"WORK.ZIP", "50667"},
                          {"WORK.COUNTRY", "Deutschland"},
                          {"HOME.STREET", "Am Weiher 3"},
                          {"HOME.CITY", "Brühl"},
                          {"HOME.ZIP", "50321"},
                          {"EMAIL1", "hans@meier.example"},
                          {"EMAIL2", "hans.privat@example.org"},
                          {"WORK.EMAIL", "hans@meier.example"},
                          {"HOME.EMAIL", "hans.privat@example.org"},
                          {"TEL1", "+49 221 12345"},
                          {"TEL2", "+49 170 555"},
                          {"TEL3", "+49 221 12346"},
                          {"WORK.TEL", "+49 221 12345"},
                          {"CELL", "+49 170 555"},
                          {"FAX", "+49 221 12346"},
                          {"NOTE", "Kunde seit 1998, Rabatt; bitte\nvorher anrufen"},
                          {"BDAY", "1961-04-23"}}));
    // A folded line with escaped commas; a grouped property counts as any other.
    EXPECT_EQ(r[1]["HOME.STREET"],
              "Lange Straße mit einem sehr langen Namen, Hinterhaus, dritter Stock links");
    EXPECT_EQ(r[1]["STREET"], r[1]["HOME.STREET"]);
    EXPECT_EQ(r[1]["EMAIL2"], "juergen@item.example");
    EXPECT_EQ(r[1]["HOME.TEL"], "0221 987654");
    EXPECT_EQ(r[2]["EMAIL3"], "ana@c.example");
    EXPECT_EQ(r[2]["FN"], "Ana Yılmaz");
    // As many numbered fields as the card that has the most.
    std::string name;
    uint16_t fields = (uint16_t)drv(SVC_FIELDCOUNT);
    std::vector<std::string> names;
    for (uint16_t f = 0; f < fields; f++) {
        drv.Get(SVC_GETNAME, f, 0, name, SVC_NAME_COUNT);
        names.push_back(name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "EMAIL3"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "EMAIL4"), 0);
    // Every field can be named in a macro: no name is the start of another, none has a blank.
    for (const std::string &a : names) {
        EXPECT_EQ(a.find(' '), std::string::npos) << a;
        for (const std::string &b : names)
            EXPECT_TRUE(a == b || b.compare(0, a.size(), a) != 0) << a << " begins " << b;
    }
}

TEST_F(Vcf, ReadsAPhonesVersion21) {
    auto r = Open(kData + "phone21.vcf");
    ASSERT_EQ(r.size(), 2u);
    // Quoted-printable in UTF-8 and in ISO-8859-1, a soft line break, bare types, the photo
    // skipped with its folded lines and the blank line that ends it.
    EXPECT_EQ(r[0],
              (Card{{"FN", "Dr. Jürgen Meier"},
                    {"FAMILY", "Meier"},
                    {"GIVEN", "Jürgen"},
                    {"PREFIX", "Dr."},
                    {"STREET", "Hauptstraße 5"},
                    {"CITY", "Köln"},
                    {"ZIP", "50667"},
                    {"HOME.STREET", "Hauptstraße 5"},
                    {"HOME.CITY", "Köln"},
                    {"HOME.ZIP", "50667"},
                    {"TEL1", "+491701234567"},
                    {"TEL2", "0221-555"},
                    {"CELL", "+491701234567"},
                    {"HOME.TEL", "0221-555"},
                    {"EMAIL1", "juergen@meier.example"},
                    {"NOTE", "Erste Zeile\nzweite Zeile, die sehr lang ist und umbrochen wird"}}));
    // No FN and an empty N: the organisation names the card; the agent's card adds nothing.
    EXPECT_EQ(r[1], (Card{{"FN", "Stadtwerke Bonn"},
                          {"ORG", "Stadtwerke Bonn"},
                          {"TEL1", "0228 711"},
                          {"WORK.TEL", "0228 711"}}));
}

TEST_F(Vcf, ReadsAVersion40Export) {
    auto r = Open(kData + "mail40.vcf");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["PREFIX"], "Frau");
    EXPECT_EQ(r[0]["HOME.EMAIL"], "erika@example.de"); // TYPE="home,internet"
    EXPECT_EQ(r[0]["WORK.TEL"], "+49-30-1234");        // a tel: URI
    EXPECT_EQ(r[0]["WORK.EXTENDED"], "Haus B");
    EXPECT_EQ(r[0]["WORK.STREET"], "Heidestraße 17");
    EXPECT_EQ(r[0]["BDAY"], "1964-08-12");
}

TEST_F(Vcf, EdgesOfTheFile) {
    struct Case {
        const char *what;
        std::string text;
        size_t records;
        const char *fn; // of the last record
    };
    const Case cases[] = {
        {"LF line ends, lower-case names, a byte-order mark",
         "\xEF\xBB\xBF"
         "begin:vcard\nversion:3.0\nfn:Eva Meier\nend:vcard\n",
         1, "Eva Meier"},
        {"the last card cut off", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B", 2,
         "B"},
        {"a tab folds too", "BEGIN:VCARD\r\nFN:Ma\r\n\tx\r\nEND:VCARD\r\n", 1, "Max"},
        {"Windows-1252 without a CHARSET", "BEGIN:VCARD\r\nFN:M\xfcller\r\nEND:VCARD\r\n", 1,
         "Müller"},
        {"an unknown charset is taken for Windows-1252",
         "BEGIN:VCARD\r\nFN;CHARSET=X-NONE:G\xf6rz\r\nEND:VCARD\r\n", 1, "Görz"},
        {"a stray = and a line without a colon",
         "BEGIN:VCARD\r\nNOTE\r\nFN;ENCODING=QUOTED-PRINTABLE:a=zb=4\r\nEND:VCARD\r\n", 1,
         "a=zb=4"},
        {"UTF-16LE with its byte-order mark", Utf16le("BEGIN:VCARD\nFN:\xfc\n"), 1, "ü"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "edge.vcf";
        WriteFile(path, c.text);
        auto r = Open(path);
        ASSERT_EQ(r.size(), c.records);
        EXPECT_EQ(r.back()["FN"], c.fn);
    }
}

// A file of several MB is parsed in parts side by side: the records keep the file's order
// across the parts, and a card of a later part widens the numbered fields. Opened again, its
// kept table (read in parts too) answers the same.
TEST_F(Vcf, LargeFileInPartsKeepsOrder) {
    std::string text;
    const int cards = 20000;
    for (int i = 0; i < cards; i++) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kunde " + std::to_string(i) +
                "\r\nNOTE:Notiz mit Umlaut \xc3\xa4\\, und Komma\r\n";
        for (int e = 0; e < (i == cards - 2 ? 4 : 1); e++)
            text += "EMAIL:k" + std::to_string(i) + "." + std::to_string(e) + "@example.de\r\n";
        text += "END:VCARD\r\n";
    }
    ASSERT_GT(text.size(), 2u << 20);
    WriteFile(dir / "many.vcf", text);
    MakeOld(dir / "many.vcf");
    std::vector<ino_t> keptFirst;
    for (const char *opening : {"parsed", "from its kept table"}) {
        SCOPED_TRACE(opening);
        ASSERT_EQ(drv.Open(dir / "many.vcf"), 1) << LastError(drv);
        ASSERT_EQ(drv(SVC_RECORDCOUNT), cards);
        std::map<std::string, uint16_t> field;
        for (uint16_t f = 0; f < (uint16_t)drv(SVC_FIELDCOUNT); f++) {
            std::string name;
            drv.Get(SVC_GETNAME, f, 0, name, SVC_NAME_COUNT);
            field[name] = f;
        }
        ASSERT_TRUE(field.count("EMAIL4"));
        std::string v;
        for (int i = 0; i < cards; i += 997) {
            ASSERT_TRUE(drv.Get(SVC_GETFIELD, field["FN"], i, v));
            EXPECT_EQ(v, "Kunde " + std::to_string(i));
            ASSERT_TRUE(drv.Get(SVC_GETFIELD, field["NOTE"], i, v));
            EXPECT_EQ(v, "Notiz mit Umlaut ä, und Komma");
        }
        ASSERT_TRUE(drv.Get(SVC_GETFIELD, field["EMAIL4"], cards - 2, v));
        EXPECT_EQ(v, "k19998.3@example.de");
        ASSERT_TRUE(drv.Get(SVC_GETFIELD, field["EMAIL1"], cards - 1, v));
        EXPECT_EQ(v, "k19999.0@example.de");
        EXPECT_FALSE(drv.Get(SVC_GETFIELD, field["FN"], cards, v));
        drv(SVC_CLOSE);
        if (keptFirst.empty())
            for (const auto &e : std::filesystem::directory_iterator(dir / "cache/datapop")) {
                struct stat st;
                ASSERT_EQ(stat(e.path().c_str(), &st), 0);
                keptFirst.push_back(st.st_ino);
            }
    }
    // Large enough to be read in parts, and read: not made anew (a new one is renamed over it).
    std::vector<ino_t> kept;
    for (const auto &e : std::filesystem::directory_iterator(dir / "cache/datapop")) {
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_GT(st.st_size, 1 << 20);
        kept.push_back(st.st_ino);
    }
    EXPECT_EQ(kept, keptFirst);
}

// The tables kept in the cache folder.
class KeptTable : public Vcf {
  protected:
    const std::string folder = dir / "cache/datapop";
    const std::string file = dir / "book.vcf";
    static std::string Cards(const std::string &a, const std::string &b) {
        return "BEGIN:VCARD\r\nFN:" + a + "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:" + b +
               "\r\nEMAIL:x@example.de\r\nEND:VCARD\r\n";
    }
    std::vector<std::string> Kept() const {
        std::vector<std::string> out;
        if (std::filesystem::exists(folder))
            for (const auto &e : std::filesystem::directory_iterator(folder))
                out.push_back(e.path());
        return out;
    }
    struct Change {
        const char *what;
        std::function<void()> change;
        const char *fns; // the names the changed file holds
    };
    // The file of Anna and Bernd changed in the ways its stamp must show.
    std::vector<Change> Changes() {
        return {
            {"a card added",
             [&] {
                 WriteFile(file,
                           Cards("Anna", "Bernd") + "BEGIN:VCARD\r\nFN:Carla\r\nEND:VCARD\r\n");
                 MakeOld(file);
             },
             "Anna;Bernd;Carla;"},
            {"written with the same size",
             [&] {
                 WriteFile(file, Cards("Xena", "Yusuf"));
                 MakeOld(file, 1700000000, 6);
             },
             "Xena;Yusuf;"},
            {"cut short",
             [&] {
                 std::filesystem::resize_file(file, 30);
                 MakeOld(file);
             },
             "Anna;"},
            {"replaced by another file with the same size and time",
             [&] {
                 WriteFile(dir / "new.vcf", Cards("Xena", "Yusuf"));
                 MakeOld(dir / "new.vcf");
                 std::filesystem::rename(dir / "new.vcf", file);
             },
             "Xena;Yusuf;"},
        };
    }
    std::string Fns(const std::string &path) {
        std::string out;
        for (auto &r : Open(path))
            out += r["FN"] + ";";
        drv(SVC_CLOSE); // the table is written by then
        return out;
    }
};

TEST_F(KeptTable, UsedWhileTheFileMatchesIt) {
    WriteFile(file, Cards("Anna", "Bernd"));
    MakeOld(file);
    EXPECT_EQ(Fns(file), "Anna;Bernd;");
    ASSERT_EQ(Kept().size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(Kept()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Other bytes behind the same stamp: the kept table answers, not the cards.
    WriteFile(file, Cards("Xena", "Yusuf"));
    MakeOld(file);
    EXPECT_EQ(Fns(file), "Anna;Bernd;");
    EXPECT_EQ(Open(file)[1]["EMAIL1"], "x@example.de");
    drv(SVC_CLOSE);
    // A file written just now is read, and its table not kept until it has settled.
    std::filesystem::remove(Kept()[0]);
    WriteFile(file, Cards("Carla", "Dora"));
    EXPECT_EQ(Fns(file), "Carla;Dora;");
    EXPECT_TRUE(Kept().empty());
}

TEST_F(KeptTable, MadeAnewWhenTheFileIsNoLongerTheOneItWasMadeOf) {
    for (const Change &c : Changes()) {
        SCOPED_TRACE(c.what);
        WriteFile(file, Cards("Anna", "Bernd"));
        MakeOld(file);
        ASSERT_EQ(Fns(file), "Anna;Bernd;");
        c.change();
        EXPECT_EQ(Fns(file), c.fns);
        EXPECT_EQ(Fns(file), c.fns); // from the table made for the changed file
        EXPECT_EQ(Kept().size(), 1u);
    }
}

// At each popup the host asks the driver to refresh: a changed file is read again (answer 2),
// an unchanged one is not (answer 1).
TEST_F(KeptTable, RefreshReadsAChangedFileAgainAndNoOther) {
    auto fns = [&] {
        std::string out;
        for (auto &r : Records(drv))
            out += r["FN"] + ";";
        return out;
    };
    for (const Change &c : Changes()) {
        SCOPED_TRACE(c.what);
        WriteFile(file, Cards("Anna", "Bernd"));
        MakeOld(file);
        ASSERT_EQ(drv.Open(file), 1) << LastError(drv);
        // Other bytes behind the same stamp: not read (the records stay those of the opening).
        WriteFile(file, Cards("Hugo", "Irene"));
        MakeOld(file);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
        EXPECT_EQ(fns(), "Anna;Bernd;");
        WriteFile(file, Cards("Anna", "Bernd"));
        MakeOld(file);
        c.change();
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
        EXPECT_EQ(fns(), c.fns);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        drv(SVC_CLOSE);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 0); // nothing open
    }

    // A file stamped as it was read (here: in the future) may change keeping its stamp: read
    // again. One gone: no records and the reason, until it is back.
    WriteFile(file, Cards("Anna", "Bernd"));
    MakeOld(file, 4000000000);
    ASSERT_EQ(drv.Open(file), 1) << LastError(drv);
    WriteFile(file, Cards("Xena", "Yusuf"));
    MakeOld(file, 4000000000);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
    EXPECT_EQ(fns(), "Xena;Yusuf;");
    std::filesystem::remove(file);
    EXPECT_EQ(drvtest::RefreshFailure(drv), "cannot read the file");
    WriteFile(file, Cards("Anna", "Bernd"));
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
    EXPECT_EQ(fns(), "Anna;Bernd;");
    std::string why;
    EXPECT_FALSE(drv.Get(SVC_READERROR, 0, 0, why)); // read again: nothing to report
    drv(SVC_CLOSE);
}

TEST_F(KeptTable, RefusedWhenDamagedOrForeign) {
    WriteFile(dir / "other.vcf", Cards("Otto", "Paula"));
    MakeOld(dir / "other.vcf");
    ASSERT_EQ(Fns(dir / "other.vcf"), "Otto;Paula;");
    const std::string foreign = ReadFile(Kept()[0]);
    std::filesystem::remove(Kept()[0]);
    WriteFile(file, Cards("Anna", "Bernd"));
    MakeOld(file);
    ASSERT_EQ(Fns(file), "Anna;Bernd;");
    const std::string name = Kept()[0], good = ReadFile(name);
    // Its check value made right again, as someone who writes a table on purpose could.
    auto checked = [](std::string t) {
        uint64_t v = XXH3_64bits_withSeed(t.data() + 64, t.size() - 64, XXH3_64bits(t.data(), 56));
        for (int i = 0; i < 8; i++)
            t[56 + i] = (char)(v >> (8 * i));
        return t;
    };
    // The first record at 76 (after the header and three starts): its value count, then FN's
    // field and length.
    std::string longer = good, moreValues = good;
    longer[81] = (char)0xF0;
    moreValues[76] = 9;
    struct Case {
        const char *what;
        std::string table;
    } cases[] = {
        {"a byte of a value changed",
         [&] {
             std::string t = good;
             t[t.size() - 3] ^= 1;
             return t;
         }()},
        {"cut short", good.substr(0, good.size() - 5)},
        {"only its header", good.substr(0, 64)},
        {"empty", ""},
        {"another file's table", foreign},
        {"a value running past its record", checked(longer)},
        {"more values than its record holds", checked(moreValues)},
        {"another version", checked([&] {
             std::string t = good;
             t[4] = 2;
             return t;
         }())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(name, c.table);
        EXPECT_EQ(Fns(file), "Anna;Bernd;");
        EXPECT_EQ(ReadFile(name), good); // made anew
    }
}

TEST_F(Vcf, RefusesWhatIsNoVcard) {
    WriteFile(dir / "list.vcf", "Name,Ort\nMeier,Köln\n");
    EXPECT_EQ(drv.Open(dir / "list.vcf"), 0);
    EXPECT_NE(LastError(drv).find("not a vCard file"), std::string::npos) << LastError(drv);
    EXPECT_EQ(drv.Open(dir / "missing.vcf"), 0);
    EXPECT_EQ(LastError(drv), "cannot read the file");
}

TEST_F(Vcf, ClosedKeepsCountsAndReadsNothing) {
    ASSERT_EQ(drv.Open(kData + "vobject.vcf"), 1);
    EXPECT_EQ(drv(SVC_CLOSE), 0);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 3);
    std::string v;
    EXPECT_FALSE(drv.Get(SVC_GETFIELD, 0, 0, v));
}

const std::string kBooks = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/abook/";

class AddressBook : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(drv.Load(DistDriver("MAILBOOK"))) << drv.error(); }
    Driver drv;
    TempDir dir;
};

// The two contacts of the Thunderbird fixture.
void ExpectThunderbirdContacts(const Driver &drv, const std::string &book) {
    ASSERT_EQ(drv.Open(book), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
    auto r = Records(drv);
    ASSERT_EQ(r.size(), 2u); // in the order they were added
    // From the kept vCard.
    EXPECT_EQ(r[0], (Card{{"FN", "Hans Meier"},
                          {"FAMILY", "Meier"},
                          {"GIVEN", "Hans"},
                          {"EMAIL1", "hans@meier.example"},
                          {"STREET", "Domstraße 1"},
                          {"CITY", "Köln"},
                          {"ZIP", "50667"},
                          {"WORK.STREET", "Domstraße 1"},
                          {"WORK.CITY", "Köln"},
                          {"WORK.ZIP", "50667"},
                          {"TEL1", "+49 170 555"},
                          {"CELL", "+49 170 555"}}));
    // From the named properties of an older contact.
    EXPECT_EQ(r[1], (Card{{"FN", "Jürgen Müller"},
                          {"FAMILY", "Müller"},
                          {"GIVEN", "Jürgen"},
                          {"ORG", "Meier & Söhne"},
                          {"STREET", "Am Weiher 3"},
                          {"CITY", "Brühl"},
                          {"ZIP", "50321"},
                          {"HOME.STREET", "Am Weiher 3"},
                          {"HOME.CITY", "Brühl"},
                          {"HOME.ZIP", "50321"},
                          {"EMAIL1", "j.mueller@example.com"},
                          {"EMAIL2", "jm@example.org"},
                          {"TEL1", "0221 12345"},
                          {"WORK.TEL", "0221 12345"},
                          {"BDAY", "1970-01-31"}}));
}

TEST_F(AddressBook, ThunderbirdContactsOneRecordEach) {
    // The book as the fixture has it (a property of the first contact added after the second
    // contact: rows of one card apart), and with each card's rows together, as the program
    // mostly writes them (read in one pass without grouping).
    std::string together = dir / "together.sqlite";
    std::filesystem::copy_file(kBooks + "abook.sqlite", together);
    ASSERT_EQ(
        datapop::test::RunCommand("sqlite3 " + together +
                                  " \"DELETE FROM properties WHERE name = 'PopularityIndex'\"")
            .status,
        0);
    for (const std::string &book : {kBooks + "abook.sqlite", together}) {
        SCOPED_TRACE(book);
        ExpectThunderbirdContacts(drv, book);
    }
}

TEST_F(AddressBook, EvolutionContactsWithoutLists) {
    ASSERT_EQ(drv.Open(kBooks + "contacts.db"), 1) << LastError(drv);
    auto r = Records(drv);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["FN"], "Eva Schmidt");
    EXPECT_EQ(r[0]["WORK.EMAIL"], "eva@schmidt.example");
    EXPECT_EQ(r[0]["HOME.TEL"], "0228 4711");
    EXPECT_EQ(r[0]["HOME.REGION"], "NRW");
    EXPECT_EQ(r[1]["ORG"], "Stadtwerke Bonn");
}

// A contact the mail program adds while the book is open is seen at the next refresh; the
// book is not read again while nothing was committed, and always when a new file took the
// old one's place.
TEST_F(AddressBook, RefreshSeesWhatTheMailProgramCommitted) {
    struct Case {
        const char *book, *add;
    };
    const Case cases[] = {
        {"abook.sqlite", "INSERT INTO properties VALUES ('c3', 'DisplayName', 'Eva Neu'),"
                         " ('c3', 'LastName', 'Neu')"},
        {"contacts.db", "INSERT INTO folder_id (uid, vcard) VALUES ('n1', 'BEGIN:VCARD\r\n"
                        "VERSION:3.0\r\nFN:Eva Neu\r\nN:Neu;Eva;;;\r\nEND:VCARD\r\n')"},
    };
    auto sql = [&](const std::string &file, const std::string &statement) {
        return datapop::test::RunCommand("sqlite3 " + file + " \"" + statement + "\"").status;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.book);
        std::string file = dir / c.book;
        std::filesystem::copy_file(kBooks + c.book, file,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(drv.Open(file), 1) << LastError(drv);
        size_t before = Records(drv).size();
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
        // Nothing held between popups: another program may write at once.
        ASSERT_EQ(sql(file, std::string("PRAGMA busy_timeout = 0; ") + c.add), 0);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
        auto r = Records(drv);
        ASSERT_EQ(r.size(), before + 1);
        EXPECT_EQ(r.back()["FN"], "Eva Neu");
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        // The mail program in the middle of a change (its write lock held): the book as it
        // was, within a second; a change it never commits is not seen.
        std::string stop = dir / "stop";
        WriteFile(dir / "hold.py", "import os, sqlite3, sys, time\n"
                                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                   "c.execute('BEGIN EXCLUSIVE')\n"
                                   "c.execute('CREATE TABLE held (x)')\n"
                                   "print('held', flush=True)\n"
                                   "while not os.path.exists(sys.argv[2]) and os.getppid() != 1:\n"
                                   "    time.sleep(0.02)\n");
        FILE *holder = popen(
            ("python3 '" + (dir / "hold.py") + "' '" + file + "' '" + stop + "'").c_str(), "r");
        char line[16] = "";
        ASSERT_TRUE(fgets(line, sizeof line, holder)); // once the lock is taken
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        EXPECT_EQ(Records(drv).size(), before + 1);
        WriteFile(stop, "");
        pclose(holder);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        std::filesystem::copy_file(kBooks + c.book, dir / "copy",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(dir / "copy", file);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
        EXPECT_EQ(Records(drv).size(), before);
        drv(SVC_CLOSE);
    }
}

TEST_F(AddressBook, RefusesOtherFilesSayingWhy) {
    struct Case {
        std::string path;
        const char *why;
    };
    WriteFile(dir / "text.db", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    const Case cases[] = {
        {std::string(DATAPOP_SOURCE_DIR) + "/tests/data/conformance/SQLITEDRV/ADRESSEN.SQLITE",
         "not an address book"},
        {dir / "text.db", "not an SQLite database file"},
        {dir / "missing.sqlite", "cannot read the file"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drv.Open(c.path), 0) << c.path;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos) << LastError(drv);
    }
}

} // namespace
