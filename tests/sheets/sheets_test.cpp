// The SYLK, DIF and worksheet drivers, read through their service entry as the host does:
// files written by real spreadsheet programs, then small files built here for each rule.
#include <gtest/gtest.h>

#include <fstream>

#include <optional>
#include <string>
#include <vector>

#include "drvtest.h"

namespace {

// Concatenated directly with bare file names, so the slash at the end has to stay.
const std::string DataDir = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/sheets/";

// A driver library opened and scanned as the host does, with a guard byte behind every text.
class Driver {
  public:
    explicit Driver(const char *lib) : lib_(std::string(DATAPOP_DIST_DIR) + "/" + lib) {}
    // Closes only after an Open that succeeded. The body runs before lib_ is destroyed, so the
    // call still reaches the loaded library.
    ~Driver() {
        if (open_)
            Call(SVC_CLOSE);
    }
    bool Loaded() const { return lib_.ok(); }
    // Everything below goes through this one entry. The defaults let messages that need no field,
    // index or buffer be sent with the number alone.
    intptr_t Call(uint16_t msg, uint16_t field = 0, int32_t index = 0, char *buf = nullptr,
                  uint16_t count = 0) {
        return lib_(msg, field, index, buf, count);
    }
    // Opens and scans as the host does; false if the driver refuses the file.
    bool Open(const std::string &path) {
        // The entry takes a plain char pointer, so the path is copied into a writable buffer and
        // given the terminator that a vector does not add by itself.
        std::vector<char> p(path.begin(), path.end());
        p.push_back('\0');
        // Only the low 16 bits of the answer decide. On a refusal the function returns here, so
        // the counts and the table keep what an earlier Open stored.
        if (!(Call(SVC_OPEN, 0, 0, p.data()) & 0xFFFF))
            return false;
        open_ = true;
        // The order matters: the counts can be asked only once a file is open, and the record
        // count sizes the table that the scan then fills.
        records = static_cast<int32_t>(Call(SVC_RECORDCOUNT));
        fields = static_cast<uint16_t>(Call(SVC_FIELDCOUNT));
        // One entry more than there are records, so data() points at real storage even when the
        // file has none.
        table.assign(static_cast<size_t>(records) + 1, 0);
        // The scan writes one 32-bit entry per record into the table and returns how many it
        // found. Value hands these entries back as the index, so nothing can be read by record
        // number before this call.
        scanned = static_cast<int32_t>(
            Call(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data())));
        return true;
    }
    // The buffer holds Count characters, the terminator and one guard byte: with 31, the text may
    // use bytes 0 to 30, the terminator byte 31, and byte 32 must still be 0x7F. An answer of zero
    // becomes nullopt, which the tests keep apart from a name that exists but is empty.
    std::optional<std::string> Name(uint16_t field, uint16_t count = 31) {
        std::vector<char> buf(count + 2, '\x7f');
        if (!Call(SVC_GETNAME, field, 0, buf.data(), count))
            return std::nullopt;
        EXPECT_EQ(buf[count + 1], '\x7f') << "wrote past Count + 1";
        return std::string(buf.data());
    }
    // The record number is translated through the table; the driver sees the scanned entry, not
    // the number. at() throws for a record beyond the table instead of passing on a stray value.
    // The guard byte works as in Name.
    std::optional<std::string> Value(int32_t record, uint16_t field, uint16_t count = 250) {
        std::vector<char> buf(count + 2, '\x7f');
        if (!Call(SVC_GETFIELD, field, static_cast<int32_t>(table.at(static_cast<size_t>(record))),
                  buf.data(), count))
            return std::nullopt;
        EXPECT_EQ(buf[count + 1], '\x7f') << "wrote past Count + 1";
        return std::string(buf.data());
    }
    std::vector<std::string> Row(int32_t record) {
        std::vector<std::string> row;
        for (uint16_t f = 0; f < fields; f++)
            row.push_back(Value(record, f).value_or("<none>"));
        return row;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> row;
        for (uint16_t f = 0; f < fields; f++)
            row.push_back(Name(f).value_or("<none>"));
        return row;
    }

    int32_t records = 0;
    uint16_t fields = 0;
    int32_t scanned = 0;
    std::vector<uint32_t> table;

  private:
    drvtest::Driver lib_;
    // Set by the first successful Open and not cleared by a later refused one, so a Driver that
    // opened any file sends the close message at the end.
    bool open_ = false;
};

// A data file of these bytes in a folder of its own.
class TempFile {
  public:
    TempFile(const std::string &ext, const std::string &bytes) : path(dir_ / ("DATA" + ext)) {
        drvtest::WriteFile(path, bytes);
    }

  private:
    // Must stay declared before path: members are initialised in the order of their declaration,
    // and path is built from this folder.
    drvtest::TempDir dir_;

  public:
    const std::string path;
};

using Strings = std::vector<std::string>;

// Puts the line end after every line, the last one included. A test that needs a text or a file to
// end without one has to build its bytes another way.
std::string Lines(std::initializer_list<const char *> lines, const char *eol = "\r\n") {
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + eol;
    return s;
}

// ---------------------------------------------------------------------------------- SYLK

