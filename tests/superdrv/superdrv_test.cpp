// SUPERDRV.DBD: catalogs and data files written byte by byte from the two layouts, read
// through the service entry as the host does.
#include "drvtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using drvtest::Driver;

namespace {

// The width is text like the name, so a test can write a width line that is no plain number, such
// as "12 Zeichen".
struct SbField {
    std::string name, width; // the catalog's two lines as they stand
};

// Lines 1-69 filler, line 70 the field count, then seven lines per field.
std::string Catalog(const std::vector<SbField> &fields, const std::string &countLine = "") {
    std::string c;
    for (int i = 1; i < 70; i++)
        c += "Zeile " + std::to_string(i) + "\r\n";
    // An empty countLine stands for the true number of fields. Any other text is written as it is,
    // even if it contradicts the list.
    c += (countLine.empty() ? std::to_string(fields.size()) : countLine) + "\r\n";
    for (const SbField &f : fields) {
        c += f.name + "\r\n" + f.width + "\r\n";
        for (int k = 0; k < 5; k++)
            c += "C\r\n";
    }
    return c;
}

// Slot 0, then one slot per record: 8 bytes and the record's fields.
std::string Data(size_t recordLength, const std::vector<std::string> &records) {
    // With n records the file has (n + 1) * (recordLength + 8) bytes. The '#' filling makes a read
    // from slot 0 show up in a field.
    std::string d(recordLength + 8, '#');
    for (const std::string &r : records) {
        std::string rec = r;
        // Short records are padded with blanks and long ones cut, so each slot has the same size
        // and the record count can follow from the file size.
        rec.resize(recordLength, ' ');
        d += "SLOTHEAD" + rec;
    }
    return d;
}

// Each test gets a freshly loaded driver and an empty temporary directory. path_ and catalog_
// remember the files of the last OpenFiles, which ExpectNothingOpen then checks.
class SuperDb2 : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drv_.Load(drvtest::DistDriver("SUPERDRV"))) << drv_.error();
    }
    void TearDown() override { drv_(SVC_CLOSE); }

    intptr_t OpenFiles(const std::string &catalog, const std::string &data,
                       const std::string &name = "DATA.SBD") {
        path_ = tmp_ / name;
        // The last letter of the data file's name becomes C, in the case it had: DATA.SBD gives
        // DATA.SBC and lower.sbd gives lower.sbc.
        catalog_ = path_.substr(0, path_.size() - 1) + (name.back() == 'd' ? "c" : "C");
        drvtest::WriteFile(path_, data);
        drvtest::WriteFile(catalog_, catalog);
        return drv_.Open(path_);
    }
    std::string Field(uint16_t f, int32_t r, uint16_t count = 250) {
        std::string s;
        EXPECT_TRUE(drv_.Get(SVC_GETFIELD, f, r, s, count)) << "field " << f << " record " << r;
        return s;
    }
    std::string Name(uint16_t f, uint16_t count = 31) {
        std::string s;
        EXPECT_TRUE(drv_.Get(SVC_GETNAME, f, 0, s, count)) << "field " << f;
        return s;
    }
    void ExpectNothingOpen() {
        EXPECT_TRUE(drvtest::OpenModesOf(path_).empty()) << "data file left open";
        EXPECT_TRUE(drvtest::OpenModesOf(catalog_).empty()) << "catalog left open";
    }

    Driver drv_;
    drvtest::TempDir tmp_;
    std::string path_, catalog_;
};

// The widths add up to 35, the record length used below. The fields start at 0, 10 and 30 within a
// record.
const std::vector<SbField> kThree = {{"NAME", "10"}, {"STRASSE", "20"}, {"X", "5"}};

TEST_F(SuperDb2, SlotsAndFieldsFollowTheCatalog) {
    std::vector<std::string> records = {
        "Maier     Lindenweg 3         X    ",
        "          " + std::string(20, ' ') + "  a  ",
    };
    // Seven more records make nine. Their number is their index, so "Nr 8" is the last one.
    for (int i = 2; i < 9; i++)
        records.push_back("Nr " + std::to_string(i));
    std::string data = Data(35, records);
    ASSERT_EQ(data.size(), 430u); // ten slots of 43 bytes
    ASSERT_EQ(data.substr(61, 11), "Lindenweg 3") << "record 0's second field at 43 + 8 + 10";
    ASSERT_EQ(OpenFiles(Catalog(kThree), data), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 9);
    ASSERT_EQ(drv_(SVC_FIELDCOUNT), 3);
    EXPECT_EQ(Name(0), "NAME");
    EXPECT_EQ(Name(1), "STRASSE");
    EXPECT_EQ(Name(1, 4), "STRA");
    EXPECT_EQ(Field(0, 0), "Maier");
    EXPECT_EQ(Field(1, 0), "Lindenweg 3");
    EXPECT_EQ(Field(1, 0, 10), "Lindenweg") << "cut to Count, then trailing blanks dropped";
    EXPECT_EQ(Field(2, 0), "X");
    EXPECT_EQ(Field(0, 1), "") << "a field of blanks";
    EXPECT_EQ(Field(2, 1), "  a") << "only trailing blanks are dropped";
    EXPECT_EQ(Field(0, 8), "Nr 8");

    // The 'x' filling tells a buffer the driver left alone from one it emptied.
    std::vector<char> buf(42, 'x');
    EXPECT_EQ(drv_(SVC_GETNAME, 3, 0, buf.data(), 31), 0);
    EXPECT_EQ(buf[0], 'x') << "a name not found leaves the buffer as it was";
    EXPECT_EQ(drv_(SVC_GETNAME, 128, 0, buf.data(), 31), 0);
    // One field past the last, one record past the last and a negative record. Unlike a failed
    // name, a failed field read leaves an empty string.
    for (auto [field, record] : {std::pair{3, 0}, {0, 9}, {0, -1}}) {
        buf[0] = 'x';
        EXPECT_EQ(drv_(SVC_GETFIELD, (uint16_t)field, record, buf.data(), 40), 0);
        EXPECT_EQ(buf[0], 0);
    }
    drv_(SVC_CLOSE);
    ExpectNothingOpen();
}

