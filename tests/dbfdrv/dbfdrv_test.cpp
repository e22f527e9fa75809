// DBFDRV.DBD, loaded as the host loads it: values as stored, dates as day.month.year, field
// counts from the descriptors, full 32-bit record numbers, Count honoured, bad tables refused
// without a crash, and tables written by outside tools read back as those tools wrote them.
#include "drvtest.h"

#include <gtest/gtest.h>

#include <random>

using drvtest::Driver;
using drvtest::FileSnapshot;
using drvtest::TempDir;

namespace {

struct Column {
    std::string name;
    char type;
    uint8_t width;
};

// A dBase III plus table as the bytes of a file. The header fields can be set to any value.
struct DbfTable {
    std::vector<Column> columns;
    std::vector<std::string> records; // each without its deletion mark, padded to width
    std::string marks;                // deletion mark per record, ' ' when missing
    long headerLength = -1;           // -1: 32 + 32 x columns + 1
    long recordLength = -1;           // -1: 1 + the widths
    long recordCount = -1;            // -1: the records given
    std::string afterTerminator;      // bytes some writers leave behind the 0x0D

    void Add(const std::vector<std::string> &values, char mark = ' ') {
        std::string r;
        for (size_t i = 0; i < columns.size(); i++) {
            std::string v = i < values.size() ? values[i] : "";
            v.resize(columns[i].width, ' ');
            r += v;
        }
        records.push_back(r);
        marks.push_back(mark);
    }

    std::string Bytes() const {
        long fields = 1;
        for (const Column &c : columns)
            fields += c.width;
        long hl = headerLength >= 0
                      ? headerLength
                      : 32 + 32 * (long)columns.size() + 1 + (long)afterTerminator.size();
        long rl = recordLength >= 0 ? recordLength : fields;
        long n = recordCount >= 0 ? recordCount : (long)records.size();
        std::string b(32, '\0');
        b[0] = 0x03;
        for (int i = 0; i < 4; i++)
            b[4 + i] = (char)(n >> (8 * i));
        b[8] = (char)hl, b[9] = (char)(hl >> 8);
        b[10] = (char)rl, b[11] = (char)(rl >> 8);
        for (const Column &c : columns) {
            std::string d(32, '\0');
            d.replace(0, std::min<size_t>(c.name.size(), 11), c.name.substr(0, 11));
            d[11] = c.type;
            d[16] = (char)c.width;
            b += d;
        }
        b += '\x0d';
        b += afterTerminator;
        if ((long)b.size() < hl)
            b.resize(hl, '\0');
        for (size_t i = 0; i < records.size(); i++)
            b += marks[i] + records[i];
        return b + '\x1a';
    }
};

class DbfDriver : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(drv_.Load(drvtest::DistDriver("DBFDRV"))) << drv_.error(); }

    // Writes bytes as a table, opens it and answers SVC_OPEN's result.
    intptr_t OpenBytes(const std::string &bytes, const std::string &name = "T.DBF") {
        path_ = tmp_ / name;
        drvtest::WriteFile(path_, bytes);
        return drv_.Open(path_);
    }
    std::string Field(uint16_t f, int32_t r, uint16_t count = 250) {
        std::string s;
        return drv_.Get(SVC_GETFIELD, f, r, s, count) ? s : "<0>";
    }
    std::string Name(uint16_t f, uint16_t count = 31) {
        std::string s;
        return drv_.Get(SVC_GETNAME, f, 0, s, count) ? s : "<0>";
    }

    TempDir tmp_;
    Driver drv_;
    std::string path_;
};

DbfTable People() {
    DbfTable t;
    t.columns = {{"NAME", 'C', 10},
                 {"FIRSTNAME", 'C', 9},
                 {"GEBURT", 'D', 8},
                 {"BETRAG", 'N', 8},
                 {"KENN", 'C', 7}};
    t.Add({"Maier", "Hans", "19901231", "   12.50", "ABCDEFG"});
    t.Add({"", "", "        ", "        ", std::string("  x\0y", 5)}, '*');
    t.Add({"M\x81ller", "J\x81rgen", "20000229", "-1234.56", "Z"});
    return t;
}

