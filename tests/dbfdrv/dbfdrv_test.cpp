// DBFDRV.DBD, loaded as the host loads it: values as stored, dates as day.month.year, field
// counts from the descriptors, full 32-bit record numbers, Count honoured, bad tables refused
// without a crash, and tables written by outside tools read back as those tools wrote them.
#include "drvtest.h"
#include "expected.h"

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
        {2, 1, "  .  .    "},                      // the blank date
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

// Every empty form of a date, as writers store it, is the blank date (the host shows it empty).
TEST_F(DbfDriver, EmptyDatesOfEveryFormAreTheBlankDate) {
    DbfTable t;
    t.columns = {{"D", 'D', 8}};
    const char *empty[] = {"00000000", "1990    ", "    1231", "19900000",
                           "00001231", "   0    ", "1990-12-"};
    for (const char *e : empty)
        t.Add({e});
    t.Add({"19000101"});
    ASSERT_EQ(OpenBytes(t.Bytes()), 1);
    for (int32_t r = 0; r < int32_t(std::size(empty)); r++)
        EXPECT_EQ(Field(0, r), "  .  .    ") << empty[r];
    EXPECT_EQ(Field(0, int32_t(std::size(empty))), "01.01.1900");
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
        EXPECT_LE(fields, 2046);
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
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 2) << "cut to the records the file holds";
    EXPECT_EQ(Field(0, 0), "Maier");
    EXPECT_EQ(Field(2, 0), "31.12.1990");
    EXPECT_EQ(Field(0, 1), "");
    EXPECT_EQ(Field(1, 1), "") << "4 blanks of 9 are there";
    EXPECT_EQ(Field(2, 1), "<0>");
    EXPECT_EQ(Field(0, 2), "<0>");
    drv_(SVC_CLOSE);
    EXPECT_TRUE(FileSnapshot::Take(path_) == before);

    // 300 descriptors: more than dBase III's 128, as wide tables from R have.
    ASSERT_EQ(OpenBytes(tooMany.Bytes()), 1);
    EXPECT_EQ(drv_(SVC_FIELDCOUNT), 300);
    EXPECT_EQ(Name(299), "F299");
    drv_(SVC_CLOSE);

    // A damaged header claiming 1.7 billion records in a small file: the count is what the
    // file can hold, so nothing beyond it is read or listed.
    DbfTable huge = People();
    huge.recordCount = 1700000000;
    ASSERT_EQ(OpenBytes(huge.Bytes()), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 3);
    drv_(SVC_CLOSE);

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

// Tables today's programs write (tests/data/modern): memo texts from .DBT and .FPT, Visual
// FoxPro's binary types and 282 fields, as dbfread reads them. Memo texts arrive cut to Count.
class ModernTable : public testing::TestWithParam<const char *> {};

