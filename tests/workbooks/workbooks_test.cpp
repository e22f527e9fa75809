// The spreadsheet driver against workbooks python3-openpyxl and LibreOffice wrote, and one
// made byte by byte for what neither writes (tests/data/workbooks/README.md).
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

// At each popup the host asks for a refresh: the workbook is read again when its stamp moved,
// the same sheet; not while the stamp stays.
TEST_F(Sheets, RefreshReadsAChangedWorkbookAgainKeepingTheSheet) {
    const Table second = {{"Firma", "PLZ"}, {"Stadtwerke Bonn", "53111"}};
    std::string file = dir / "book.xlsx";
    auto place = [&](const std::string &bytes) {
        WriteFile(file, bytes);
        timespec t[2] = {{1700000000, 5}, {1700000000, 5}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), t, 0), 0);
    };
    std::string xlsx = drvtest::ReadFile(kData + "openpyxl.xlsx");
    place(xlsx);
    std::string setting = "TABLE=lieferanten";
    drv(SVC_OPTION, 0, 0, setting.data());
    ASSERT_EQ(drv.Open(file), 1) << LastError(drv);
    // Bytes no spreadsheet has behind the same stamp: not read, the records stay.
    place(std::string(xlsx.size(), 'x'));
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
    EXPECT_EQ(Read(drv), second);
    // Another workbook in its place: read, and the sheet chosen still the one shown.
    place(drvtest::ReadFile(kData + "libreoffice.ods"));
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
    EXPECT_EQ(Read(drv), second);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
    std::filesystem::remove(file);
    EXPECT_EQ(drvtest::RefreshFailure(drv), "cannot read the file");
    drv(SVC_CLOSE);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 0);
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
