// The spreadsheet drivers against workbooks python3-openpyxl, LibreOffice and gnumeric wrote, and
// one made byte by byte for what neither writes (tests/data/workbooks/README.md).
#include "drvtest.h"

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
        EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
        return Read(drv);
    }
    Driver drv;
    TempDir dir;
};

// The same workbook as openpyxl wrote it, as LibreOffice saved it as ODS (whose cells keep the
// text LibreOffice shows) and as LibreOffice's own XLSX: the XLSX number formats must give
// what LibreOffice shows. openpyxl stores no value for the formula, so its cell is empty.
TEST_F(Sheets, ShowsWhatTheSheetShowsInEveryWriter) {
    const Table shown = {
        {"Name", "Ort", "Betrag", "Anteil", "Geboren", "Termin", "Aktiv", "Menge", "Notiz"},
        {"Hans Meier", "Köln", "1,234.50", "12.5%", "23.04.1961", "2024-03-01 14:30", "TRUE",
         "1,500,000", "erste\nzweite Zeile"},
        {"Jürgen Müller", "", "-7.25", "100.0%", "31.12.1999", "2024-12-24 09:05", "FALSE", "0",
         ""},
        {"", "", "", "", "", "", "", "", ""}, // the empty row between two with values
        {"Ana Yılmaz", "Berlin", "0.30", "33.3%", "29.02.2000", "2000-01-01 00:00", "TRUE", "42",
         "Komma, Semikolon; \"Quote\""},
        {"Zusammen", "", "1,227.55", "", "", "", "", "", ""},
        // a merged range: its value in the first cell, the others empty
        {"Verbunden über drei Spalten", "", "", "", "", "", "", "", ""},
    };
    for (const char *file : {"openpyxl.xlsx", "libreoffice.ods", "libreoffice.xlsx"}) {
        SCOPED_TRACE(file);
        Table expected = shown;
        if (std::string(file) == "openpyxl.xlsx")
            expected[5][2] = "";
        EXPECT_EQ(Open(file), expected);
    }
}

TEST_F(Sheets, TheSettingChoosesTheSheet) {
    const Table second = {{"Firma", "PLZ"}, {"Stadtwerke Bonn", "53111"}};
    for (const char *file : {"openpyxl.xlsx", "libreoffice.ods"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Open(file, "lieferanten"), second); // the name in any case
        // The sheets as the database dialog lists them, in the workbook's order.
        std::vector<std::string> sheets;
        std::string name;
        for (int32_t i = 0; drv.Get(SVC_TABLENAME, 0, i, name, SVC_NAME_COUNT); i++)
            sheets.push_back(name);
        EXPECT_EQ(sheets, (std::vector<std::string>{"Kunden", "Lieferanten"}));
        std::string setting = "SHEET=Fehlt";
        EXPECT_EQ(drv(SVC_OPTION, 0, 0, setting.data()), 1);
        EXPECT_EQ(drv.Open(kData + file), 0);
        EXPECT_NE(LastError(drv).find("no sheet named Fehlt"), std::string::npos) << LastError(drv);
    }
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

} // namespace

// Excel 97-2003 workbooks (tests/data/workbooks/make_xls.sh) of the same sheets, through
// XLSDRV: the library it reads them with hands over texts, numbers and dates, not the number
// formats nor the formulas' results, so numbers read as a General cell shows them, dates and
// times as ISO 8601, and a formula's cell (also LibreOffice's booleans, which it stores as
// formulas) is empty.
class Xls : public Sheets {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(DistDriver("XLSDRV")))
            GTEST_SKIP() << "XLSDRV not built (no libfreexl)";
        ASSERT_TRUE(drv.Load(DistDriver("XLSDRV"))) << drv.error();
    }
};

