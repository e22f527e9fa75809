// The comma-delimited driver reads back what python3's csv module wrote (tests/data/csv).
#include "textdriver.h"

using textdriver::Call;

namespace {

// The rows of tests/data/csv/make.py, in CP437.
const std::vector<std::vector<std::string>> kRows = {
    {"Name", "City", "Note", "Zip"},
    {"Smith", "Bonn, Germany", "", "53111"},
    {"M\x81ller", "K\x94ln", " two leading blanks", "50667"},
    {"", "", "", ""},
    {"Wei\xe1", "a,b,c", "tail blank ", "81667"},
};

class CsvModule : public textdriver::DriverTest,
                  public ::testing::WithParamInterface<const char *> {};

TEST_P(CsvModule, ReadsBackEveryValue) {
    std::string path = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/csv/" + GetParam();
    ASSERT_EQ(Call(SVC_OPEN, 0, 0, path.data()), 1);
    ASSERT_EQ(FieldCount(), 4);
    std::vector<uint32_t> table = Scan();
    size_t records = kRows.size(); // a last line without a line end is a record as well
    ASSERT_EQ(table.size(), records + 1);
    for (size_t f = 0; f < 4; f++)
        EXPECT_EQ(Name((uint16_t)f), kRows[0][f]);
    for (size_t r = 0; r < records; r++)
        for (size_t f = 0; f < 4; f++)
            EXPECT_EQ(Field((uint16_t)f, table[r]), kRows[r][f])
                << "record " << r << " field " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvModule, ::testing::Values("minimal.txt", "quoteall.txt", "lfonly.txt", "noend.txt"),
    [](const auto &info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

} // namespace

namespace {

class XlsxCsv : public textdriver::DriverTest {};

// What the xlsx package writes: a byte-order mark, LF line ends, doubled quotes, no final line
// end (tests/data/modern/xlsx_bom.csv).
TEST_F(XlsxCsv, ByteOrderMarkDoubledQuotesNoFinalLineEnd) {
    std::string path = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/xlsx_bom.csv";
    ASSERT_EQ(Call(SVC_OPEN, 0, 0, path.data()), 1);
    ASSERT_EQ(FieldCount(), 2);
    EXPECT_EQ(Name(0), "Name");
    std::vector<uint32_t> table = Scan();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(Field(0, table[1]), "M\xC3\xBCller");
    EXPECT_EQ(Field(1, table[1]), "Bonn, Germany");
    EXPECT_EQ(Field(1, table[2]), "Say \"hi\"");
}

} // namespace
