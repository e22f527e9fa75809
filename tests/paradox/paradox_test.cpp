// PARADOX.DBD: tables written byte by byte from the header and block layout, and the tables
// pxlib wrote (tests/data/paradox), read back through the service entry as the host does.
#include "drvtest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using drvtest::Driver;

namespace {

struct PxField {
    unsigned char type;
    unsigned char width;
    std::string name;
};

void Put16(std::string &b, size_t at, uint16_t v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)(v >> 8);
}
void Put32(std::string &b, size_t at, uint32_t v) {
    Put16(b, at, (uint16_t)v);
    Put16(b, at + 2, (uint16_t)(v >> 16));
}

// A table as the format lays it out. Without a chain the header's block fields stay 0 and the
// records fill the blocks in file order; with one, `chain` lists the blocks (numbered from 1)
// in chain order and `perBlock` how many records each holds.
struct PxTable {
    unsigned char version = 3; // header byte 0x39
    unsigned char blockKB = 0; // header byte 0x05
    std::vector<PxField> fields;
    std::vector<std::string> records;    // record bytes, padded to the record length
    uint32_t countInHeader = UINT32_MAX; // UINT32_MAX: records.size()
    uint16_t base = 0x1234;              // stored address = 0x5A5A0000 | (file offset + base)
    std::vector<uint16_t> chain;
    std::vector<uint32_t> perBlock;
    uint16_t recordLength = 0; // 0: sum of the widths

    uint16_t RecLen() const {
        if (recordLength)
            return recordLength;
        uint16_t n = 0;
        for (const auto &f : fields)
            n = (uint16_t)(n + f.width);
        return n;
    }
    uint32_t BlockSize() const {
        return blockKB ? blockKB * 1024u : (RecLen() + 6u + 1023u) / 1024u * 1024u;
    }
    uint32_t Stored(size_t offset) const { return 0x5A5A0000u | (uint16_t)(offset + base); }

    std::string Build() const {
        const size_t info = version >= 5 ? 0x78 : 0x58, n = fields.size();
        std::string h(info, '\0');
        for (const auto &f : fields)
            h += std::string{(char)f.type, (char)f.width};
        size_t list = h.size();
        h += std::string(4 + 4 * n, '\0');
        Put32(h, list, Stored(h.size()));
        h += std::string(version >= 12 ? 261 : 79, '\0');
        for (size_t i = 0; i < n; i++) {
            Put32(h, list + 4 * (i + 1), Stored(h.size()));
            h += fields[i].name + '\0';
        }
        h.resize((h.size() + 255) / 256 * 256, '\0');
        const uint16_t rl = RecLen();
        Put16(h, 0x00, rl);
        Put16(h, 0x02, (uint16_t)h.size());
        h[0x04] = 2;
        h[0x05] = (char)blockKB;
        Put32(h, 0x06, countInHeader == UINT32_MAX ? (uint32_t)records.size() : countInHeader);
        Put16(h, 0x21, (uint16_t)n);
        Put32(h, 0x30, Stored(list));
        Put32(h, 0x34, Stored(info));
        h[0x39] = (char)version;

        const uint32_t bs = BlockSize(), fit = (bs - 6) / rl;
        std::string file = h;
        auto record = [&](size_t r) {
            std::string rec = records[r];
            rec.resize(rl, '\0');
            return rec;
        };
        if (chain.empty()) {
            for (size_t r = 0; r < records.size(); r++) {
                if (r % fit == 0)
                    file.resize(h.size() + r / fit * bs + 6, '\0');
                file += record(r);
            }
            return file;
        }
        uint16_t blocks = 0;
        for (uint16_t b : chain)
            blocks = std::max(blocks, b);
        Put16(file, 0x0C, blocks);
        Put16(file, 0x0E, chain.front());
        Put16(file, 0x10, chain.back());
        file.resize(h.size() + blocks * bs, '\0');
        size_t r = 0;
        for (size_t k = 0; k < chain.size(); k++) {
            size_t at = h.size() + (chain[k] - 1u) * bs;
            Put16(file, at, k + 1 < chain.size() ? chain[k + 1] : 0);
            Put16(file, at + 2, k ? chain[k - 1] : 0);
            Put16(file, at + 4, (uint16_t)((perBlock[k] - 1) * rl)); // 0xFFFF.. when empty
            for (uint32_t i = 0; i < perBlock[k]; i++, r++)
                file.replace(at + 6 + i * rl, rl, record(r));
        }
        return file;
    }
};

