// The SDF driver, called as the host calls it.
#include "textdriver.h"

using textdriver::Call;

namespace {

class Fixdrv : public textdriver::DriverTest {
  protected:
    intptr_t OpenSdf(const std::string &bytes) { return Open(bytes, "data.sdf"); }
};

TEST_F(Fixdrv, FixedAnswers) {
    EXPECT_STREQ((const char *)Call(SVC_IDENTIFY), "ASCII (SDF)");
    EXPECT_STREQ((const char *)Call(SVC_EXTENSION), "*.SDF");
    EXPECT_EQ(Call(SVC_FLAGS), 0x1000);
    EXPECT_EQ(Call(SVC_LOCATORSIZE), 4);
    EXPECT_EQ(Call(SVC_RECORDCOUNT), -1);
}

// Header ".Name     .City": Name at column 0, width 10; City at column 10, to the line's end.
TEST_F(Fixdrv, ColumnsFromTheHeaderLine) {
    ASSERT_EQ(OpenSdf(".Name     .City\r\n"
                      "Smith     Bonn\r\n"
                      "abc\r\n"
                      "   Jones  Bad Ems  \r\n"),
              1);
    EXPECT_EQ(FieldCount(), 2);
    EXPECT_EQ(Scan(), (std::vector<uint32_t>{16, 32, 37, 58}));
    EXPECT_EQ(Name(0), "Name     "); // the field's width minus its dot
    EXPECT_EQ(Name(1), "City");
    EXPECT_EQ(Name(0, 3), "Nam");
    EXPECT_EQ(Name(2), "<none>");
    EXPECT_EQ(Field(0, 16), "Smith     ");
    EXPECT_EQ(Field(1, 16), "Bonn");
    EXPECT_EQ(Field(0, 16, 3), "Smi");
    EXPECT_EQ(Field(0, 32), "abc");
    EXPECT_EQ(Field(1, 32), ""); // the line ends before the field's column
    EXPECT_EQ(Field(0, 37), "   Jones  ");
    EXPECT_EQ(Field(1, 37), "Bad Ems  ");
    EXPECT_EQ(Field(2, 16), "<none>");
    EXPECT_EQ(Call(SVC_CLOSE), 0);
}

// Tabs stop every 8 columns, in data lines and in the header line.
TEST_F(Fixdrv, TabsExpandToEightColumnStops) {
    struct Case {
        const char *header;
        const char *line;
        std::vector<std::string> fields;
    } cases[] = {
        {".", "abc\tX", {"abc     X"}},              // tab at column 3: 5 blanks
        {".", "abcdefg\tX", {"abcdefg X"}},          // at column 7: 1 blank
        {".", "abcdefgh\tX", {"abcdefgh        X"}}, // at column 8: 8 blanks
        {".a      .b", "x\ty", {"x       ", "y"}},
        {"\t.a\t.b", "12345678abcdefghXY", {"abcdefgh", "XY"}}, // dots at columns 8 and 16
        {".a .b", "\tZ", {"   ", "     Z"}}, // a tab's blanks split across two fields
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(OpenSdf(std::string(c.header) + "\r\n" + c.line + "\r\n"), 1);
        uint32_t rec = (uint32_t)strlen(c.header) + 1;
        ASSERT_EQ(FieldCount(), (int)c.fields.size());
        for (size_t i = 0; i < c.fields.size(); i++)
            EXPECT_EQ(Field((uint16_t)i, rec), c.fields[i]) << "field " << i;
    }
}

// Locators for each kind of line end: record 0 just past the header line's end.
TEST_F(Fixdrv, LineEnds) {
    ExpectLineEnds(
        {
            {"CR LF", ".a\r\nx\r\ny\r\nz\r\n", {3, 6, 9, 12}, {"x", "y", "z"}},
            {"CR", ".a\rx\ry\r", {3, 5, 7}, {"x", "y"}},
            {"LF", ".a\nx\ny\n", {3, 5, 7}, {"x", "y"}},
            {"empty lines", ".a\n\nx\r\n\r\ny\r", {3, 4, 6, 8, 11}, {"", "x", "", "y"}},
            {"no end on last line", ".a\r\nx\r\ny", {3, 6}, {"x"}},
            {"header only", ".a\r\n", {3}, {}},
            {"header without line end", ".a", {2}, {}},
            {"zero byte hides nothing",
             std::string(".a\r\nx\0q\r\ny\r\n", 12),
             {3, 8, 11},
             {"x", "y"}},
        },
        "data.sdf");
}

TEST_F(Fixdrv, HeaderLimits) {
    ASSERT_EQ(OpenSdf("Name City\r\nSmith\r\n"), 1); // no dot: no fields
    EXPECT_EQ(FieldCount(), 0);
    EXPECT_EQ(Name(0), "<none>");
    EXPECT_EQ(Field(0, 11), "<none>");

    std::string dots(300, '.');
    ASSERT_EQ(OpenSdf("xx" + dots + "\r\n" + std::string(400, 'v') + "\r\n"), 1);
    EXPECT_EQ(FieldCount(), 256);  // further dots are ignored
    EXPECT_EQ(Field(0, 303), "v"); // text in front of the first dot belongs to no field
    EXPECT_EQ(Field(255, 303), std::string(400 - 257, 'v'));
}

TEST_F(Fixdrv, OpenFailsAndLeavesNothingOpen) {
    size_t before = textdriver::OpenDescriptors();
    EXPECT_EQ(OpenSdf(""), 0); // the header line cannot be read
    char missing[] = "/nonexistent/X.SDF";
    EXPECT_EQ(Call(SVC_OPEN, 0, 0, missing), 0);
    EXPECT_EQ(textdriver::OpenDescriptors(), before);
}

TEST_F(Fixdrv, SecondOpenReplacesFirst) {
    ASSERT_EQ(Open(".a .b .c\r\n1  2  3\r\n", "one.sdf"), 1);
    EXPECT_EQ(Field(2, 10), "3");
    ASSERT_EQ(Open(".wide     \r\n1  2  3\r\n", "two.sdf"), 1);
    EXPECT_EQ(FieldCount(), 1);
    EXPECT_EQ(Name(0), "wide     ");
    EXPECT_EQ(Field(0, 12), "1  2  3");
    EXPECT_EQ(Field(2, 12), "<none>");
}

TEST_F(Fixdrv, UnreadableLocatorsAnswerZero) {
    ASSERT_EQ(OpenSdf(".a\r\nx\r\n"), 1);
    EXPECT_EQ(Field(0, 7), "<none>");
    EXPECT_EQ(Field(0, 0x7FFFFFFF), "<none>");
    EXPECT_EQ(Field(0, 3), "x");
}

// A field beyond column 65535 of a line longer than the read-ahead block, and many records.
TEST_F(Fixdrv, LongLinesAndManyRecords) {
    std::string header = ".id" + std::string(99997, ' ') + ".far\r\n";
    std::string bytes = header;
    const int n = 70000;
    for (int i = 0; i < n; i++) {
        std::string id = std::to_string(i);
        bytes +=
            id +
            (i % 1000 == 0 ? std::string(100000 - id.size(), '-') + "far" + id : std::string()) +
            "\r\n";
    }
    ASSERT_EQ(OpenSdf(bytes), 1);
    EXPECT_EQ(Name(1), "far");
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table.size(), (size_t)n + 1);
    EXPECT_EQ(table[0], header.size() - 1);
    EXPECT_EQ(table.back(), bytes.size() - 1);
    for (int r : {0, 1, 999, 1000, 69000, 69999}) {
        std::string id = std::to_string(r);
        EXPECT_EQ(Field(1, table[r]), r % 1000 == 0 ? "far" + id : "") << "record " << r;
        EXPECT_EQ(Field(0, table[r], 8), r % 1000 == 0 ? (id + "--------").substr(0, 8) : id);
    }
}

} // namespace
