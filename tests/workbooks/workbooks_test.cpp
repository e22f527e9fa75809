// The spreadsheet drivers against workbooks python3-openpyxl, LibreOffice and gnumeric wrote, and
// one made byte by byte for what neither writes (tests/data/workbooks/README.md).
#include "drvtest.h"
#include "expected.h"

#include <gtest/gtest.h>

using drvtest::DistDriver;
using drvtest::Driver;
using drvtest::TempDir;
using drvtest::WriteFile;

namespace {

const std::string kData = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/workbooks/";

using Table = std::vector<std::vector<std::string>>;

std::string LastError(const Driver &d) {
    std::string v;
    d.Get(SVC_LASTERROR, 0, 0, v);
    return v;
}

// The names (row 0, unnamed fields as "?") and every record's values.
Table Read(const Driver &d) {
    Table t(1);
    uint16_t fields = (uint16_t)d(SVC_FIELDCOUNT);
    for (uint16_t f = 0; f < fields; f++) {
        std::string name;
        t[0].push_back(d.Get(SVC_GETNAME, f, 0, name, SVC_NAME_COUNT) ? name : "?");
    }
    for (int32_t r = 0; r < (int32_t)d(SVC_RECORDCOUNT); r++) {
        t.emplace_back();
        for (uint16_t f = 0; f < fields; f++) {
            std::string v;
            EXPECT_TRUE(d.Get(SVC_GETFIELD, f, r, v)) << "record " << r << " field " << f;
            t.back().push_back(v);
        }
    }
    return t;
}

class Sheets : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(drv.Load(DistDriver("SHEETDRV"))) << drv.error(); }
    Table Open(const std::string &file, const std::string &sheet = "") {
        std::string setting = "TABLE=" + sheet;
        drv(SVC_OPTION, 0, 0, setting.data());
        EXPECT_EQ(drv.Open(kData + file), 1) << file << ": " << LastError(drv);
        EXPECT_EQ(drv(SVC_CODEPAGE), codePage);
        return Read(drv);
    }
    // The second sheet by its name in any case, the sheets as the database dialog lists them
    // in the workbook's order, and a name no sheet has refused.
    void ChoosesTheSheet(const char *file) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Open(file, "LIEFERANTEN"),
                  (Table{{"Firma", "PLZ"}, {"Stadtwerke Bonn", "53111"}}));
        std::vector<std::string> sheets;
        std::string name;
        for (int32_t i = 0; drv.Get(SVC_TABLENAME, 0, i, name, SVC_NAME_COUNT); i++)
            sheets.push_back(name);
        EXPECT_EQ(sheets, (std::vector<std::string>{"Kunden", "Lieferanten"}));
        std::string setting = "SHEET=Fehlt";
        EXPECT_EQ(drv(SVC_OPTION, 0, 0, setting.data()), 1);
        EXPECT_EQ(drv.Open(kData + file), 0);
        EXPECT_NE(LastError(drv).find("no sheet named Fehlt"), std::string::npos) << LastError(drv);
        EXPECT_FALSE(drv.Get(SVC_TABLENAME, 0, 0, name, SVC_NAME_COUNT))
            << "a list after a failure";
    }
    // At each popup the host asks for a refresh: the workbook is read again when its stamp
    // moved, the same sheet; not while the stamp stays.
    void RefreshKeepsTheSheet(const char *first, const char *other) {
        const Table second = {{"Firma", "PLZ"}, {"Stadtwerke Bonn", "53111"}};
        std::string file = dir / "book";
        auto place = [&](const std::string &bytes) {
            WriteFile(file, bytes);
            timespec t[2] = {{1700000000, 5}, {1700000000, 5}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), t, 0), 0);
        };
        std::string book = drvtest::ReadFile(kData + first);
        place(book);
        std::string setting = "TABLE=lieferanten";
        drv(SVC_OPTION, 0, 0, setting.data());
        ASSERT_EQ(drv.Open(file), 1) << LastError(drv);
        // Bytes no spreadsheet has behind the same stamp: not read, the records stay.
        place(std::string(book.size(), 'x'));
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
        EXPECT_EQ(Read(drv), second);
        // Another workbook in its place: read, and the sheet chosen still the one shown.
        place(drvtest::ReadFile(kData + other));
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
        EXPECT_EQ(Read(drv), second);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
        std::filesystem::remove(file);
        EXPECT_EQ(drvtest::RefreshFailure(drv), "cannot read the file");
        drv(SVC_CLOSE);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 0);
    }
    int32_t codePage = 65001; // declared by the files opened
    Driver drv;
    TempDir dir;
};