std::string Alpha(const std::string &s, size_t width) {
    std::string v = s;
    v.resize(width, '\0');
    return v;
}
// Integers big-endian with the sign bit inverted; doubles big-endian, positive ones with the
// sign bit set, negative ones inverted.
std::string StoredInt(int64_t v, int bytes) {
    std::string s(bytes, '\0');
    uint64_t u = (uint64_t)v ^ ((uint64_t)1 << (8 * bytes - 1));
    for (int i = bytes - 1; i >= 0; i--, u >>= 8)
        s[i] = (char)(u & 0xFF);
    return s;
}
std::string StoredDouble(double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    u = (u >> 63) ? ~u : u | ((uint64_t)1 << 63);
    std::string s(8, '\0');
    for (int i = 7; i >= 0; i--, u >>= 8)
        s[i] = (char)(u & 0xFF);
    return s;
}

class Paradox : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drv_.Load(drvtest::DistDriver("PARADOX"))) << drv_.error();
    }
    void TearDown() override { drv_(SVC_CLOSE); }

    intptr_t OpenBytes(const std::string &bytes, const std::string &name = "TABLE.DB") {
        path_ = tmp_ / name;
        drvtest::WriteFile(path_, bytes);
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
    long Records() { return (int32_t)drv_(SVC_RECORDCOUNT); }

    Driver drv_;
    drvtest::TempDir tmp_;
    std::string path_;
};

PxTable Numbered(uint16_t recordLength, size_t records) {
    PxTable t;
    t.fields = {{0x01, (unsigned char)std::min<int>(recordLength, 255), "Nr"}};
    t.recordLength = recordLength;
    for (size_t r = 0; r < records; r++)
        t.records.push_back(Alpha("R" + std::to_string(r), std::min<int>(recordLength, 255)));
    return t;
}

