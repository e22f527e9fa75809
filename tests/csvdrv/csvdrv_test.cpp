// CSVDRV.DBD, loaded as the host loads it: the files spreadsheets and scripts write (every
// dialect in tests/data/modern read as Python's csv module reads it), then small files for the
// rules the samples do not show.
#include "drvtest.h"
#include "expected.h"

#include <gtest/gtest.h>

#include <optional>

#include <sched.h>

using drvtest::Driver;
using drvtest::TempDir;

namespace {

// A data file opened, counted and scanned as the host does.
struct Opened {
    Driver drv{drvtest::DistDriver("CSVDRV")};
    std::vector<uint32_t> table;
    uint16_t fields = 0;

    bool Open(const std::string &path) {
        if (drv.Open(path) != 1)
            return false;
        int32_t n = (int32_t)drv(SVC_COUNTRECORDS);
        table.assign((size_t)n + 1, 0);
        EXPECT_EQ(drv(SVC_SCANRECORDS, 0, 0, (char *)table.data()), n);
        fields = (uint16_t)drv(SVC_FIELDCOUNT);
        return true;
    }
    size_t Records() const { return table.size() - 1; }
    std::optional<std::string> Name(uint16_t f, uint16_t count = 31) {
        std::string s;
        return drv.Get(SVC_GETNAME, f, 0, s, count) ? std::optional(s) : std::nullopt;
    }
    std::optional<std::string> Value(size_t r, uint16_t f, uint16_t count = 250) {
        std::string s;
        return drv.Get(SVC_GETFIELD, f, (int32_t)table.at(r), s, count) ? std::optional(s)
                                                                        : std::nullopt;
    }
    // Every field of every record as these texts, "<none>" for a field the record lacks.
    void ExpectRecords(const std::vector<std::vector<std::string>> &records) {
        ASSERT_EQ(Records(), records.size());
        for (size_t r = 0; r < records.size(); r++)
            for (uint16_t f = 0; f < fields; f++)
                EXPECT_EQ(Value(r, f).value_or("<none>"), records[r][f])
                    << "record " << r << " field " << f;
    }
};

class Dialect : public testing::TestWithParam<const char *> {};

TEST_P(Dialect, ReadsWhatPythonsCsvModuleReads) {
    std::string path = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/" + GetParam();
    drvtest::Expected expect = drvtest::ReadExpected(path + ".expected.json");
    ASSERT_TRUE(expect.ok);
    Opened o;
    // No names: a file without a names line, read with HEADER=no.
    std::string header = expect.names.empty() ? "HEADER=no" : "HEADER=";
    ASSERT_EQ(o.drv(SVC_OPTION, 0, 0, header.data()), 1);
    ASSERT_TRUE(o.Open(path));
    bool unicode = expect.encoding != "utf-8"; // a byte-order mark or UTF-16
    EXPECT_EQ(o.drv(SVC_CODEPAGE), unicode ? 65001 : 0);
    size_t fields =
        expect.names.size(); // the longest line's: rows longer than the names keep theirs
    for (const auto &r : expect.records)
        fields = std::max(fields, r.size());
    ASSERT_EQ(o.fields, fields);
    for (uint16_t f = 0; f < o.fields; f++) // past the names: the host's "Field n"
        EXPECT_EQ(o.Name(f),
                  f < expect.names.size() ? std::optional(expect.names[f]) : std::nullopt);
    ASSERT_EQ(o.Records(), expect.records.size());
    for (size_t r = 0; r < expect.records.size(); r++)
        for (uint16_t f = 0; f < o.fields; f++)
            EXPECT_EQ(o.Value(r, f), f < expect.records[r].size()
                                         ? std::optional(expect.records[r][f])
                                         : std::nullopt) // a short record has no such field
                << "record " << r << " field " << f;
}

INSTANTIATE_TEST_SUITE_P(Files, Dialect,
                         testing::Values("lo_comma.csv", "lo_semicolon_de.csv", "lo_tab.tsv",
                                         "lo_unicode.txt", "gn_comma.csv", "gn_semicolon.csv",
                                         "py_crlf.csv", "py_cr.csv", "py_bom.csv", "py_pipe.csv",
                                         "py_noend.csv", "xlsx_bom.csv", "py_ragged.csv",
                                         "py_utf16le.txt", "zone1970.tab", "UnicodeData.txt"),
                         [](const auto &info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// Rules on files of a few bytes each: (bytes, names, records as field texts).
TEST(Csv, SmallFiles) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> records;
        bool noNames = false; // HEADER=no: the first line is record 0, the host names the fields
        const char *delimiter = "";
    } cases[] = {
        {"empty file", "", {}, {}},
        {"names only, no line end", "a,b", {"a", "b"}, {}},
        {"names only", "a,b\r\n", {"a", "b"}, {}},
        {"last line without line end", "a,b\nx,y", {"a", "b"}, {{"x", "y"}}},
        {"DOS end mark after the last line", "a\r\nx\r\n\x1a", {"a"}, {{"x"}}},
        {"empty fields and a short record",
         "a,b,c\n,,\nx\n",
         {"a", "b", "c"},
         {{"", "", ""}, {"x", "<none>", "<none>"}}},
        {"quoted line end and separator",
         "a;b\n\"1;\r\n2\";\"\"\"\"\n",
         {"a", "b"},
         {{"1;\r\n2", "\""}}},
        {"text after a closing quote", "a,b\n\"x\"y,z\n", {"a", "b"}, {{"xy", "z"}}},
        {"unclosed quote runs to the end",
         "a,b\n1,\"open\nstill\n",
         {"a", "b"},
         {{"1", "open\nstill\n"}}},
        {"the separator every line agrees on", "a\tb,c\nx\ty\n", {"a", "b,c"}, {{"x", "y"}}},
        {"CR line ends", "a|b\rx|y\r", {"a", "b"}, {{"x", "y"}}},
        {"HEADER=no", "a,b\r\nx,y\r\n", {}, {{"a", "b"}, {"x", "y"}}, true},
        {"HEADER=no, a byte-order mark",
         "\xEF\xBB\xBF"
         "a,b\nx,y",
         {},
         {{"a", "b"}, {"x", "y"}},
         true},
        {"HEADER=no, one line without line end", "a,b", {}, {{"a", "b"}}, true},
        {"HEADER=no, a quoted line end in the first line",
         "\"a\nb\",c\n",
         {},
         {{"a\nb", "c"}},
         true},
        {"HEADER=no, empty file", "", {}, {}, true},
        {"blank lines are no records",
         "\na,b\n\nx,y\r\n\r\n\rz,w\n\n",
         {"a", "b"},
         {{"x", "y"}, {"z", "w"}}},
        {"a blank line inside quotes is text", "a\n\"x\n\ny\"\n\n", {"a"}, {{"x\n\ny"}}},
        {"blanks kept as written", "a,b\n 08075, x \n", {"a", "b"}, {{" 08075", " x "}}},
        {"comments at the top and between records, the separator from the others",
         "# one, two, three\n#\na\tb\nx\ty\n# a, b\n\nz\tw\n",
         {"a", "b"},
         {{"x", "y"}, {"z", "w"}}},
        {"a # is text where the file begins with none", "a,b\n#1,x\n", {"a", "b"}, {{"#1", "x"}}},
        {"fields beyond the names line are kept",
         "a,b\n1,2,3,4\n5\n",
         {"a", "b"},
         {{"1", "2", "3", "4"}, {"5", "<none>", "<none>", "<none>"}}},
        {"DELIMITER= names the separator",
         "a;b,c\nx;y,z\n",
         {"a", "b,c"},
         {{"x", "y,z"}},
         false,
         "semicolon"},
        {"DELIMITER= of one character", "a|b\tc\n", {"a|b", "c"}, {}, false, "\t"},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = tmp / "T.CSV";
        drvtest::WriteFile(path, c.bytes);
        Opened o;
        std::string header = c.noNames ? "HEADER=no" : "HEADER="; // the state outlives a file
        std::string delimiter = std::string("DELIMITER=") + c.delimiter;
        EXPECT_EQ(o.drv(SVC_OPTION, 0, 0, header.data()), 1);
        EXPECT_EQ(o.drv(SVC_OPTION, 0, 0, delimiter.data()), 1);
        ASSERT_TRUE(o.Open(path));
        if (c.noNames)
            EXPECT_EQ(o.Name(0), std::nullopt);
        else
            ASSERT_EQ(o.fields,
                      std::max(c.names.size(), c.records.empty() ? 0 : c.records[0].size()));
        for (uint16_t f = 0; f < o.fields; f++) // past the names line: named by the host
            EXPECT_EQ(o.Name(f), f < c.names.size() ? std::optional(c.names[f]) : std::nullopt);
        o.ExpectRecords(c.records);
        EXPECT_EQ(o.Name(o.fields), std::nullopt);
    }
}

// A blank cell of the names line has no name (the host's "Field n"); an unknown DELIMITER= is
// refused.
TEST(Csv, BlankNamesAndUnknownDelimiters) {
    TempDir tmp;
    std::string path = tmp / "T.CSV";
    drvtest::WriteFile(path, "a,,c\n1,2,3\n");
    Opened o;
    std::string bad = "DELIMITER=ab", none = "DELIMITER=auto";
    EXPECT_EQ(o.drv(SVC_OPTION, 0, 0, bad.data()), 0);
    EXPECT_EQ(o.drv(SVC_OPTION, 0, 0, none.data()), 1);
    ASSERT_TRUE(o.Open(path));
    EXPECT_EQ(o.Name(0), "a");
    EXPECT_EQ(o.Name(1), std::nullopt);
    EXPECT_EQ(o.Value(0, 1), "2");
}

// Count cuts a text; the walk resumes where it stopped, so every field of a line of 40,000
// reads in one pass; the names line is no record.
TEST(Csv, CountLongLinesAndTheNamesLine) {
    TempDir tmp;
    std::string head, line;
    for (unsigned i = 0; i < 40000; i++) {
        head += (i ? ",f" : "f") + std::to_string(i);
        line += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    }
    std::string path = tmp / "WIDE.CSV";
    drvtest::WriteFile(path, head + "\r\n" + line + "\r\n");
    Opened o;
    ASSERT_TRUE(o.Open(path));
    ASSERT_EQ(o.fields, 40000);
    ASSERT_EQ(o.Records(), 1u);
    for (uint16_t f = 0; f < 40000; f++)
        ASSERT_EQ(o.Value(0, f), std::to_string(f));
    EXPECT_EQ(o.Value(0, 12345, 3), "123");
    EXPECT_EQ(o.Name(39999), "f39999");
    std::string s;
    EXPECT_FALSE(o.drv.Get(SVC_GETFIELD, 0, 0, s)) << "locator 0 is the names line";
}

// A file read in parts side by side (9 MB, 4 MB at least a part) whose parts begin inside quoted
// fields that hold line ends and doubled quotes: the same records as when it is read on one core.
TEST(Csv, PartsSideBySideReadAsOne) {
    TempDir tmp;
    std::string text;
    for (int i = 0; i < 20; i++)
        text += "a \"\"quoted\"\" word\r\n";
    const size_t records = 9000000 / (text.size() + 16);
    std::string rest; // every record but the first, whose text is padded below
    for (size_t r = 1; r < records; r++)
        rest += std::to_string(r) + ",\"" + text + "\"," + std::to_string(r % 7) +
                (r % 3 ? "\r\n" : "\r\n\r\n"); // blank lines are no records
    const std::string head = "id,text,n\r\n0,\"";
    const std::string first = head + text + "\",0\r\n";
    std::string base = first + rest;
    std::vector<bool> odd(base.size() + 1); // odd quotes before each offset
    for (size_t i = 0; i < base.size(); i++)
        odd[i + 1] = odd[i] != (base[i] == '"');
    // Padding after the first quote moves the rest: every part of 2, 3 or 4 then begins inside
    // a quoted text.
    size_t pad = 0;
    auto allInside = [&](size_t p) {
        for (size_t parts = 2; parts <= 4; parts++)
            for (size_t k = 1; k < parts; k++)
                if (!odd[(base.size() + p) / parts * k - p])
                    return false;
        return true;
    };
    while (!allInside(pad))
        ++pad;
    std::string bytes = head + std::string(pad, 'x') + text + "\",0\r\n" + rest;
    std::string path = tmp / "PARTS.CSV";
    drvtest::WriteFile(path, bytes);
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); // one core: one part
    Opened single;
    bool opened = single.Open(path);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(single.Records(), records);
    Opened parts;
    ASSERT_TRUE(parts.Open(path));
    ASSERT_EQ(parts.table, single.table);
    for (size_t r : {size_t(0), records / 4, records / 3, records / 2, records - 1}) {
        EXPECT_EQ(parts.Value(r, 0), std::to_string(r));
        EXPECT_EQ(parts.Value(r, 2), std::to_string(r % 7));
    }
}

} // namespace