TEST_F(DbfDriver, ReturnsValuesAsStoredAndDatesAsDayMonthYear) {
    ASSERT_EQ(OpenBytes(People().Bytes()), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 3) << "the deleted record is counted";
    EXPECT_EQ(drv_(SVC_FIELDCOUNT), 5);
    struct {
        uint16_t field;
        int32_t record;
        const char *value;
    } cases[] = {
        {0, 0, "Maier"},                           // trailing blanks dropped
        {2, 0, "31.12.1990"},                      // YYYYMMDD rearranged
        {3, 0, "   12.50"},                        // leading blanks stay
        {4, 0, "ABCDEFG"},    {0, 1, ""},          // blanks only, in a record marked deleted
        {2, 1, "  .  .    "},                      // a blank date is moved unchecked
        {3, 1, ""},           {0, 2, "M\x81ller"}, // CP437 bytes pass through
        {2, 2, "29.02.2000"}, {3, 2, "-1234.56"},  {4, 2, "Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(c.field, c.record), c.value)
            << "field " << c.field << " record " << c.record;

    // Leading blanks and a zero byte stay: the text ends at the zero byte.
    std::vector<char> buf(41, 'Q');
    ASSERT_EQ(drv_(SVC_GETFIELD, 4, 1, buf.data(), 40), 1);
    EXPECT_EQ(std::string(buf.data(), 6), std::string("  x\0y\0", 6));

    EXPECT_EQ(Name(0), "NAME");
    EXPECT_EQ(Name(1), "FIRSTNAME");
    EXPECT_EQ(drv_(SVC_GETKEY, 0, 2, buf.data(), 40), 1);
    EXPECT_STREQ(buf.data(), "M\x81ller");
}

TEST_F(DbfDriver, SmallCountCutsTextNamesAndDates) {
    ASSERT_EQ(OpenBytes(People().Bytes()), 1);
    EXPECT_EQ(Field(4, 0, 4), "ABCD");
    EXPECT_EQ(Name(1, 4), "FIRS");
    EXPECT_EQ(Name(1, 0), "");
    EXPECT_EQ(Field(0, 0, 0), "") << "Count 0 leaves room for the zero byte only";
    EXPECT_EQ(Field(0, 3, 0), "<0>") << "past the last record";
    // A date is 10 characters; with less room it is cut, never written past Count + 1.
    const std::string date = "31.12.1990";
    for (uint16_t count = 0; count <= 11; count++) {
        std::vector<char> buf(count + 1u + 8, '\x7f');
        ASSERT_EQ(drv_(SVC_GETFIELD, 2, 0, buf.data(), count), 1) << count;
        EXPECT_EQ(std::string(buf.data()), date.substr(0, count)) << count;
        for (size_t i = count + 1u; i < buf.size(); i++)
            EXPECT_EQ(buf[i], '\x7f') << "Count " << count << " byte " << i;
    }
}

TEST_F(DbfDriver, FieldCountStopsAtTheDescriptorTerminator) {
    struct {
        const char *what;
        long headerLength;
        std::string after;
        size_t columns;
        long fields;
    } cases[] = {
        {"header length 32 gives no field", 32, "", 1, 0},
        {"header length 63 gives no field", 63, "", 1, 0},
        {"3 fields, header length 129", 129, "", 3, 3},
        {"263 bytes behind the terminator are no fields", -1, std::string(263, '\0'), 7, 7},
        {"header length cuts the descriptors", 32 + 2 * 32, "", 5, 2},
    };
    for (const auto &c : cases) {
        DbfTable t;
        for (size_t i = 0; i < c.columns; i++)
            t.columns.push_back({"F" + std::to_string(i), 'C', 3});
        t.Add({"abc", "def", "ghi"});
        t.headerLength = c.headerLength;
        t.afterTerminator = c.after;
        ASSERT_EQ(OpenBytes(t.Bytes()), 1) << c.what;
        EXPECT_EQ(drv_(SVC_FIELDCOUNT), c.fields) << c.what;
        EXPECT_EQ(Name((uint16_t)c.fields), "<0>") << c.what;
        EXPECT_EQ(Field((uint16_t)c.fields, 0), "<0>") << c.what;
        drv_(SVC_CLOSE);
    }
}

TEST_F(DbfDriver, RecordsBeyond65535AreReachedByTheirWholeNumber) {
    DbfTable t;
    t.columns = {{"NR", 'N', 6}};
    for (int i = 0; i < 70000; i++)
        t.Add({std::to_string(i)});
    ASSERT_EQ(OpenBytes(t.Bytes()), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 70000);
    for (int32_t r : {0, 1, 65535, 65536, 65537, 69999})
        EXPECT_EQ(Field(0, r), std::to_string(r)) << r;
    EXPECT_EQ(Field(0, 70000), "<0>") << "past the last record";
    EXPECT_EQ(Field(0, -1), "<0>");
}

TEST_F(DbfDriver, ScanAndCountServicesWriteNothing) {
    ASSERT_EQ(OpenBytes(People().Bytes()), 1);
    std::vector<char> table(64, '\x5a');
    EXPECT_EQ(drv_(SVC_SCANRECORDS, 0, 0, table.data(), 0), 0);
    EXPECT_EQ(drv_(SVC_COUNTRECORDS, 0, 0, table.data(), 0), 0);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\x5a'), 64);
}

// Bad tables: each is refused, or read as far as it holds data; none crashes, none is
// written, and a refused table is not left open.
TEST_F(DbfDriver, BadTablesAreRefusedOrReadSafely) {
    std::string good = People().Bytes();
    DbfTable tooMany;
    for (int i = 0; i < 300; i++)
        tooMany.columns.push_back({"F" + std::to_string(i), 'C', 1});
    DbfTable headerBelow32 = People();
    headerBelow32.headerLength = 31;
    DbfTable recordLength0 = People();
    recordLength0.recordLength = 0;
    std::string garbage(4096, '\0');
    std::mt19937 rng(7);
    for (char &c : garbage)
        c = (char)rng();

    struct {
        const char *what;
        std::string bytes;
    } refused[] = {
        {"empty file", ""},
        {"header cut short", good.substr(0, 20)},
        {"descriptors cut short", good.substr(0, 32 + 40)},
        {"300 descriptors, more than the 255 the tables hold", tooMany.Bytes()},
        {"header length below 32", headerBelow32.Bytes()},
        {"record length 0", recordLength0.Bytes()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenBytes(c.bytes), 0);
        EXPECT_TRUE(drvtest::OpenModesOf(path_).empty()) << "a refused table stays open";
        EXPECT_EQ(drv_(SVC_FIELDCOUNT), 0);
        EXPECT_EQ(Field(0, 0), "<0>");
        EXPECT_EQ(Name(0), "<0>");
    }

    // Garbage: whatever its bytes announce, every answer stays within its buffer.
    FileSnapshot before;
    if (OpenBytes(garbage) == 1) {
        before = FileSnapshot::Take(path_);
        uint16_t fields = (uint16_t)drv_(SVC_FIELDCOUNT);
        EXPECT_LE(fields, 255);
        for (uint16_t f = 0; f < fields; f++)
            for (int32_t r = 0; r < 3; r++)
                Field(f, r, 40);
        drv_(SVC_CLOSE);
        EXPECT_TRUE(FileSnapshot::Take(path_) == before);
    }

    // A table cut inside record 1: record 0 whole, record 1 as far as it goes, then nothing.
    DbfTable cut = People();
    std::string bytes = cut.Bytes();
    long hl = 32 + 32 * 5 + 1, rl = 1 + 10 + 9 + 8 + 8 + 7;
    ASSERT_EQ(OpenBytes(bytes.substr(0, hl + rl + 1 + 10 + 4)), 1);
    before = FileSnapshot::Take(path_);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 3) << "the header's count is reported as it stands";
    EXPECT_EQ(Field(0, 0), "Maier");
    EXPECT_EQ(Field(2, 0), "31.12.1990");
    EXPECT_EQ(Field(0, 1), "");
    EXPECT_EQ(Field(1, 1), "") << "4 blanks of 9 are there";
    EXPECT_EQ(Field(2, 1), "<0>");
    EXPECT_EQ(Field(0, 2), "<0>");
    drv_(SVC_CLOSE);
    EXPECT_TRUE(FileSnapshot::Take(path_) == before);

    // No records at all.
    DbfTable none = People();
    none.records.clear();
    none.marks.clear();
    ASSERT_EQ(OpenBytes(none.Bytes()), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 0);
    EXPECT_EQ(drv_(SVC_FIELDCOUNT), 5);
    EXPECT_EQ(Name(4), "KENN");
    EXPECT_EQ(Field(0, 0), "<0>");
    drv_(SVC_CLOSE);
}

TEST_F(DbfDriver, LongPathsOpenAndTooLongPathsAreRefused) {
    // A path of about 300 characters, in folders of 50.
    std::string dir = tmp_.path();
    while (dir.size() < 290) {
        dir += "/" + std::string(50 - 1, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    std::string path = dir + "/ADRESSEN.DBF";
    ASSERT_GE(path.size(), 300u);
    drvtest::WriteFile(path, People().Bytes());
    EXPECT_EQ(drv_.Open(path), 1);
    EXPECT_EQ(Field(0, 0), "Maier");
    drv_(SVC_CLOSE);

    // Longer than any path the system takes: refused, not cut to some other file.
    std::string tooLong = "/" + std::string(PATH_MAX + 10, 'x');
    EXPECT_EQ(drv_.Open(tooLong), 0);
}

TEST_F(DbfDriver, ASecondOpenReplacesTheFirstTable) {
    ASSERT_EQ(OpenBytes(People().Bytes(), "A.DBF"), 1);
    std::string first = path_;
    DbfTable other;
    other.columns = {{"X", 'C', 2}};
    other.Add({"ok"});
    ASSERT_EQ(OpenBytes(other.Bytes(), "B.DBF"), 1);
    EXPECT_TRUE(drvtest::OpenModesOf(first).empty()) << "the replaced table is still open";
    EXPECT_EQ(Field(0, 0), "ok");
    // A failed open leaves nothing open either.
    EXPECT_EQ(OpenBytes("short", "C.DBF"), 0);
    EXPECT_TRUE(drvtest::OpenModesOf(tmp_ / "B.DBF").empty());
    EXPECT_EQ(Field(0, 0), "<0>");
}

// Tables written by python3-dbf, shapelib and the xlsx package read back as written.
class OutsideTool : public testing::TestWithParam<const char *> {};

std::vector<std::vector<std::string>> ReadExpect(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(drvtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
    }
    return rows;
}

// The tools pad numbers with leading blanks to the field's width.
std::string LeadingBlanksDropped(const std::string &s) {
    size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? "" : s.substr(i);
}

TEST_P(OutsideTool, ReadsTheValuesTheToolWrote) {
    std::string base = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/dbf/" + GetParam();
    auto expect = ReadExpect(base + ".expect");
    ASSERT_GE(expect.size(), 2u);
    std::string data = base + ".dbf";
    FileSnapshot before = FileSnapshot::Take(data);

    Driver drv(drvtest::DistDriver("DBFDRV"));
    ASSERT_TRUE(drv.ok());
    ASSERT_EQ(drv.Open(data), 1);
    const auto &names = expect[0];
    ASSERT_EQ(drv(SVC_FIELDCOUNT), (intptr_t)names.size());
    ASSERT_EQ(drv(SVC_RECORDCOUNT), (intptr_t)expect.size() - 1);
    for (uint16_t f = 0; f < names.size(); f++) {
        std::string name;
        ASSERT_TRUE(drv.Get(SVC_GETNAME, f, 0, name, 31));
        EXPECT_EQ(name, names[f]);
    }
    for (size_t r = 1; r < expect.size(); r++) {
        ASSERT_EQ(expect[r].size(), names.size()) << "line " << r + 1;
        for (uint16_t f = 0; f < names.size(); f++) {
            std::string v;
            ASSERT_TRUE(drv.Get(SVC_GETFIELD, f, (int32_t)(r - 1), v, 250));
            EXPECT_EQ(LeadingBlanksDropped(v), LeadingBlanksDropped(expect[r][f]))
                << names[f] << " of record " << r - 1;
        }
    }
    EXPECT_EQ(drv(SVC_CLOSE), 0);
    EXPECT_TRUE(FileSnapshot::Take(data) == before);
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideTool, testing::Values("pydbf", "shapelib", "xlsx"));

} // namespace