TEST_F(SuperDb2, NumberLines) {
    struct Case {
        const char *line;
        int width;
    } cases[] = {
        // "   " has no digit: 0, and the search ends with the line.
        {"12", 12},       {"  12", 12}, {"\t12", 12}, {"12 Zeichen", 12}, {"007", 7},
        {"Breite 12", 0}, {"", 0},      {"   ", 0},   {"99999", 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The case's line is the first field's width, so the second field is found only if the
        // width was read as expected.
        std::vector<SbField> fields = {{"A", c.line}, {"B", "3"}};
        // The data is built for the expected width: "12 Zeichen" needs records of 12 + 3 bytes,
        // "99999" records of 65535 + 3. Another reading would move "bcd" or change the record
        // count.
        ASSERT_EQ(
            OpenFiles(Catalog(fields), Data(c.width + 3, {std::string(c.width, 'a') + "bcd"})), 1);
        EXPECT_EQ(drv_(SVC_RECORDCOUNT), 1);
        EXPECT_EQ(Field(1, 0), "bcd");
        drv_(SVC_CLOSE);
    }
}

TEST_F(SuperDb2, CatalogsThatCannotDescribeTheRecordsAreRefused) {
    std::string data = Data(5, {"abcde"});
    std::string full = Catalog({{"EINS", "2"}, {"ZWEI", "3"}});
    std::string toLine70 = full.substr(0, full.find("EINS"));
    struct Case {
        const char *what;
        std::string catalog;
    } cases[] = {
        {"ends before line 70", toLine70.substr(0, toLine70.rfind("Zeile 69"))},
        {"field count line without a digit", Catalog({{"EINS", "2"}}, "Felder")},
        {"field count 0", Catalog({}, "0")},
        {"field count 128", Catalog(std::vector<SbField>(128, {"F", "1"}))},
        {"ends inside the fields", full.substr(0, full.find("ZWEI") + 6)},
        {"fields of width 0 only", Catalog({{"EINS", "0"}})},
        {"empty", ""},
    };
    // The data file is good in each case, so only the catalog can cause the refusal. A refused
    // open must also leave neither file open.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenFiles(c.catalog, data), 0);
        ExpectNothingOpen();
    }
    // The lines passed over behind the last field's width may be missing.
    EXPECT_EQ(OpenFiles(full.substr(0, full.rfind("3\r\n") + 3), data), 1);
    // The first field is 2 wide, so the second starts at the third byte of "abcde".
    EXPECT_EQ(Field(1, 0), "cde");
}

TEST_F(SuperDb2, CatalogNameFromTheDataFileName) {
    std::string data = Data(2, {"ok"});
    path_ = tmp_ / "DATA.SBD";
    drvtest::WriteFile(path_, data);
    catalog_ = tmp_ / "DATA.SBC";
    EXPECT_EQ(drv_.Open(path_), 0) << "no catalog";
    ExpectNothingOpen();

    drvtest::WriteFile(catalog_, Catalog({{"F", "2"}}));
    // The path is handed over in a writable array, so a change made to it during the open would
    // show in the comparison below.
    char path[256];
    snprintf(path, sizeof path, "%s", path_.c_str());
    EXPECT_EQ(drv_(SVC_OPEN, 0, 0, path, 0), 1);
    EXPECT_EQ(std::string(path), path_) << "the caller's path is left as it was";
    // The loop also passes when the list is empty, as it is if the catalog is no longer open after
    // SVC_OPEN.
    for (int m : drvtest::OpenModesOf(catalog_))
        EXPECT_EQ(m, O_RDONLY);
    drv_(SVC_CLOSE);
    ExpectNothingOpen();

    ASSERT_EQ(OpenFiles(Catalog({{"F", "2"}}), data, "lower.sbd"), 1);
    EXPECT_EQ(Field(0, 0), "ok");
}

TEST_F(SuperDb2, RecordCountsBeyondSixteenBits) {
    std::vector<std::string> records(70000);
    for (size_t r = 0; r < records.size(); r++)
        records[r] = std::to_string(r);
    ASSERT_EQ(OpenFiles(Catalog({{"NR", "6"}}), Data(6, records)), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 70000);
    // 70000 cut to 16 bits is 4464, so with a truncated count this record would be the first one
    // refused.
    EXPECT_EQ(Field(0, 4464), "4464");
    EXPECT_EQ(Field(0, 69999), "69999");

    // A data file shorter than its first slot holds no record.
    ASSERT_EQ(OpenFiles(Catalog({{"NR", "6"}}), "short"), 1);
    // The file has 5 bytes and slot 0 alone needs 6 + 8 = 14. The open still succeeds, and the
    // count must be 0, not negative.
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 0);
}

} // namespace