TEST_P(ModernTable, ReadsWhatDbfreadReads) {
    std::string data = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/" + GetParam();
    drvtest::Expected expect = drvtest::ReadExpected(data + ".expected.json");
    ASSERT_TRUE(expect.ok);
    Driver drv(drvtest::DistDriver("DBFDRV"));
    ASSERT_TRUE(drv.ok());
    ASSERT_EQ(drv.Open(data), 1);
    ASSERT_EQ(drv(SVC_FIELDCOUNT), (intptr_t)expect.names.size());
    ASSERT_EQ(drv(SVC_RECORDCOUNT), (intptr_t)expect.records.size());
    for (uint16_t f = 0; f < expect.names.size(); f++) {
        std::string name;
        ASSERT_TRUE(drv.Get(SVC_GETNAME, f, 0, name, 31));
        EXPECT_EQ(name, expect.names[f]);
    }
    for (size_t r = 0; r < expect.records.size(); r++)
        for (uint16_t f = 0; f < expect.names.size(); f++) {
            std::string v, want = drvtest::Convert(expect.records[r][f], "UTF-8", "CP1252");
            ASSERT_TRUE(drv.Get(SVC_GETFIELD, f, (int32_t)r, v, 250));
            if (v == "  .  .    ")
                v.clear(); // the empty date, as the host shows it
            EXPECT_EQ(LeadingBlanksDropped(v), want.substr(0, 250))
                << expect.names[f] << " of record " << r;
        }
    EXPECT_EQ(drv(SVC_CLOSE), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ModernTable,
                         testing::Values("pd_memo3.dbf", "pd_fox.dbf", "pd_vfp.dbf",
                                         "ogr_wide.dbf"),
                         [](const auto &info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// What no program at hand writes, built byte by byte: a dBase IV table with its memo blocks
// (version 0x8B), and a dBase 7 table (version 4, 48-byte descriptors, long names, binary
// integers, timestamps).
TEST_F(DbfDriver, DbaseFourMemoAndDbaseSeven) {
    DbfTable t;
    t.columns = {{"NAME", 'C', 6}, {"NOTE", 'M', 10}};
    t.Add({"Maier", "         1"});
    t.Add({"Lee", "          "});
    t.Add({"Zoe", "         2"});
    std::string dbf = t.Bytes();
    dbf[0] = (char)0x8B;
    // dBase IV memo file: 256-byte blocks (size at offset 20); a block starts FF FF 08 00 and
    // the length of mark, length and text.
    std::string dbt(256, '\0');
    dbt[20] = 0x00, dbt[21] = 0x01;
    auto block = [](const std::string &text) {
        std::string b("\xFF\xFF\x08\x00", 4);
        uint32_t n = (uint32_t)text.size() + 8;
        for (int i = 0; i < 4; i++)
            b += (char)(n >> (8 * i));
        b += text;
        b.resize((b.size() + 255) / 256 * 256, '\x1a');
        return b;
    };
    dbt += block("Erste Zeile\r\nzweite");
    dbt += block(std::string(300, 'y')); // blocks 2 and 3
    drvtest::WriteFile(tmp_ / "M4.DBT", dbt);
    ASSERT_EQ(OpenBytes(dbf, "M4.DBF"), 1);
    EXPECT_EQ(Field(1, 0), "Erste Zeile\r\nzweite");
    EXPECT_EQ(Field(1, 1), "");
    EXPECT_EQ(Field(1, 2, 40), std::string(40, 'y'));
    drv_(SVC_CLOSE);

    // dBase 7: a 68-byte header, then 48-byte descriptors (name 32 bytes, type at 32, width at
    // 33), the 0x0D terminator, the records.
    std::string seven(68, '\0');
    seven[0] = 0x04;
    seven[4] = 2;
    struct {
        std::string name;
        char type;
        int width;
    } cols[] = {{"A_VERY_LONG_FIELD_NAME", 'C', 5}, {"N", 'I', 4}, {"WHEN", '@', 8}};
    int rl = 1;
    for (auto &c : cols) {
        std::string d(48, '\0');
        d.replace(0, c.name.size(), c.name);
        d[32] = c.type;
        d[33] = (char)c.width;
        seven += d;
        rl += c.width;
    }
    seven += '\x0d';
    int hl = (int)seven.size();
    seven[8] = (char)hl, seven[9] = (char)(hl >> 8), seven[10] = (char)rl;
    // 42 and -7: big-endian with the sign bit flipped; 2448257 is 31.12.1990 as a Julian day
    uint32_t day = 2448257, ms = (23 * 3600 + 59 * 60 + 58) * 1000u;
    std::string when;
    for (int i = 0; i < 4; i++)
        when += (char)(day >> (8 * i));
    for (int i = 0; i < 4; i++)
        when += (char)(ms >> (8 * i));
    seven += std::string(" abc  \x80\x00\x00\x2A", 10) + when;
    seven += std::string(" xy   \x7F\xFF\xFF\xF9", 10) + std::string(8, '\0');
    seven += '\x1a';
    ASSERT_EQ(OpenBytes(seven, "SEVEN.DBF"), 1);
    EXPECT_EQ(drv_(SVC_FIELDCOUNT), 3);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 2);
    EXPECT_EQ(Name(0), "A_VERY_LONG_FIELD_NAME");
    EXPECT_EQ(Name(2), "WHEN");
    EXPECT_EQ(Field(0, 0), "abc");
    EXPECT_EQ(Field(1, 0), "42");
    EXPECT_EQ(Field(1, 1), "-7");
    EXPECT_EQ(Field(2, 0), "31.12.1990 23:59:58");
    EXPECT_EQ(Field(2, 1), "");
}

} // namespace