TEST_F(Xls, ReadsWhatEachWriterStored) {
    const Table stored = {
        {"Name", "Ort", "Betrag", "Anteil", "Geboren", "Termin", "Aktiv", "Menge", "Notiz"},
        {"Hans Meier", "Köln", "1234.5", "0.125", "1961-04-23", "2024-03-01 14:30:00", "1",
         "1500000", "erste\nzweite Zeile"},
        {"Jürgen Müller", "", "-7.25", "1", "1999-12-31", "2024-12-24 09:05:00", "0", "0", ""},
        {"", "", "", "", "", "", "", "", ""}, // the empty row between two with values
        {"Ana Yılmaz", "Berlin", "0.3", "0.3333", "2000-02-29", "2000-01-01 00:00:00", "1", "42",
         "Komma, Semikolon; \"Quote\""},
        {"Zusammen", "", "", "", "", "", "", "", ""},
        {"Verbunden über drei Spalten", "", "", "", "", "", "", "", ""},
    };
    for (const char *file : {"gnumeric.xls", "libreoffice.xls", "gnumeric95.xls"}) {
        SCOPED_TRACE(file);
        Table expected = stored;
        if (std::string(file) == "libreoffice.xls")
            for (size_t r : {1, 2, 4})
                expected[r][6] = "";
        // Excel 95 keeps texts in the workbook's code page (here 1252): converted to UTF-8,
        // and what 1252 cannot hold as the writer replaced it.
        if (std::string(file) == "gnumeric95.xls")
            expected[4][0] = "Ana Y?lmaz";
        EXPECT_EQ(Open(file), expected);
    }
}

TEST_F(Xls, TheSettingChoosesTheSheet) {
    EXPECT_EQ(Open("libreoffice.xls", "LIEFERANTEN"),
              (Table{{"Firma", "PLZ"}, {"Stadtwerke Bonn", "53111"}}));
    std::vector<std::string> sheets;
    std::string name;
    for (int32_t i = 0; drv.Get(SVC_TABLENAME, 0, i, name, SVC_NAME_COUNT); i++)
        sheets.push_back(name);
    EXPECT_EQ(sheets, (std::vector<std::string>{"Kunden", "Lieferanten"}));
    std::string setting = "SHEET=Fehlt";
    EXPECT_EQ(drv(SVC_OPTION, 0, 0, setting.data()), 1);
    EXPECT_EQ(drv.Open(kData + "libreoffice.xls"), 0);
    EXPECT_NE(LastError(drv).find("no sheet named Fehlt"), std::string::npos) << LastError(drv);
    EXPECT_FALSE(drv.Get(SVC_TABLENAME, 0, 0, name, SVC_NAME_COUNT)) << "no list after a failure";
}

// A workbook of more than 4 KB keeps its stream in the document's large sectors, a smaller
// one in the small sectors of the root's stream: both are read before the library is.
TEST_F(Xls, ReadsTheWorkbookFromLargeSectors) {
    Table t = Open("long.xls");
    ASSERT_EQ(t.size(), 121u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"Nr", "Name", "Ort"}));
    EXPECT_EQ(t[120], (std::vector<std::string>{"120", "Meier 120", "Köln"}));
}

// A workbook whose sheets declare far more cells than the file holds would make the library
// allocate them all (two sheets of 65,536 by 256 in 7 KB: 526 MB): refused before the load,
// whichever sectors hold its stream. Damaged and foreign files are refused with a reason.
TEST_F(Xls, RefusesWhatIsNoWorkbookSayingWhy) {
    // DIMENSIONS (0x0200, 14 bytes): first row, last row + 1 (32-bit), first column, last
    // column + 1 (16-bit).
    const std::string dimensions("\x00\x02\x0e\x00", 4);
    struct Case {
        std::string path;
        const char *why;
    };
    std::vector<Case> cases;
    for (const char *file : {"libreoffice.xls", "long.xls"}) {
        std::ifstream in(kData + file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {}), huge = bytes;
        for (size_t at = huge.find(dimensions); at != std::string::npos;
             at = huge.find(dimensions, at + 4)) {
            huge.replace(at + 8, 4, std::string("\x00\x00\x01\x00", 4)); // 65,536 rows
            huge.replace(at + 14, 2, std::string("\x00\x01", 2));        // 256 columns
        }
        ASSERT_NE(huge, bytes) << file;
        WriteFile(dir / (std::string("huge-") + file), huge);
        cases.push_back({dir / (std::string("huge-") + file), "cells in a file of"});
        WriteFile(dir / (std::string("cut-") + file), bytes.substr(0, 1536));
        cases.push_back({dir / (std::string("cut-") + file), "damaged"});
    }
    WriteFile(dir / "text.xls", "Name;Ort\nMeier;Bonn\n");
    cases.push_back({dir / "text.xls", "not an Excel workbook"});
    cases.push_back({dir / "missing.xls", "cannot read the file"});
    cases.push_back({dir.path(), "cannot read the file"});
    for (const Case &c : cases) {
        EXPECT_EQ(drv.Open(c.path), 0) << c.path;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos)
            << c.path << ": " << LastError(drv);
    }
}
