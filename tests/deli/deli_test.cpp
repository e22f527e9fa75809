// The comma-delimited driver, called as the host calls it.
#include "textdriver.h"

#include <algorithm>

using textdriver::Call;

namespace {

class Deli : public textdriver::DriverTest {};

TEST_F(Deli, FixedAnswers) {
    EXPECT_STREQ((const char *)Call(SVC_IDENTIFY), "Comma Delimited");
    EXPECT_STREQ((const char *)Call(SVC_EXTENSION), "*.TXT");
    EXPECT_EQ(Call(SVC_FLAGS), 0x1000);
    EXPECT_EQ(Call(SVC_LOCATORSIZE), 4);
    EXPECT_EQ(Call(SVC_RECORDCOUNT), -1);
}

// Two CR LF lines, the second with a quoted comma.
TEST_F(Deli, QuotedCommaInCrLfFile) {
    ASSERT_EQ(Open("Name,City\r\nSmith,\"Bonn, Germany\"\r\n"), 1);
    EXPECT_EQ(FieldCount(), 2);
    EXPECT_EQ(Scan(), (std::vector<uint32_t>{0, 10, 33}));
    EXPECT_EQ(Name(0), "Name");
    EXPECT_EQ(Name(1), "City");
    EXPECT_EQ(Name(2), "<none>");
    EXPECT_EQ(Field(0, 10), "Smith");
    EXPECT_EQ(Field(1, 10), "Bonn, Germany");
    EXPECT_EQ(Field(1, 10, 3), "Bon");
    EXPECT_EQ(Field(1, 10, 0),
              ""); // the field exists: an empty text, the zero byte in the one byte lent
    EXPECT_EQ(Field(2, 10), "<none>");
    EXPECT_EQ(Call(SVC_CLOSE), 0);
}

// Field splitting, each line the first (and only) line of its file.
TEST_F(Deli, FieldsOfOneLine) {
    struct Case {
        std::string line;
        int fields;
        std::vector<std::string> values; // "<none>" where the driver answers 0
    } cases[] = {
        {"a,,c", 3, {"a", "", "c"}},
        {"x, y", 2, {"x", " y"}},                    // later fields keep their blanks
        {" \t x,y", 2, {"x", "y"}},                  // the first loses them
        {"\"ab\"cd,e", 2, {"ab", "e"}},              // text after the closing quote is dropped
        {"a,b,", 3, {"a", "b", ""}},                 // a comma at the end: one more empty field
        {"a\"b,\"c,d\",e", 3, {"a\"b", "c,d", "e"}}, // a quote inside a field is a character
        {"\"open,x", 1, {"open,x", "<none>"}},       // no closing quote: to the end of the line
        {"a,\"open,x", 2, {"a", "open,x"}},
        {"\"\",b", 2, {"", "b"}},
        {"", 1, {"", "<none>"}},                        // an empty first line still has one field
        {std::string("a\0b,c", 5), 1, {"a", "<none>"}}, // a zero byte ends the line's text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Open(c.line + "\r\n"), 1);
        EXPECT_EQ(FieldCount(), c.fields);
        for (size_t i = 0; i < c.values.size(); i++)
            EXPECT_EQ(Field((uint16_t)i, 0), c.values[i]) << "field " << i;
    }
}

// Locators for each kind of line end; every record reads back as its line.
TEST_F(Deli, LineEnds) {
    ExpectLineEnds(
        {
            {"CR LF", "a\r\nb\r\n", {0, 2, 5}, {"a", "b"}},
            {"CR", "a\rb\r", {0, 2, 4}, {"a", "b"}},
            {"LF", "a\nb\n", {0, 2, 4}, {"a", "b"}},
            {"mixed", "a\r\nb\nc\r", {0, 2, 5, 7}, {"a", "b", "c"}},
            {"empty LF line", "a\n\nb\n", {0, 2, 3, 5}, {"a", "", "b"}},
            {"empty CR LF line", "a\r\n\r\nb\r\n", {0, 2, 4, 7}, {"a", "", "b"}},
            {"no end on last line", "a\r\nb", {0, 2, 4}, {"a", "b"}},
            {"no line end", "a,b", {0, 3}, {"a"}},
            {"DOS end-of-file mark", "a\r\nb\r\n\x1a", {0, 2, 5}, {"a", "b"}},
            {"Ctrl-Z inside a last line", "a\r\nb\x1a", {0, 2, 5}, {"a", "b\x1a"}},
            {"empty file", "", {0}, {}},
            {"zero byte hides nothing",
             std::string("a\0x\r\nb\r\nc\r\n", 11),
             {0, 4, 7, 10},
             {"a", "b", "c"}},
        },
        "data.txt");
}

// What spreadsheets write: a doubled quote inside a quoted field is one quote and ends nothing;
// a UTF-8 byte-order mark before the first name is no part of it.
TEST_F(Deli, DoubledQuotesAndByteOrderMark) {
    ASSERT_EQ(Open("\xEF\xBB\xBFName,Note,City\r\n"
                   "Lee,\"He said \"\"hi\"\", then left\",Bonn\r\n"
                   "\"\"\"\"\"\",\"\",x\r\n"),
              1);
    EXPECT_EQ(FieldCount(), 3);
    EXPECT_EQ(Name(0), "Name");
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(Field(1, table[1]), "He said \"hi\", then left");
    EXPECT_EQ(Field(2, table[1]), "Bonn");
    EXPECT_EQ(Field(1, table[1], 9), "He said \"");
    EXPECT_EQ(Field(0, table[2]), "\"\"");
    EXPECT_EQ(Field(1, table[2]), "");
    EXPECT_EQ(Field(2, table[2]), "x");
    EXPECT_EQ(Field(0, table[0]), "Name"); // record 0 as well
}

// Fields read in order and out of order on one line of many fields give the same texts; the
// walk resumes where the last one stopped (a quadratic walk would take minutes here).
TEST_F(Deli, ManyFieldsOfOneLine) {
    const unsigned n = 40000;
    std::string head, line;
    for (unsigned i = 0; i < n; i++) {
        head += (i ? ",f" : "f") + std::to_string(i);
        line += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    }
    ASSERT_EQ(Open(head + "\r\n" + line + "\r\n"), 1);
    ASSERT_EQ((uint16_t)FieldCount(), n); // 16 bits, sign-extended by the protocol
    std::vector<uint32_t> table = Scan();
    for (unsigned i = 0; i < n; i++)
        ASSERT_EQ(Field((uint16_t)i, table[1]), std::to_string(i));
    EXPECT_EQ(Field(7, table[1]), "7");
    EXPECT_EQ(Name((uint16_t)(n - 1)), "f" + std::to_string(n - 1));
}

TEST_F(Deli, EmptyFileOpensWithoutFields) {
    ASSERT_EQ(Open(""), 1);
    EXPECT_EQ(FieldCount(), 0);
    EXPECT_EQ(Call(SVC_COUNTRECORDS), 0);
    EXPECT_EQ(Field(0, 0), "<none>");
}

TEST_F(Deli, UnreadableLocatorsAnswerZero) {
    ASSERT_EQ(Open("a,b\r\nc,d\r\n"), 1);
    EXPECT_EQ(Field(1, 5), "d");
    EXPECT_EQ(Field(0, 10), "<none>"); // at the end of the file
    EXPECT_EQ(Field(0, 1000000), "<none>");
    EXPECT_EQ(Field(0, 0xFFFFFFFFu), "<none>");
    EXPECT_EQ(Field(1, 5), "d"); // the file stays readable
}

TEST_F(Deli, OpenFailsAndLeavesNothingOpen) {
    size_t before = textdriver::OpenDescriptors();
    char missing[] = "/nonexistent/dir/X.TXT";
    EXPECT_EQ(Call(SVC_OPEN, 0, 0, missing), 0);
    std::string folder = dir.string();
    EXPECT_EQ(Call(SVC_OPEN, 0, 0, folder.data()), 0);
    EXPECT_EQ(textdriver::OpenDescriptors(), before);
}

TEST_F(Deli, SecondOpenReplacesFirst) {
    size_t before = textdriver::OpenDescriptors();
    ASSERT_EQ(Open("a,b,c\r\n1,2,3\r\n", "one.txt"), 1);
    EXPECT_EQ(Field(2, 7), "3");
    ASSERT_EQ(Open("x\r\ny\r\n", "two.txt"), 1);
    EXPECT_EQ(FieldCount(), 1);
    EXPECT_EQ(Field(0, 2), "y"); // not the first file's cached block
    EXPECT_EQ(Field(2, 7), "<none>");
    EXPECT_EQ(textdriver::OpenDescriptors(), before + 1);
}

// A line far longer than the read-ahead block reads in full; a CR LF split between two blocks is
// one line end.
TEST_F(Deli, LongLinesAndBlockBoundaries) {
    std::string longField(200000, 'x');
    std::string first = "h1,h2\r\n";
    std::string pad(65536 - 1 - first.size(), 'p'); // puts the next CR at offset 65535
    std::string bytes = first + pad + "\r\n" + longField + ",tail\r\nlast,1\r\n";
    ASSERT_EQ(Open(bytes), 1);
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table, (std::vector<uint32_t>{0, 6, 65536, (uint32_t)(65538 + longField.size() + 5),
                                            (uint32_t)bytes.size() - 1}));
    EXPECT_TRUE(Field(0, table[1]) == pad.substr(0, 250));
    EXPECT_TRUE(Field(0, table[2]) == longField.substr(0, 250));
    EXPECT_EQ(Field(1, table[2]), "tail");
    EXPECT_EQ(Field(0, table[3]), "last");
}