// The workbook every writer below wrote, as LibreOffice shows it.
const Table kShown = {
    {"Name", "Ort", "Betrag", "Anteil", "Geboren", "Termin", "Aktiv", "Menge", "Notiz"},
    {"Hans Meier", "Köln", "1,234.50", "12.5%", "23.04.1961", "2024-03-01 14:30", "TRUE",
     "1,500,000", "erste\nzweite Zeile"},
    {"Jürgen Müller", "", "-7.25", "100.0%", "31.12.1999", "2024-12-24 09:05", "FALSE", "0", ""},
    {"", "", "", "", "", "", "", "", ""}, // the empty row between two with values
    {"Ana Yılmaz", "Berlin", "0.30", "33.3%", "29.02.2000", "2000-01-01 00:00", "TRUE", "42",
     "Komma, Semikolon; \"Quote\""},
    {"Zusammen", "", "1,227.55", "", "", "", "", "", ""},
    // a merged range: its value in the first cell, the others empty
    {"Verbunden über drei Spalten", "", "", "", "", "", "", "", ""},
};

// The same workbook as openpyxl wrote it, as LibreOffice saved it as ODS (whose cells keep the
// text LibreOffice shows) and as LibreOffice's own XLSX: the XLSX number formats must give
// what LibreOffice shows. openpyxl stores no value for the formula, so its cell is empty.
TEST_F(Sheets, ShowsWhatTheSheetShowsInEveryWriter) {
    for (const char *file : {"openpyxl.xlsx", "libreoffice.ods", "libreoffice.xlsx"}) {
        SCOPED_TRACE(file);
        Table expected = kShown;
        if (std::string(file) == "openpyxl.xlsx")
            expected[5][2] = "";
        EXPECT_EQ(Open(file), expected);
    }
}

TEST_F(Sheets, TheSettingChoosesTheSheet) {
    for (const char *file : {"openpyxl.xlsx", "libreoffice.ods"})
        ChoosesTheSheet(file);
}

TEST_F(Sheets, RefreshReadsAChangedWorkbookAgainKeepingTheSheet) {
    RefreshKeepsTheSheet("openpyxl.xlsx", "libreoffice.ods");
}

TEST_F(Sheets, InlineStringsBuiltinFormatsAndThe1904Dates) {
    EXPECT_EQ(Open("inline.xlsx"),
              (Table{{"Text", "Datum", "Anteil", "Zeit", "Fehler"},
                     {"fett und  dünn", "1904-01-01", "4.25%", "2027-03-16 18:00", "#DIV/0!"},
                     {"", "", "", "", ""},
                     {"Zeile\nzwei", "", "", "", "17"}}));
}

TEST_F(Sheets, RefusesWhatIsNoSpreadsheetSayingWhy) {
    WriteFile(dir / "text.xlsx", "Name;Ort\n");
    // a ZIP archive that holds no workbook
    std::string zip = dir / "other.ods";
    ASSERT_EQ(datapop::test::RunCommand("cd '" + std::string(dir / "") +
                                        "' && /usr/bin/python3 -c \"import zipfile; "
                                        "zipfile.ZipFile('other.ods','w').writestr('a.txt','x')\"")
                  .status,
              0);
    struct Case {
        std::string path;
        const char *why;
    } cases[] = {{dir / "text.xlsx", "no ZIP archive"},
                 {zip, "neither xl/workbook.xml nor content.xml"},
                 {dir / "missing.xlsx", "cannot read the file"}};
    for (const Case &c : cases) {
        EXPECT_EQ(drv.Open(c.path), 0) << c.path;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos) << LastError(drv);
    }
}

// Excel 97-2003 workbooks (tests/data/workbooks/make_xls.sh) of the same sheets, through
// XLSDRV: the formats of BIFF's cell records give what the XLSX driver shows, the formulas'
// stored results included (LibreOffice stores its booleans as formulas too).
class Xls : public Sheets {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(DistDriver("XLSDRV")))
            GTEST_SKIP() << "XLSDRV not built (no libgsf-1)";
        ASSERT_TRUE(drv.Load(DistDriver("XLSDRV"))) << drv.error();
    }
};