TEST(Sylk, XlsxPackageFile) {
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Loaded());
    ASSERT_TRUE(d.Open(DataDir + "xlsx.slk"));
    EXPECT_EQ(d.records, 5);
    EXPECT_EQ(d.fields, 6);
    EXPECT_EQ(d.scanned, 5);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Strasse", "Ort", "Nummer", "Betrag"}));
    // In SYLK the row of names is counted and read like any other, so data starts at record 1. The
    // DIF and worksheet tests below expect data from record 0.
    EXPECT_EQ(d.Row(0), d.Names()) << "the row of names is record 0";
    EXPECT_EQ(d.Row(1), (Strings{"Meier", "Anna", "Hauptstr. 1", "Bonn", "17", "12.5"}));
    // The writer leaves out the empty first name: it is empty, not the street; its ";;" is one ";".
    EXPECT_EQ(d.Row(2), (Strings{"Schmidt", "", "Am Markt; 3", "K\xc3\xb6ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(3), (Strings{"Lee", "J\xc3\xb6rg", "Say hi Weg 4", "Berlin", "0", "1000000"}));
    // The text alone is 14 + 90 = 104 characters.
    EXPECT_EQ(d.Value(4, 2), "Lange Strasse " + std::string(90, 'X'))
        << "a line longer than 80 bytes is one line";
    EXPECT_EQ(d.Value(4, 5), "0.1");
}

TEST(Sylk, GnumericFileWithImpliedRowsAndFormatRecords) {
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(DataDir + "gnumeric.slk"));
    EXPECT_EQ(d.records, 4);
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.scanned, 4);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(1), (Strings{"Meier", "Anna", "Bonn", "17", "12.5"}));
    EXPECT_EQ(d.Row(2), (Strings{"Schmidt", "", "K?ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(3), (Strings{"Lee", "Bo", "Am Markt; 3", "0", "1000000"}));
}

TEST(Sylk, LibreOfficeFileWithoutBounds) {
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(DataDir + "libreoffice.slk"));
    EXPECT_EQ(d.records, 4) << "rows and columns as far as the cells reach";
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.scanned, 4);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(2), (Strings{"Schmidt", "", "K\xc3\xb6ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(3), (Strings{"Lee", "Bo", "Am Markt; 3", "0", "1000000"}));
}

TEST(Sylk, OpeningChecks) {
    // Only the first case opens: the two capital letters are enough, whatever follows them, and a
    // cell comes before E. In the third case the cell stands after E and does not count, which
    // leaves the file as empty of cells as the fourth.
    struct Case {
        const char *what;
        std::string file;
        bool opens;
    } cases[] = {
        {"ID with anything after it", Lines({"IDxyz", "C;Y1;X1;K\"a\"", "E"}), true},
        {"lower-case id", Lines({"id;P", "C;Y1;X1;K\"a\"", "E"}), false},
        {"E before the first cell", Lines({"ID;P", "B;Y1;X1", "E", "C;Y1;X1;K\"a\""}), false},
        {"no cell and no E record", Lines({"ID;P", "B;Y1;X1"}), false},
        {"empty file", "", false},
    };
    for (const Case &c : cases) {
        // A new Driver for each case, so that no result rests on the file before it.
        Driver d("CELLDRV.DBD");
        TempFile f(".SLK", c.file);
        EXPECT_EQ(d.Open(f.path), c.opens) << c.what;
    }
}

TEST(Sylk, CountsCellsAndTexts) {
    // Rows and columns are bounded differently here: the cells end in row 5, which overrides Y10,
    // but X5 gives five fields although no cell lies beyond column 3.
    TempFile f(".SLK", Lines({"ID;P", "B;Y10;X5", "C;Y1;X1;K\"Smith\"", "C;Y1;X2;K\"open",
                              "C;Y1;X3;K\"c\";X9", "C;Y2;X1;K\"r2\"", "C;Y3;X1;K\"r3\"",
                              "C;Y5;X1;K\"r5\"", "E"}));
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.records, 5) << "B says 10 rows, but the cells end in row 5";
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.Name(0, 3), "Smi");
    // The next line starts a C record, which ends the text. The file has CR LF there, and the
    // driver gives back a single line feed.
    EXPECT_EQ(d.Name(1), "open\n") << "an unclosed text before a record keeps its line end";
    // Had the X9 after the text been taken, "c" would have moved out of column 3 and this name
    // would be empty.
    EXPECT_EQ(d.Name(2), "c") << "a coordinate after the text is not the cell's";
    EXPECT_EQ(d.Name(4), "") << "a row without that column";
    EXPECT_EQ(d.Name(5), std::nullopt) << "field number equal to the field count";
    // Row 4 is empty: an empty record, and row 5 is still record 4.
    EXPECT_EQ(d.scanned, 5);
    // Record numbers are row numbers less one here, because the sheet starts in row 1: record 2 is
    // row 3.
    EXPECT_EQ(d.Value(2, 0), "r3");
    EXPECT_EQ(d.Row(3), (Strings{"", "", "", "", ""}));
    EXPECT_EQ(d.Value(4, 0), "r5");
}