// Many records: locators past 16 bits, reads in file order and in reverse give the same texts,
// and field reads do not disturb each other through the cached block.
TEST_F(Deli, ManyRecordsInAnyOrder) {
    const int n = 70000;
    std::string bytes = "id,name,city\r\n";
    for (int i = 1; i < n; i++)
        bytes += std::to_string(i) + ",\"Name " + std::to_string(i) + "\",City" +
                 std::to_string(i % 97) + "\r\n";
    ASSERT_EQ(Open(bytes), 1);
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table.size(), (size_t)n + 1);
    EXPECT_EQ(table.back(), bytes.size() - 1); // just past the last CR
    std::vector<std::string> forward;
    for (int r = 0; r < n; r++)
        forward.push_back(Field(1, table[r]) + "|" + Field(2, table[r]));
    EXPECT_EQ(forward[1], "Name 1|City1");
    EXPECT_EQ(forward[n - 1], "Name 69999|City" + std::to_string(69999 % 97));
    for (int r = n - 1; r >= 0; r -= 7)
        ASSERT_EQ(Field(1, table[r]) + "|" + Field(2, table[r]), forward[r]) << "record " << r;
}

// The scan alone (no count before it) and a count repeated before the scan give the same table.
TEST_F(Deli, ScanWithoutOrAfterRepeatedCount) {
    std::string bytes;
    for (int i = 0; i < 100000; i++)
        bytes += std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    ASSERT_EQ(Open(bytes), 1);
    std::vector<uint32_t> counted = Scan();
    ASSERT_EQ(counted.size(), 100001u);
    std::vector<unsigned char> table(counted.size() * 4);
    EXPECT_EQ(Call(SVC_SCANRECORDS, 0, 0, (char *)table.data()), 100000);
    for (size_t r = 0; r < counted.size(); r++)
        ASSERT_EQ(DrvGet32(&table[r * 4]), counted[r]) << "entry " << r;
    Call(SVC_COUNTRECORDS);
    EXPECT_EQ(Scan(), counted);
}

