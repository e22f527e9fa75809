// INTERNAL.DBD: native record files written byte by byte from the header layout, read through
// the service entry as the host does.
#include "drvtest.h"

#include <gtest/gtest.h>

#include <string>

using drvtest::Driver;
using namespace std::string_literals;

namespace {

void Put16(std::string &b, size_t at, uint16_t v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)(v >> 8);
}
void Put32(std::string &b, size_t at, uint32_t v) {
    Put16(b, at, (uint16_t)v);
    Put16(b, at + 2, (uint16_t)(v >> 16));
}

// Header: 07 0D, record count, record size, field 1 offset, data area offset; then the areas.
std::string Header(uint32_t count, uint16_t size, uint16_t field1, uint16_t data) {
    std::string h(12, '\0');
    Put16(h, 0, 0x0D07);
    Put32(h, 2, count);
    Put16(h, 6, size);
    Put16(h, 8, field1);
    Put16(h, 10, data);
    return h;
}
void PutText(std::string &file, size_t at, const std::string &text) {
    if (file.size() < at + text.size() + 1)
        file.resize(at + text.size() + 1, '\0');
    file.replace(at, text.size() + 1, text + '\0');
}

class Native : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drv_.Load(drvtest::DistDriver("INTERNAL"))) << drv_.error();
    }
    void TearDown() override { drv_(SVC_CLOSE); }

    intptr_t OpenBytes(const std::string &bytes) {
        path_ = tmp_ / "ADRESSEN.ZEB";
        drvtest::WriteFile(path_, bytes);
        return drv_.Open(path_);
    }
    std::string Get(uint16_t message, uint16_t f, int32_t r, uint16_t count = 250) {
        std::string s;
        EXPECT_TRUE(drv_.Get(message, f, r, s, count)) << "field " << f << " record " << r;
        return s;
    }

    Driver drv_;
    drvtest::TempDir tmp_;
    std::string path_;
};

// Three records of 64 bytes, field 1 at 32, data area at 192: field 1 of record 2 lies at
// 12 + 192 + 128 + 32 = 364 in the data area and at 172 in the key area.
TEST_F(Native, KeyAndDataAreas) {
    std::string f = Header(3, 64, 32, 192);
    for (int r = 0; r < 3; r++) {
        PutText(f, 12 + r * 64, "Schluessel " + std::to_string(r));
        PutText(f, 12 + r * 64 + 32, "Key1 " + std::to_string(r));
        PutText(f, 12 + 192 + r * 64, "Meier " + std::to_string(r));
        PutText(f, 12 + 192 + r * 64 + 32, "Hauptstr. " + std::to_string(r));
    }
    f.resize(12 + 192 + 3 * 64, '\0');
    ASSERT_EQ(f.substr(364, 11), "Hauptstr. 2");
    ASSERT_EQ(f.substr(172, 6), "Key1 2");
    ASSERT_EQ(OpenBytes(f), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), 3);
    EXPECT_EQ(drv_(SVC_FIELDCOUNT), 2);
    EXPECT_EQ(Get(SVC_GETFIELD, 1, 2), "Hauptstr. 2");
    EXPECT_EQ(Get(SVC_GETKEY, 1, 2), "Key1 2");
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 1), "Meier 1");
    EXPECT_EQ(Get(SVC_GETKEY, 0, 0), "Schluessel 0");
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 1, 3), "Mei");

    std::vector<char> buf(42, 'x');
    EXPECT_EQ(drv_(SVC_GETNAME, 0, 0, buf.data(), 31), 0);
    EXPECT_EQ(drv_(SVC_GETFIELD, 2, 0, buf.data(), 40), 0);
    EXPECT_EQ(drv_(SVC_GETFIELD, 0, 3, buf.data(), 40), 0) << "beyond the record count";
    EXPECT_EQ(drv_(SVC_GETFIELD, 0, -1, buf.data(), 40), 0);
    EXPECT_EQ(drv_(SVC_GETFIELD, 0, 0, buf.data(), 0), 0) << "Count 0";
    EXPECT_EQ(buf[0], 'x') << "a field not read leaves the buffer as it was";
    EXPECT_EQ(drv_(SVC_SCANRECORDS, 0, 0, buf.data(), 0), 3);
    EXPECT_EQ(buf[0], 'x') << "the locator table is left untouched";
}

// A text without its zero byte ends with its record's slot, not in the next record.
TEST_F(Native, TextsStopAtTheEndOfTheirRecord) {
    std::string f = Header(2, 8, 4, 16) + "KKKKkkkk" + "LLLLllll" + "ABCDEFGH" + "IJKLMNOP";
    ASSERT_EQ(OpenBytes(f), 1);
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 0), "ABCDEFGH");
    EXPECT_EQ(Get(SVC_GETFIELD, 1, 0), "EFGH");
    EXPECT_EQ(Get(SVC_GETFIELD, 1, 1), "MNOP") << "the file's last bytes";
    EXPECT_EQ(Get(SVC_GETKEY, 1, 1), "llll");
}

TEST_F(Native, RecordNumbersBeyondSixteenBits) {
    const uint32_t n = 70000;
    std::string f = Header(n, 8, 4, 8); // data area one record behind the key area
    f.resize(12 + 8 + n * 8, '\0');
    for (uint32_t r : {0u, 1u, 65535u, 65536u, n - 1})
        PutText(f, 12 + 8 + r * 8, std::to_string(r));
    ASSERT_EQ(OpenBytes(f), 1);
    EXPECT_EQ(drv_(SVC_RECORDCOUNT), (intptr_t)n);
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 65536), "65536");
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 69999), "69999");
    EXPECT_EQ(Get(SVC_GETFIELD, 0, 0), "0");
}

TEST_F(Native, HeadersRefusedAndFilesClosed) {
    std::string good = Header(1, 8, 4, 0) + "Ein\0Zwei"s;
    std::string swapped = good;
    swapped[0] = 0x0D, swapped[1] = 0x07;
    for (const std::string &bad : {swapped, good.substr(0, 11), std::string()}) {
        EXPECT_EQ(OpenBytes(bad), 0);
        EXPECT_TRUE(drvtest::OpenModesOf(path_).empty()) << "a refused file is closed";
    }
    ASSERT_EQ(OpenBytes(good), 1);
    for (int m : drvtest::OpenModesOf(path_))
        EXPECT_EQ(m, O_RDONLY);
    EXPECT_EQ(Get(SVC_GETFIELD, 1, 0), "Zwei");

    // A field 1 offset outside the record, or a field wholly past the end of the file, gives
    // no text.
    std::vector<char> buf(42, 'x');
    ASSERT_EQ(OpenBytes(Header(1, 8, 9, 0) + "Ein\0Zwei"s), 1);
    EXPECT_EQ(drv_(SVC_GETFIELD, 1, 0, buf.data(), 40), 0);
    ASSERT_EQ(OpenBytes(Header(5, 8, 4, 0) + "Ein\0Zwei"s), 1);
    EXPECT_EQ(drv_(SVC_GETFIELD, 0, 4, buf.data(), 40), 0);
    EXPECT_EQ(buf[0], 'x');
}

} // namespace