// Rows by their Y numbers: a sheet that starts below row 1 (its first row names the fields),
// rows skipped (empty records), rows written out of order, and Y numbers a damaged file makes
// huge, which claim no more records than the file has bytes.
TEST(Sylk, RowsPlacedByTheirNumbers) {
    // The first row is 3 and the last is 7, so there are 7 - 3 + 1 = 5 records: Y4 is record 1,
    // the missing Y5 is the empty record 2, Y6 is 3 and Y7 is 4. The last cell goes back to row 4
    // after rows 7 and 6: its X2 still makes a second field, but record 1 is expected without its
    // text.
    TempFile f(".SLK", Lines({"ID;P", "C;Y3;X1;K\"Name\"", "C;Y4;X1;K\"a\"", "C;Y7;X1;K\"b\"",
                              "C;Y6;X1;K\"c\"", "C;Y4;X2;K\"late\"", "E"}));
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.Names(), (Strings{"Name", ""}));
    ASSERT_EQ(d.records, 5);
    EXPECT_EQ(d.scanned, 5);
    std::vector<Strings> rows;
    for (int32_t r = 0; r < d.records; r++)
        rows.push_back(d.Row(r));
    EXPECT_EQ(rows,
              (std::vector<Strings>{{"Name", ""}, {"a", ""}, {"", ""}, {"c", ""}, {"b", ""}}));

    // The row number is above 2147483647, so it does not fit a signed 32-bit count. The file is 48
    // bytes long, which the limit of 50 below is measured against.
    TempFile g(".SLK", Lines({"ID;P", "C;Y1;X1;K\"N\"", "C;Y4000000000;X1;K\"far\"", "E"}));
    Driver e("CELLDRV.DBD");
    ASSERT_TRUE(e.Open(g.path));
    EXPECT_LE(e.records, 50) << "no more records than the file has bytes";

    // gnumeric's SYLK of a sheet with an empty row, read as gnumeric reads it back.
    Driver gn("CELLDRV.DBD");
    ASSERT_TRUE(gn.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/sheets/gnumeric_gap.slk"));
    std::vector<Strings> got;
    for (int32_t r = 0; r < gn.records; r++)
        got.push_back(gn.Row(r));
    // If this file cannot be opened, want stays empty and the comparison at the end fails as soon
    // as the driver has returned a row.
    std::ifstream back(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/sheets/gnumeric_gap.csv");
    std::vector<Strings> want;
    for (std::string line; std::getline(back, line);) { // no quotes in it: split at the commas
        // Cuts at the first comma into exactly two columns. A line without a comma would give the
        // whole line twice, because npos + 1 is 0.
        want.push_back({line.substr(0, line.find(',')), line.substr(line.find(',') + 1)});
    }
    EXPECT_EQ(got, want);
}

// Texts as the programs write them: Excel doubles a quote inside K"...", LibreOffice and
// gnumeric leave it single; LibreOffice writes a line break inside a cell as ESC " :"; a B
// record claiming 100 million rows in a short file gives no more rows than lines.
TEST(Sylk, QuotesLineBreaksAndDamagedBounds) {
    // The second and third cells have no Y and stay in the row of the cell before them. In the
    // third, ESC " :" becomes a line feed and ";;" one semicolon, which gives "a", a new line and
    // "b;c".
    TempFile f(".SLK", Lines({"ID;PWXL", "B;Y100000000;X3", "C;Y1;X1;K\"He said \"\"hi\"\"\"",
                              "C;X2;K\"He said \"hi\", then left\"", "C;X3;K\"a\x1b :b;;c\"",
                              "C;Y2;X1;K\"\"", "E"}));
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    // The file has seven lines, from ID to E.
    EXPECT_LE(d.records, 7);
    EXPECT_EQ(d.Names(), (Strings{"He said \"hi\"", "He said \"hi\", then left", "a\nb;c"}));
    // K"" is a complete empty text. Taking its two quotes for a doubled one would leave the text
    // open and draw in what follows.
    EXPECT_EQ(d.Value(1, 0), "");

    Driver lo("CELLDRV.DBD");
    ASSERT_TRUE(lo.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/lo.slk"));
    EXPECT_EQ(lo.Row(1)[2], "He said \"hi\", then left");
    EXPECT_EQ(lo.Row(2)[2], "line one\nline two");
    EXPECT_EQ(lo.Row(3)[1], "Am Markt; 3");
}

// A line feed inside a quoted text, written as it is: the text goes on over the lines that are
// no records, to the closing quote or to the next record.
TEST(Sylk, TextsOverSeveralLines) {
    // Two ways for a text to end: the first closes with the quote after "three", and the quotes
    // around x do not end it because more text follows them on the line. The second never closes
    // and stops where the next C record starts.
    TempFile f(".SLK",
               Lines({"ID;P", "C;Y1;X1;K\"one", "two;; \"x\" y", "three\"", "C;Y1;X2;K\"b\"",
                      "C;Y2;X1;K\"open", "no end", "C;Y2;X2;K\"d\"", "E"}));
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.Names(), (Strings{"one\ntwo; \"x\" y\nthree", "b"}));
    // The line feed between the two lines is kept, but none follows "no end". An unclosed text of
    // a single line does keep its line end, as CountsCellsAndTexts expects.
    EXPECT_EQ(d.Row(1), (Strings{"open\nno end", "d"}));
}

// Date cells: gnumeric gives the Born column the picture yyyy-mm-dd (P;P records, F;P1 on the
// cells); the serial numbers come back as dates, the other numbers as written.
TEST(Sylk, DateCellsByTheirPicture) {
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/gn.slk"));
    EXPECT_EQ(d.Names(), (Strings{"Name", "City", "Note", "Amount", "Born"}));
    // The picture only marks the cell as a date. The answer comes as day.month.year here and for
    // the dd/mm/yyyy picture below alike.
    EXPECT_EQ(d.Row(1), (Strings{"M?ller", "Bonn, Germany", "He said \"hi\", then left", "12.5",
                                 "31.12.1990"}));
    EXPECT_EQ(d.Row(2)[4], "03.02.2001");
    EXPECT_EQ(d.Row(2)[3], "-3.25");
    EXPECT_EQ(d.Row(2)[2], "line one\nline two") << "the cell's line feed as gnumeric writes it";
    // A column format (F;P;C) as Excel writes it, and a time of day in the fraction.
    TempFile f(".SLK",
               Lines({"ID;PWXL", "P;PGeneral", "P;Pdd/mm/yyyy\\ hh:mm", "F;P1;C2", "C;Y1;X1;K\"a\"",
                      "C;X2;K\"b\"", "C;Y2;X1;K33238", "C;X2;K33238.5", "E"}));
    Driver e("CELLDRV.DBD");
    ASSERT_TRUE(e.Open(f.path));
    EXPECT_EQ(e.Row(1), (Strings{"33238", "31.12.1990 12:00:00"}));
}

TEST(Sylk, MissingEndRecordAndLargeCounts) {
    // 70001 rows are more than 16 bits can count; cut to 16 bits the number would be 4465. No E
    // record is written, so the end of the file has to close the last row.
    std::string s = Lines({"ID;P", "B;Y70001;X1", "C;Y1;X1;K\"N\""});
    // Starts at 2 because row 1, the name, is already in the string. Each cell holds its own row
    // number, so record 70000 must read "70001".
    for (int r = 2; r <= 70001; r++)
        s += "C;Y" + std::to_string(r) + ";X1;K" + std::to_string(r) + "\r\n";
    TempFile f(".SLK", s);
    Driver d("CELLDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.records, 70001) << "the B record's count is not cut to 16 bits";
    EXPECT_EQ(d.scanned, 70001);
    EXPECT_EQ(d.Value(70000, 0), "70001");

    TempFile g(".SLK", Lines({"ID;P", "B;Y3;X1", "C;Y1;X1;K\"N\"", "C;Y2;X1;K\"a\""}));
    Driver e("CELLDRV.DBD");
    ASSERT_TRUE(e.Open(g.path));
    EXPECT_EQ(e.records, 2) << "the end of the file ends the rows like an E record";
    EXPECT_EQ(e.Value(1, 0), "a");
}

// ----------------------------------------------------------------------------------- DIF

std::string Dif(const std::string &header, const std::vector<Strings> &tuples,
                const char *eol = "\r\n") {
    std::string s = "TABLE" + std::string(eol) + "0,1" + eol + "\"\"" + eol + header;
    for (const Strings &t : tuples) {
        s += std::string("-1,0") + eol + "BOT" + eol;
        for (const std::string &v : t)
            s += v + eol;
    }
    return s + "-1,0" + eol + "EOD" + eol;
}

// The three writers put no LABEL sections in and their column headings in the first tuple: it
// names the fields and is no record.
TEST(Dif, XlsxPackageFile) {
    Driver d("INTERDRV.DBD");
    ASSERT_TRUE(d.Open(DataDir + "xlsx.dif"));
    // The writer swaps VECTORS and TUPLES (5 and 6 for 6 columns and 5 rows): the counts
    // come from the tuples, so no row or column is lost.
    EXPECT_EQ(d.fields, 6);
    EXPECT_EQ(d.records, 4);
    EXPECT_EQ(d.scanned, 4);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Strasse", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(0), (Strings{"Meier", "Anna", "Hauptstr. 1", "Bonn", "17", "12.5"}));
    EXPECT_EQ(d.Row(1), (Strings{"Schmidt", "", "Am Markt; 3", "K\xc3\xb6ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Value(2, 2), "Say \"hi\" Weg 4") << "a doubled quote is one";
    EXPECT_EQ(d.Row(3), (Strings{"Obermeier", "Karl", "Lange Strasse " + std::string(90, 'X'),
                                 "Ulm", "65535", "0.1"}));
}

TEST(Dif, GnumericFileWithLineFeeds) {
    Driver d("INTERDRV.DBD");
    ASSERT_TRUE(d.Open(DataDir + "gnumeric.dif"));
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.records, 3);
    EXPECT_EQ(d.scanned, 3);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(0), (Strings{"Meier", "Anna", "Bonn", "17", "12.5"}));
    EXPECT_EQ(d.Row(1), (Strings{"Schmidt", "", "K\xc3\xb6ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(2), (Strings{"Lee", "Bo", "Am Markt; 3", "0", "1e+06"}))
        << "numbers as the writer wrote them";
}

TEST(Dif, LibreOfficeFile) {
    Driver d("INTERDRV.DBD");
    ASSERT_TRUE(d.Open(DataDir + "libreoffice.dif"));
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.scanned, 3);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(1), (Strings{"Schmidt", "", "K\xc3\xb6ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(2), (Strings{"Lee", "Bo", "Am Markt; 3", "0", "1000000"}));

    Driver lo("INTERDRV.DBD");
    ASSERT_TRUE(lo.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/lo.dif"));
    EXPECT_EQ(lo.Names(), (Strings{"Name", "City", "Note", "Amount", "Born"}));
    EXPECT_EQ(lo.Row(0)[2], "He said \"hi\", then left") << "doubled quotes";
    EXPECT_EQ(lo.Row(1), (Strings{"Smith", "K\xf6ln", "line one\nline two", "-3.25", "2001-02-03"}))
        << "a text over two lines is one value";
    EXPECT_EQ(lo.scanned, 3);
    Driver gn("INTERDRV.DBD");
    ASSERT_TRUE(gn.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/gn.dif"));
    EXPECT_EQ(gn.Names(), lo.Names());
    EXPECT_EQ(gn.Row(0)[2], "He said \"hi\", then left") << "quotes as they are";
}

// When the first tuple names the fields: texts only, none empty, above a column of numbers;
// LABEL sections or HEADER= decide first.
TEST(Dif, RowOfNames) {
    // Two columns in every case. TUPLES stays at 3 even for the cases with one or two tuples,
    // since the driver counts the tuples themselves.
    const std::string header = Lines({"VECTORS", "0,2", "\"\"", "TUPLES", "0,3", "\"\""});
    const std::string labels = Lines({"LABEL", "0,0", "\"L1\"", "LABEL", "1,0", "\"L2\""});
    // A pair starting with 1 is a text, with the quoted text on its second line; a pair starting
    // with 0 is a number, with V on its second line.
    const Strings heading{"1,0", "\"Name\"", "1,0", "\"Amount\""};
    const Strings number{"1,0", "\"Meier\"", "0,12.5", "V"};
    const Strings gap{"1,0", "\"Lee\"", "1,0", "\"\""};
    const Strings text{"1,0", "\"Schmidt\"", "1,0", "\"n/a\""};
    const Strings emptyHead{"1,0", "\"Name\"", "1,0", "\"\""};
    // The cases turn on the second column. An empty text under the heading, as in gap, leaves it a
    // column of numbers, but "n/a" does not. A lone tuple has nothing below it to be a heading
    // for, so it stays a record.
    struct Case {
        const char *what;
        std::string head;
        std::vector<Strings> tuples;
        const char *option;
        bool names;
    } cases[] = {
        {"heading over numbers and gaps", header, {heading, number, gap}, nullptr, true},
        {"a text among the numbers", header, {heading, number, text}, nullptr, false},
        {"texts only", header, {heading, text, text}, nullptr, false},
        {"an empty heading", header, {emptyHead, number, number}, nullptr, false},
        {"numbers in the first tuple", header, {number, number, number}, nullptr, false},
        {"one tuple", header, {heading}, nullptr, false},
        {"labels name the fields", header + labels, {heading, number}, nullptr, false},
        {"HEADER=yes", header, {heading, text, text}, "HEADER=yes", true},
        {"HEADER=no", header, {heading, number, gap}, "HEADER=no", false},
        {"HEADER=auto", header, {heading, number, gap}, "HEADER=auto", true},
    };
    for (const Case &c : cases) {
        TempFile f(".DIF", Dif(c.head, c.tuples));
        Driver d("INTERDRV.DBD");
        // Sent before every file, with an empty value for the cases that set no option, so that a
        // choice made for an earlier file does not decide this one. The copy is needed because the
        // entry takes a writable buffer.
        std::string setting = c.option ? c.option : "HEADER="; // the state outlives a file
        EXPECT_EQ(d.Call(SVC_OPTION, 0, 0, setting.data()), 1);
        ASSERT_TRUE(d.Open(f.path)) << c.what;
        int32_t tuples = static_cast<int32_t>(c.tuples.size());
        // A tuple used for the names is not a record, so three tuples give two records; otherwise
        // all three count.
        EXPECT_EQ(d.records, c.names ? tuples - 1 : tuples) << c.what;
        EXPECT_EQ(d.scanned, d.records) << c.what;
        if (c.names) {
            EXPECT_EQ(d.Names(), (Strings{"Name", "Amount"})) << c.what;
            // Element [1][1] is the text line of the second tuple's first field, and the substr
            // takes off its quotes: "Meier" with quotes is 7 characters, from which 5 are taken,
            // starting at 1.
            EXPECT_EQ(d.Value(0, 0),
                      tuples > 1 ? c.tuples[1][1].substr(1, c.tuples[1][1].size() - 2) : "")
                << c.what;
        } else {
            EXPECT_NE(d.Names()[0], "Name") << c.what;
            EXPECT_EQ(d.Value(0, 0), c.tuples[0][1].substr(1, c.tuples[0][1].size() - 2)) << c.what;
        }
    }
}

TEST(Dif, OpeningChecks) {
    Driver d("INTERDRV.DBD");
    // Only the leading TABLE is compared, in capitals, so TABLEAU opens. One tuple without values
    // is enough to open.
    TempFile ok(".DIF", Lines({"TABLEAU", "0,1", "\"\"", "-1,0", "BOT", "-1,0", "EOD"}));
    TempFile lower(".DIF", Lines({"table", "0,1", "\"\"", "-1,0", "BOT", "-1,0", "EOD"}));
    TempFile noBot(".DIF", Lines({"TABLE", "0,1", "\"\"", "VECTORS", "0,1", "\"\""}));
    EXPECT_TRUE(d.Open(ok.path));
    EXPECT_FALSE(d.Open(lower.path));
    EXPECT_FALSE(d.Open(noBot.path)) << "a header without BOT";
    // noBot is the only one of the three files with a VECTORS section, and that section says 1.
    EXPECT_EQ(d.Call(SVC_FIELDCOUNT), 1) << "the sections read before the failure stay";
}

TEST(Dif, NamesFromLabelsInTheirOrder) {
    // Labels name the fields in the order they stand in the file, not by their own numbers: the
    // one numbered 3 comes first and names field 0. The third field has no label and gets no name.
    std::string header = Lines({"VECTORS", "0,3", "\"\"", "TUPLES", "0,1", "\"\"", "LABEL", "3,0",
                                "\"First\"", "LABEL", "1,0", "\"Second\""});
    TempFile f(".DIF", Dif(header, {{"1,0", "\"a\"", "1,0", "\"b\"", "1,0", "\"c\""}}));
    Driver d("INTERDRV.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.Names(), (Strings{"First", "Second", "<none>"}));
    EXPECT_EQ(d.Name(3), std::nullopt);
    EXPECT_EQ(d.Name(0, 3), "Fir");
}

TEST(Dif, TupleCounts) {
    // The temporary string behind c_str() lives until the end of the full expression, which is
    // long enough, as Lines copies it at once.
    auto make = [](int tuples, int count) {
        std::vector<Strings> t(static_cast<size_t>(tuples), Strings{"1,0", "\"v\""});
        return Dif(Lines({"VECTORS", "0,1", "\"\"", "TUPLES",
                          ("0," + std::to_string(count)).c_str(), "\"\""}),
                   t);
    };
    // Whatever TUPLES says, the records are the tuples up to EOD; a count of 100 million in a
    // small file fills no table for them.
    struct Case {
        // Every tuple holds one text over texts, which never makes a heading, so all of them are
        // records. The counts are too small, too large, zero, far too large and, in the last case,
        // right but above 65535.
        int tuples, count, scanned;
    } cases[] = {{7, 5, 7}, {3, 5, 3}, {3, 0, 3}, {1, 100000000, 1}, {70000, 70000, 70000}};
    for (const Case &c : cases) {
        TempFile f(".DIF", make(c.tuples, c.count));
        Driver d("INTERDRV.DBD");
        ASSERT_TRUE(d.Open(f.path));
        EXPECT_EQ(d.records, c.scanned);
        EXPECT_EQ(d.scanned, c.scanned) << c.tuples << " tuples, TUPLES " << c.count;
        if (d.scanned < d.records) {
            EXPECT_EQ(d.table[static_cast<size_t>(c.scanned)], 0xFFFFFFFFu);
        }
        if (c.scanned) {
            EXPECT_EQ(d.Value(c.scanned - 1, 0), "v");
        }
    }
}

TEST(Dif, Values) {
    std::string header = Lines({"VECTORS", "0,7", "\"\"", "TUPLES", "0,2", "\"\""});
    // Longer than the 250 characters Value asks for by default, so the first field must come back
    // cut while the reader still finds the end of its line.
    std::string longText(300, 'L');
    {
        // For a number, the second line decides what is returned: with V it is the number as
        // written, so 12.50 keeps its zero, and with TRUE or NA it is that word. The unclosed text
        // in field 4 ends at the next "1,0" line, so "x" and -7 stay in their places.
        TempFile f(".DIF",
                   Dif(header, {{"1,0", "\"" + longText + "\"", "0,12.50", "V", "0,1", "TRUE",
                                 "0,0", "NA", "1,0", "\"open", "1,0", "\"x\"", "0,-7", "V"},
                                {"1,0", "\"short\""}}));
        Driver d("INTERDRV.DBD");
        ASSERT_TRUE(d.Open(f.path));
        EXPECT_EQ(d.Value(0, 0), longText.substr(0, 250))
            << "cut to Count; the long line did not shift the fields";
        EXPECT_EQ(d.Value(0, 1), "12.50");
        EXPECT_EQ(d.Value(0, 2), "TRUE");
        EXPECT_EQ(d.Value(0, 3), "NA");
        EXPECT_EQ(d.Value(0, 4), "open\n");
        EXPECT_EQ(d.Value(0, 5), "x");
        EXPECT_EQ(d.Value(0, 6), "-7");
        EXPECT_EQ(d.Value(1, 0), "short");
        EXPECT_EQ(d.Value(1, 1), "") << "the tuple ended before this field";
        // Seven fields are numbered 0 to 6, so 7 is refused, while the missing field 1 of the
        // short tuple is merely empty.
        EXPECT_EQ(d.Value(1, 7), std::nullopt);
    }

    // Without a VECTORS section the tuples tell the fields.
    TempFile noVectors(".DIF", Dif(Lines({"TUPLES", "0,1", "\"\""}), {{"1,0", "\"v\""}}));
    Driver e("INTERDRV.DBD");
    ASSERT_TRUE(e.Open(noVectors.path));
    EXPECT_EQ(e.fields, 1);
    EXPECT_EQ(e.Value(0, 0), "v");
}

// ------------------------------------------------------------------------------ Worksheet

std::string Rec(uint16_t op, const std::string &body) {
    std::string s;
    s += static_cast<char>(op & 0xFF);
    s += static_cast<char>(op >> 8);
    s += static_cast<char>(body.size() & 0xFF);
    s += static_cast<char>(body.size() >> 8);
    return s + body;
}
// Keeps the low 16 bits, low byte first. A negative integer is passed in its two's complement
// form: 0xFFF9 is stored as F9 FF and read as -7.
std::string W16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Bof(unsigned version = 0x0406) {
    return Rec(0, W16(version));
}
// Column before row in both corners, counted from 0, and the last corner is part of the range:
// columns 0 to 4 are five fields.
std::string Range(unsigned c0, unsigned r0, unsigned c1, unsigned r1) {
    return Rec(6, W16(c0) + W16(r0) + W16(c1) + W16(r1));
}
// One leading byte, then column and row, so every value starts at byte 5 of the body.
std::string Cell(uint16_t op, unsigned col, unsigned row, const std::string &value) {
    return Rec(op, std::string(1, '\xff') + W16(col) + W16(row) + value);
}
// The apostrophe in front and the zero byte behind belong to the stored form; neither appears in
// the text that Value returns.
std::string Label(unsigned col, unsigned row, const std::string &text) {
    return Cell(15, col, row, "'" + text + std::string(1, '\0'));
}
// Copies the eight bytes as they lie in memory, which agrees with the low-byte-first words above
// on a little-endian machine.
std::string Double(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

TEST(Worksheet, XlsxPackageWk1File) {
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(DataDir + "xlsx.wrk"));
    EXPECT_EQ(d.fields, 6);
    EXPECT_EQ(d.records, 4);
    EXPECT_EQ(d.scanned, 4);
    EXPECT_EQ(d.Names(), (Strings{"Name", "Vorname", "Strasse", "Ort", "Nummer", "Betrag"}));
    EXPECT_EQ(d.Row(0), (Strings{"Meier", "Anna", "Hauptstr. 1", "Bonn", "17", "12.5"}));
    EXPECT_EQ(d.Row(1), (Strings{"Schmidt", "", "Am Markt; 3", "K_ln", "2048", "-3.25"}));
    EXPECT_EQ(d.Row(2), (Strings{"Lee", "J_rg", "Say \"hi\" Weg 4", "Berlin", "0", "1000000"}));
    EXPECT_EQ(d.Row(3), (Strings{"Obermeier", "Karl", "Lange Strasse " + std::string(90, 'X'),
                                 "Ulm", "65535", "0.1"}));
}

TEST(Worksheet, Versions) {
    struct Case {
        unsigned version;
        bool opens;
    } cases[] = {{0x0403, false}, {0x0404, true}, {0x0405, true}, {0x0406, true}, {0x0407, false}};
    for (const Case &c : cases) {
        TempFile f(".WRK", Bof(c.version) + Range(0, 0, 0, 1) + Label(0, 0, "N") +
                               Label(0, 1, "v") + Rec(1, ""));
        Driver d("SYMPHONY.DBD");
        EXPECT_EQ(d.Open(f.path), c.opens) << std::hex << c.version;
    }
    TempFile noCell(".WRK", Bof() + Range(0, 0, 0, 1) + Rec(1, ""));
    Driver d("SYMPHONY.DBD");
    EXPECT_FALSE(d.Open(noCell.path)) << "a sheet without any cell";
    // The range spans only column 0, which makes one field.
    EXPECT_EQ(d.Call(SVC_FIELDCOUNT), 1) << "the range read before the failure stays";
}

// A sheet of numbers without a label row (python3-libpysal's spat-sym-us.wk1 is one): it opens,
// its first row is record 0, and the driver gives no names (the host names the fields in the
// user's language). The xlsx package's WK1 of three rows of numbers, and a damaged range.
TEST(Worksheet, NoLabelRow) {
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/xlsx_nolabel.wk1"));
    EXPECT_EQ(d.fields, 3);
    EXPECT_EQ(d.records, 3);
    EXPECT_EQ(d.scanned, 3);
    EXPECT_EQ(d.Names(), (Strings(3, "<none>")));
    EXPECT_EQ(d.Row(0), (Strings{"1", "2.5", "30"}));
    EXPECT_EQ(d.Row(2), (Strings{"7", "8", "9.25"}));

    // The range claims 65536 rows for a single cell. The file is 33 bytes long, and even a cell
    // without a value takes 9 of them, 4 for the record's head and 5 for its place, so no more
    // than three would fit.
    TempFile huge(".WK1", Bof() + Range(0, 0, 0, 65535) + Cell(13, 0, 0, W16(5)) + Rec(1, ""));
    Driver e("SYMPHONY.DBD");
    ASSERT_TRUE(e.Open(huge.path));
    EXPECT_LE(e.records, 4) << "no more rows than cell records the file can hold";
    EXPECT_EQ(e.Value(0, 0), "5");
}

TEST(Worksheet, RowsCellsAndNumbers) {
    std::string label50(50, 'x');
    // Row 0 mixes integers and labels, so the names have gaps. The record 0x0064 between the cells
    // is none the driver needs and must be stepped over by its length. Row 1 has no cell in column
    // 2, and column 1 of row 2 has a cell without a value: both read as empty.
    TempFile f(".WRK", Bof() + Range(0, 0, 4, 10) + Cell(13, 0, 0, W16(1)) +
                           Cell(13, 1, 0, W16(2)) + Label(2, 0, "Name") + Label(3, 0, "Street") +
                           Rec(0x0064, "fmt!") + Label(0, 1, label50) +
                           Cell(13, 1, 1, W16(0xFFF9)) + Cell(14, 3, 1, Double(1234.5)) +
                           Cell(16, 4, 1, Double(2.0 / 3) + W16(0)) + Label(0, 2, "r2") +
                           Cell(12, 1, 2, "") + Cell(14, 2, 2, Double(1e20)) + Rec(1, ""));
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.fields, 5);
    EXPECT_EQ(d.records, 2) << "the range says 10 rows; the cells end in row 2";
    EXPECT_EQ(d.Names(), (Strings{"", "", "Name", "Street", ""})) << "only labels name fields";
    EXPECT_EQ(d.scanned, 2);
    EXPECT_EQ(d.Value(0, 0, 40), label50.substr(0, 40));
    // Two thirds comes back with 15 significant digits, and 1234.5 without trailing zeros.
    EXPECT_EQ(d.Row(0), (Strings{label50, "-7", "", "1234.5", "0.666666666666667"}));
    EXPECT_EQ(d.Row(1), (Strings{"r2", "", "1e+20", "", ""}));
    EXPECT_EQ(d.Value(0, 5), std::nullopt);
}

TEST(Worksheet, LongRecordsAndTruncatedFiles) {
    std::string longLabel(400, 'y');
    // The long label's body is 5 + 1 + 400 + 1 = 407 bytes, so both bytes of its length count: the
    // low one alone would say 151 and the next record would be looked for inside the text. No
    // closing record is written; the end of the file ends the sheet.
    std::string file = Bof() + Range(0, 0, 1, 2) + Label(0, 0, "A") + Label(1, 0, "B") +
                       Label(0, 1, longLabel) + Label(1, 1, "after") + Label(0, 2, "last");
    TempFile f(".WRK", file);
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.Value(0, 0), longLabel.substr(0, 250))
        << "a body above 252 bytes is read, not skipped";
    EXPECT_EQ(d.Value(0, 1), "after");
    EXPECT_EQ(d.scanned, 2);
    EXPECT_EQ(d.Value(1, 1), "") << "the file ends before a cell of that column";

    // The last label announces 11 bytes and 8 are left. It was the only cell of row 2, so the
    // record goes with it.
    TempFile cut(".WRK", file.substr(0, file.size() - 3));
    Driver e("SYMPHONY.DBD");
    ASSERT_TRUE(e.Open(cut.path));
    EXPECT_EQ(e.records, 1) << "the last label is cut short: no cell";
    EXPECT_EQ(e.scanned, 1);
}

// Cells placed by their row and column whatever their order: a sheet stored column by column,
// an empty row between others (an empty record), a cell stored twice (the first counts).
TEST(Worksheet, CellsByPlaceWhateverTheirOrder) {
    // Column 1 is stored with row 3 before row 1, and row 1 twice, first 30 and then 99. No cell
    // names row 2, which becomes record 1.
    TempFile f(".WK1", Bof() + Range(0, 0, 1, 3) + Label(0, 0, "Name") + Label(0, 1, "Ann") +
                           Label(0, 3, "Bo") + Label(1, 0, "Age") + Cell(13, 1, 3, W16(7)) +
                           Cell(13, 1, 1, W16(30)) + Cell(13, 1, 1, W16(99)) + Rec(1, ""));
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(f.path));
    EXPECT_EQ(d.Names(), (Strings{"Name", "Age"}));
    ASSERT_EQ(d.records, 3);
    EXPECT_EQ(d.scanned, 3);
    EXPECT_EQ(d.Row(0), (Strings{"Ann", "30"}));
    EXPECT_EQ(d.Row(1), (Strings{"", ""}));
    EXPECT_EQ(d.Row(2), (Strings{"Bo", "7"}));

    // python3-libpysal's weights matrix, written column by column, as libpysal reads it back.
    Driver p("SYMPHONY.DBD");
    ASSERT_TRUE(p.Open(DataDir + "pysal_bycolumn.wk1"));
    std::ifstream back(DataDir + "pysal_bycolumn.expect");
    std::vector<Strings> want, got;
    for (std::string line; std::getline(back, line);) {
        Strings row;
        // The limit includes line.size(), so a tab at the very end still yields a last empty
        // field: "a" and a tab give two fields. An empty line gives one empty field.
        for (size_t at = 0; at <= line.size();) {
            size_t tab = std::min(line.find('\t', at), line.size());
            row.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        want.push_back(row);
    }
    for (int32_t r = 0; r < p.records; r++) { // its range reaches a column further, empty
        got.push_back(p.Row(r));
        // The extra column is checked to be empty and then taken off, so that the rows have the
        // same width as the expected ones.
        EXPECT_EQ(got.back().back(), "") << r;
        got.back().pop_back();
    }
    EXPECT_EQ(got, want);
}

// A refused file leaves the file open before it as it was: nothing read from the refused one
// answers for it.
TEST(Worksheet, RefusedOpenKeepsTheOpenFile) {
    TempFile a(".WRK",
               Bof() + Range(0, 0, 0, 1) + Label(0, 0, "Name") + Label(0, 1, "Anna") + Rec(1, ""));
    // Refused for its version alone. Its texts differ from those of the first file, so anything
    // carried over from it would show in the answers below.
    TempFile b(".WRK", Bof(0x0403) + Range(0, 0, 0, 1) + Label(0, 0, "Nope") + Label(0, 1, "Otto") +
                           Rec(1, ""));
    Driver d("SYMPHONY.DBD");
    ASSERT_TRUE(d.Open(a.path));
    EXPECT_EQ(d.Value(0, 0), "Anna");
    std::string refused = b.path;
    // Sent directly, not through Open, so that the whole answer is compared with 0 and not just
    // its low 16 bits. The table still holds the entries scanned from the first file, which Value
    // uses below.
    EXPECT_EQ(d.Call(SVC_OPEN, 0, 0, refused.data()), 0);
    EXPECT_EQ(d.Name(0), "Name");
    EXPECT_EQ(d.Value(0, 0), "Anna");
}

} // namespace

namespace {

// The bundled address database in the three formats, as samples/make_samples.py writes it.
TEST(SheetSamples, AddressDatabaseInEachFormat) {
    drvtest::TempDir dir;
    std::string cmd =
        "python3 " + std::string(DATAPOP_SOURCE_DIR) + "/samples/make_samples.py " + dir.path();
    // Needs python3 on the path. Without a clean exit there would be no sample files to open, so
    // the test stops here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct Case {
        const char *lib, *file;
        int32_t records;     // the SYLK row of names is record 0
        const char *balance; // text formats keep the number as written, the worksheet shows it
    } cases[] = {{"CELLDRV.DBD", "ADRSYLK.SLK", 37, "1250.50"},
                 {"INTERDRV.DBD", "ADRDIF.DIF", 36, "1250.50"},
                 {"SYMPHONY.DBD", "ADRWRK.WRK", 36, "1250.5"}};
    for (const Case &c : cases) {
        Driver d(c.lib);
        ASSERT_TRUE(d.Open(dir / std::string(c.file))) << c.file;
        EXPECT_EQ(d.fields, 8) << c.file;
        EXPECT_EQ(d.scanned, c.records) << c.file;
        EXPECT_EQ(d.Names(), (Strings{"NUMMER", "NAME", "VORNAME", "STRASSE", "PLZ", "ORT",
                                      "GEBURT", "GUTHABEN"}));
        // The count tells the formats apart: 37 includes the row of names, so the first address is
        // record 1 there and record 0 in the other two.
        int32_t r = c.records == 37 ? 1 : 0;
        // The street is split into two literals because a hex escape takes every hex digit that
        // follows: in one piece, the "e" after \xe1 would become part of the escape. The accented
        // letters are single bytes here, not UTF-8.
        EXPECT_EQ(d.Row(r), (Strings{"1001", "Meier", "Hans",
                                     "Hauptstra\xe1"
                                     "e 12",
                                     "80331", "M\x81nchen", "14.03.1950", c.balance}))
            << c.file;
    }
}

} // namespace