// Version 3 tables leave the block size and chain to the record length: the records fill
// blocks of the smallest multiple of 1024 that holds the 6-byte block header and a record.
TEST_F(Paradox, BlocksFollowTheRecordLength) {
    struct Case {
        uint16_t length;
        uint32_t blockSize, perBlock;
    } cases[] = {
        {100, 1024, 10}, {1000, 1024, 1}, {1024, 2048, 1}, {339, 1024, 3}, // 1024 mod 339 = 7
        {341, 1024, 2}, // 1024 mod 341 = 1: three records and the block header do not fit
        {1019, 2048, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        PxTable t = Numbered(c.length, 2 * c.perBlock + 1);
        std::string bytes = t.Build();
        ASSERT_EQ(t.BlockSize(), c.blockSize);
        ASSERT_EQ(OpenBytes(bytes), 1);
        ASSERT_EQ(Records(), (long)t.records.size());
        // The first record of the third block lies at header length + 2 x block size + 6.
        uint32_t hdr = (uint8_t)bytes[2] | (uint8_t)bytes[3] << 8;
        std::string third = "R" + std::to_string(2 * c.perBlock);
        ASSERT_EQ(bytes.substr(hdr + 2 * c.blockSize + 6, third.size()), third);
        for (size_t r = 0; r < t.records.size(); r++)
            EXPECT_EQ(Field(0, (int32_t)r), "R" + std::to_string(r));
        drv_(SVC_CLOSE);
    }
}

TEST_F(Paradox, NamesAndTextsEndWithinTheirWidthAndCount) {
    PxTable t;
    t.fields = {{0x01, 20, "Name"}, {0x01, 8, "Vorname12"}, {0x01, 5, "Ort"}};
    t.records = {Alpha("ABCDEFGHIJKLMNOPQRST", 20) + Alpha("Hans", 8) + "Essen",
                 Alpha("Maier", 20) + "Gerlinde" + Alpha("", 5)};
    ASSERT_EQ(OpenBytes(t.Build()), 1);
    ASSERT_EQ(drv_(SVC_FIELDCOUNT), 3);
    EXPECT_EQ(Name(0), "Name");
    EXPECT_EQ(Name(1), "Vorname12");
    EXPECT_EQ(Name(1, 5), "Vorna");
    EXPECT_EQ(Name(2), "Ort");
    EXPECT_EQ(Field(0, 0, 40), "ABCDEFGHIJKLMNOPQRST") << "a full field stops at its width";
    EXPECT_EQ(Field(0, 0, 5), "ABCDE");
    EXPECT_EQ(Field(1, 1, 40), "Gerlinde");
    EXPECT_EQ(Field(0, 1, 40), "Maier");
    EXPECT_EQ(Field(2, 1, 40), "");
    // The last field of the last record, which the file ends with, reads as any other.
    EXPECT_EQ(Field(2, 0, 250), "Essen");

    std::vector<char> buf(42, 'x');
    for (uint16_t message : {SVC_GETNAME, SVC_GETFIELD}) {
        EXPECT_EQ(drv_(message, 3, 0, buf.data(), 40), 0);
        EXPECT_EQ(drv_(message, 0xFFFF, 0, buf.data(), 40), 0);
    }
    for (int32_t r : {2, -1, 65536, INT32_MAX}) {
        buf[0] = 'x';
        EXPECT_EQ(drv_(SVC_GETFIELD, 0, r, buf.data(), 40), 0) << r;
        EXPECT_EQ(buf[0], 0) << "a field not read leaves an empty text";
    }
}

// The field names are found through the stored addresses where they hold, otherwise where
// tables keep them: one after another behind the table name's slot.
TEST_F(Paradox, NamesWithoutUsableAddresses) {
    PxTable t;
    t.fields = {{0x01, 4, "Eins"}, {0x01, 4, "Zwei"}};
    t.records = {"abcdefgh"};
    std::string bytes = t.Build();
    Put32(bytes, 0x30, 0xFFFFFFF0u); // the name list then lies outside the header
    ASSERT_EQ(OpenBytes(bytes), 1);
    EXPECT_EQ(Name(0), "Eins");
    EXPECT_EQ(Name(1), "Zwei");
    EXPECT_EQ(Field(1, 0), "efgh");
}

TEST_F(Paradox, SeventyThousandRecordsReadToTheLast) {
    PxTable t;
    t.fields = {{0x04, 4, "Nummer"}};
    for (int r = 0; r < 70000; r++)
        t.records.push_back(StoredInt(r, 4));
    ASSERT_EQ(OpenBytes(t.Build()), 1);
    EXPECT_EQ(Records(), 70000);
    EXPECT_EQ(Field(0, 4464), "4464");
    EXPECT_EQ(Field(0, 65536), "65536");
    EXPECT_EQ(Field(0, 69999), "69999");
}

TEST_F(Paradox, TypedFieldsReadAsText) {
    struct Case {
        unsigned char type, width;
        std::string stored, text;
    } cases[] = {
        {0x02, 4, StoredInt(715941, 4), "07.03.1961"},
        {0x02, 4, StoredInt(1, 4), "01.01.0001"},
        {0x02, 4, StoredInt(730179, 4), "29.02.2000"},
        {0x02, 4, std::string(4, '\0'), ""},
        {0x03, 2, StoredInt(-3, 2), "-3"},
        {0x03, 2, StoredInt(32767, 2), "32767"},
        {0x03, 2, StoredInt(0, 2), "0"},
        {0x04, 4, StoredInt(-2147483647, 4), "-2147483647"},
        {0x16, 4, StoredInt(17, 4), "17"},
        {0x05, 8, StoredDouble(-17.25), "-17.25"},
        {0x05, 8, StoredDouble(1e6), "1000000.00"},
        {0x06, 8, StoredDouble(1234567.125), "1234567.125"},
        {0x06, 8, StoredDouble(-0.5), "-0.5"},
        {0x06, 8, StoredDouble(0.0), "0"},
        {0x06, 8, std::string(8, '\0'), ""},
        {0x09, 1, "\x81", "True"},
        {0x09, 1, "\x80", "False"},
        {0x09, 1, std::string(1, '\0'), ""},
        {0x14, 4, StoredInt((13 * 3600 + 5 * 60 + 9) * 1000, 4), "13:05:09"},
        {0x15, 8, StoredDouble((715941.0 * 86400 + 3600) * 1000), "07.03.1961 01:00:00"},
        {0x0C, 14, "Memo" + std::string(10, '\x01'), "Memo"},
        {0x0D, 10, std::string(10, '\x07'), ""},
        {0x18, 3, "\x01\x02\x03", "010203"}, // bytes as hexadecimal digits
    };
    PxTable t;
    std::string rec;
    for (const Case &c : cases) {
        t.fields.push_back({c.type, c.width, "F"});
        rec += c.stored;
    }
    t.records = {rec};
    ASSERT_EQ(OpenBytes(t.Build()), 1);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(Field((uint16_t)i, 0), cases[i].text) << "case " << i;
    EXPECT_EQ(Field(0, 0, 5), "07.03") << "a text longer than Count is cut";
}

// Version 4 and later: field information at 0x78, blocks of the header's size, and blocks
// found through their chain, which need be neither full nor in file order.
TEST_F(Paradox, LaterVersionsFollowTheBlockChain) {
    PxTable t = Numbered(10, 7);
    t.version = 12;
    t.blockKB = 2;
    t.chain = {3, 1, 2};
    t.perBlock = {2, 4, 1};
    ASSERT_EQ(OpenBytes(t.Build()), 1);
    ASSERT_EQ(Records(), 7);
    EXPECT_EQ(Name(0), "Nr");
    for (int r = 0; r < 7; r++)
        EXPECT_EQ(Field(0, r), "R" + std::to_string(r));
}

TEST_F(Paradox, BrokenChainsAndCountsStayInsideTheFile) {
    // A chain that loops is no chain: the blocks are read in file order, as full ones.
    PxTable loop = Numbered(10, 4);
    loop.version = 12;
    loop.blockKB = 1;
    loop.chain = {1, 2};
    loop.perBlock = {2, 2};
    std::string bytes = loop.Build();
    uint32_t hdr = (uint8_t)bytes[2] | (uint8_t)bytes[3] << 8;
    Put16(bytes, hdr + 1024, 1); // block 2 follows itself
    ASSERT_EQ(OpenBytes(bytes), 1);
    EXPECT_EQ(Field(0, 1), "R1");

    // A chain that holds fewer records than the header claims gives only those records; a
    // header count beyond what the blocks of the file can hold is cut to what they hold.
    PxTable fewer = Numbered(10, 3);
    fewer.version = 12;
    fewer.blockKB = 1;
    fewer.chain = {1};
    fewer.perBlock = {3};
    fewer.countInHeader = 50;
    ASSERT_EQ(OpenBytes(fewer.Build()), 1);
    EXPECT_EQ(Records(), 3);

    PxTable plain = Numbered(100, 12);
    plain.countInHeader = 0xFFFFFFFFu - 1;
    ASSERT_EQ(OpenBytes(plain.Build()), 1);
    EXPECT_EQ(Records(), 12);
    EXPECT_EQ(Field(0, 11), "R11");
}

TEST_F(Paradox, HeadersTheTableCannotHoldAreRefused) {
    const PxTable good = Numbered(20, 3);
    struct Case {
        const char *what;
        size_t at;
        int bytes; // 1, 2 or 4
        uint32_t value;
    } cases[] = {
        {"record length 0", 0x00, 2, 0},
        {"fields wider than the record", 0x00, 2, 10},
        {"field count 0", 0x21, 2, 0},
        {"field information past the header", 0x21, 2, 300},
        {"header longer than the file", 0x02, 2, 0xF000},
        {"header shorter than the field information", 0x02, 2, 0x40},
        {"block too small for a record", 0x00, 2, 1020}, // with the header's 1 KB below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good.Build();
        if (c.bytes == 2)
            Put16(bytes, c.at, (uint16_t)c.value);
        else
            Put32(bytes, c.at, c.value);
        if (c.value == 1020)
            bytes[0x05] = 1;
        EXPECT_EQ(OpenBytes(bytes), 0);
        EXPECT_TRUE(drvtest::OpenModesOf(path_).empty()) << "a refused table is closed";
    }
    EXPECT_EQ(OpenBytes(good.Build().substr(0, 53)), 0) << "shorter than the fixed header";
    EXPECT_EQ(OpenBytes(good.Build()), 1);
}

// The tables pxlib wrote (make_px.c): version 7, 2 KB blocks, stored addresses that match the
// field information at 0x78.
struct Person {
    const char *name, *birth, *kids, *zip, *salary, *height, *member;
};
const Person kPeople[] = {
    {"Maier", "07.03.1961", "2", "80331", "4321.50", "1.82", "True"},
    {"M\x81ller", "31.12.1999", "-3", "10115", "-17.25", "-0.5", "False"},
    {"ABCDEFGHIJKLMNOPQRST", "01.01.0001", "32767", "-2147483647", "0.00", "1234567.125", ""},
    {"Zoe", "", "0", "", "1000000.00", "3", "True"},
};

std::string Sample(const char *name) {
    return std::string(DATAPOP_SOURCE_DIR) + "/tests/data/paradox/" + name;
}

TEST_F(Paradox, PxlibTableReadsBackAsWritten) {
    ASSERT_EQ(drv_.Open(Sample("PEOPLE7.DB")), 1);
    ASSERT_EQ(Records(), 4);
    ASSERT_EQ(drv_(SVC_FIELDCOUNT), 7);
    const char *names[] = {"Name", "Birth", "Kids", "Zip", "Salary", "Height", "Member"};
    for (uint16_t f = 0; f < 7; f++)
        EXPECT_EQ(Name(f), names[f]);
    for (int r = 0; r < 4; r++) {
        const Person &p = kPeople[r];
        const char *want[] = {p.name, p.birth, p.kids, p.zip, p.salary, p.height, p.member};
        for (uint16_t f = 0; f < 7; f++)
            EXPECT_EQ(Field(f, r), want[f]) << "record " << r << " field " << f;
    }
    drv_(SVC_CLOSE);
    EXPECT_TRUE(drvtest::OpenModesOf(Sample("PEOPLE7.DB")).empty());
}

TEST_F(Paradox, PxlibBlocksAndADeletedRecord) {
    // MANY7.DB: the four people 50 times, "<name> <copy>", height + copy; 43 records a block.
    // HOLES7.DB: the same with record 10 deleted, so that block 1 holds 42.
    for (const char *file : {"MANY7.DB", "HOLES7.DB"}) {
        SCOPED_TRACE(file);
        bool holes = file[0] == 'H';
        ASSERT_EQ(drv_.Open(Sample(file)), 1);
        ASSERT_EQ(Records(), holes ? 199 : 200);
        for (int r : {0, 9, 10, 41, 42, 43, 100, 198}) {
            int k = holes && r >= 10 ? r + 1 : r;
            const Person &p = kPeople[k % 4];
            EXPECT_EQ(Field(0, r),
                      (std::string(p.name) + " " + std::to_string(k / 4)).substr(0, 20))
                << r;
            EXPECT_EQ(Field(1, r), p.birth) << r;
        }
        drv_(SVC_CLOSE);
    }
}

// pxlib's BCD (#, 2 decimals) and bytes (Y) fields: decimal numbers as pxlib reads them back
// (PX_get_data_bcd), bytes as hexadecimal digits.
TEST_F(Paradox, PxlibBcdAndBytes) {
    std::string path = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/PXBCD.DB";
    ASSERT_EQ(drv_.Open(path), 1);
    ASSERT_EQ(Records(), 3);
    ASSERT_EQ(drv_(SVC_FIELDCOUNT), 3);
    EXPECT_EQ(Name(1), "Price");
    const char *want[][3] = {{"Maier", "12.34", "0102ABFF"},
                             {"Smith", "-3.25", "00102030"},
                             {"Lee", "1000.00", "7F000001"}};
    for (int r = 0; r < 3; r++)
        for (uint16_t f = 0; f < 3; f++)
            EXPECT_EQ(Field(f, r), want[r][f]) << "record " << r << " field " << f;
    drv_(SVC_CLOSE);
}

} // namespace