// A file that grows between the count and the scan: the table the host sized from the count is
// filled, never overrun.
TEST_F(Deli, ScanKeepsToTheCountedRecords) {
    std::string path = Write("grow.txt", "a\r\nb\r\n");
    ASSERT_EQ(Call(SVC_OPEN, 0, 0, path.data()), 1);
    int32_t n = (int32_t)Call(SVC_COUNTRECORDS);
    ASSERT_EQ(n, 2);
    FILE *f = fopen(path.c_str(), "ab");
    fputs("c\r\nd\r\n", f);
    fclose(f);
    unsigned char table[3 * 4 + 4];
    memset(table, 0, 12);
    memset(table + 12, 0xEE, 4);
    EXPECT_EQ(Call(SVC_SCANRECORDS, 0, 0, (char *)table), 2);
    EXPECT_EQ(DrvGet32(table + 8), 5u);
    EXPECT_EQ(DrvGet32(table + 12), 0xEEEEEEEEu);
}

// Lines of two bytes, 32 line ends in every 64 bytes, past the read-ahead block: a second scan
// after the file grew reads it again and stops at the counted line end in the middle of a step.
TEST_F(Deli, DenseLinesScannedAgainKeepToTheCount) {
    std::string lines;
    for (int i = 0; i < 35001; i++)
        lines += "x\n";
    std::string path = Write("dense.txt", lines);
    ASSERT_EQ(Call(SVC_OPEN, 0, 0, path.data()), 1);
    std::vector<uint32_t> first = Scan();
    ASSERT_EQ(first.size(), 35002u);
    FILE *f = fopen(path.c_str(), "ab");
    fputs(lines.c_str(), f);
    fclose(f);
    std::vector<unsigned char> table(first.size() * 4 + 4, 0xEE);
    EXPECT_EQ(Call(SVC_SCANRECORDS, 0, 0, (char *)table.data()), 35001);
    for (size_t r = 0; r < first.size(); r++)
        ASSERT_EQ(DrvGet32(&table[r * 4]), first[r]) << "entry " << r;
    EXPECT_EQ(DrvGet32(&table[first.size() * 4]), 0xEEEEEEEEu);
}

// A file large enough to be counted in parts on threads (4 MB a part): the table is the same
// as one reading gives, also where a part begins at the LF of a CR LF (the file's middle is odd)
// and where every byte is a line end.
TEST_F(Deli, CountInPartsJoinsTheirLineEnds) {
    const size_t size = 8400002; // half of it odd: the second part begins at an LF
    std::string crlf;
    crlf.reserve(size);
    while (crlf.size() < size)
        crlf += "\r\n";
    ASSERT_EQ(Open(crlf, "crlf.txt"), 1);
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table.size(), size / 2 + 1);
    EXPECT_EQ(table[0], 0u);
    for (size_t k = 1; k < table.size(); k++)
        ASSERT_EQ(table[k], 2 * k - 1) << "entry " << k;
    Call(SVC_CLOSE);

    ASSERT_EQ(Open(std::string(size, '\n'), "lf.txt"), 1);
    table = Scan();
    ASSERT_EQ(table.size(), size + 1);
    for (size_t k = 0; k < table.size(); k++)
        ASSERT_EQ(table[k], k) << "entry " << k;
}

} // namespace