TEST_F(Xls, ShowsWhatTheSheetShowsInEveryWriter) {
    for (const char *file : {"libreoffice.xls", "gnumeric.xls"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Open(file), kShown);
    }
    // Excel 95 keeps texts in the workbook's code page, declared for the host to convert;
    // what 1252 cannot hold the writer replaced.
    codePage = 1252;
    Table t = Open("gnumeric95.xls");
    for (auto &row : t)
        for (std::string &v : row)
            v = drvtest::Convert(v, "CP1252", "UTF-8");
    Table expected = kShown;
    expected[4][0] = "Ana Y?lmaz";
    EXPECT_EQ(t, expected);
}

// 120 rows: a stream over 4 KB, kept in the document's large sectors (the files above keep
// theirs in the small ones), and shared strings that run over a CONTINUE record in the middle
// of a string; every tenth one in UTF-16.
TEST_F(Xls, ReadsLargeSectorsAndContinuedStrings) {
    Table t = Open("long.xls");
    ASSERT_EQ(t.size(), 121u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"Nr", "Name", "Ort", "Notiz"}));
    for (int n = 1; n <= 120; n++) {
        std::string note = "Notiz " + std::to_string(n) + ": " + (n % 10 ? "" : "Ωμέγα ı ") +
                           "eine lange Zeile die den Speicher der Texte füllt bis er weitergeht";
        EXPECT_EQ(t[(size_t)n],
                  (std::vector<std::string>{std::to_string(n), "Meier " + std::to_string(n), "Köln",
                                            note}));
    }
}

// A formula's stored result of each kind (the text one in the STRING record after it), and a
// date of a workbook that counts from 1904.
TEST_F(Xls, FormulaResultsAndThe1904Dates) {
    EXPECT_EQ(Open("formulas.xls"), (Table{{"Art", "Wert"},
                                           {"Fehler", "#DIV/0!"},
                                           {"Text", "Meier Hans"},
                                           {"Wahr", "TRUE"},
                                           {"Zahl", "25.00%"},
                                           {"Datum", "2024-02-29"}}));
}

TEST_F(Xls, RefreshReadsAChangedWorkbookAgainKeepingTheSheet) {
    RefreshKeepsTheSheet("libreoffice.xls", "gnumeric.xls");
}

TEST_F(Xls, TheSettingChoosesTheSheet) {
    ChoosesTheSheet("libreoffice.xls");
}

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The sheets' DIMENSIONS records (first row, last row + 1, first and last column + 1) are
// not trusted: claiming 65,536 rows of 256 columns changes nothing. Damaged and foreign files
// are refused with a reason.
TEST_F(Xls, RefusesWhatIsNoWorkbookSayingWhy) {
    const std::string dimensions("\x00\x02\x0e\x00", 4);
    std::string huge = Bytes(kData + "libreoffice.xls");
    for (size_t at = huge.find(dimensions); at != std::string::npos;
         at = huge.find(dimensions, at + 4)) {
        huge.replace(at + 8, 4, std::string("\x00\x00\x01\x00", 4));
        huge.replace(at + 14, 2, std::string("\x00\x01", 2));
    }
    WriteFile(dir / "huge.xls", huge);
    EXPECT_EQ(drv.Open(dir / "huge.xls"), 1) << LastError(drv);
    EXPECT_EQ(Read(drv), kShown);

    struct Case {
        std::string name, bytes;
        const char *why;
    };
    std::vector<Case> cases;
    for (const char *file : {"libreoffice.xls", "long.xls"})
        cases.push_back(
            {std::string("cut-") + file, Bytes(kData + file).substr(0, 1536), "damaged"});
    // the globals' BOF (BIFF8, 16 bytes) and the record after it made a FILEPASS
    std::string locked = Bytes(kData + "libreoffice.xls");
    size_t bof = locked.find(std::string("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
    ASSERT_NE(bof, std::string::npos);
    locked.replace(bof + 20, 2, std::string("\x2f\x00", 2));
    cases.push_back({"locked.xls", locked, "protected by a password"});
    std::string other = Bytes(kData + "libreoffice.xls");
    size_t entry = other.find(std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
    ASSERT_NE(entry, std::string::npos);
    other[entry] = 'X';
    cases.push_back({"other.xls", other, "holds no workbook"});
    cases.push_back({"text.xls", "Name;Ort\nMeier;Bonn\n", "not an Excel workbook"});
    for (const Case &c : cases) {
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(drv.Open(dir / c.name), 0) << c.name;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos)
            << c.name << ": " << LastError(drv);
    }
    for (const std::string &path : {dir / "missing.xls", dir.path()}) {
        EXPECT_EQ(drv.Open(path), 0) << path;
        EXPECT_NE(LastError(drv).find("cannot read the file"), std::string::npos) << LastError(drv);
    }
}

} // namespace
