// The Open Access III and II drivers over files written here byte by byte from their layout:
// header, 24-byte field descriptors, count block, slots in 4096-byte pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drvfile.h"
#include "drvtest.h"

namespace {

using drvtest::Driver;
using drvtest::TempDir;
using Value = std::optional<std::string>; // nullopt: the field has no value (0xFFFF)

// The size is that of the whole stored field, not of its text. Open Access III spends 2 bytes on
// the presence word and 1 on the length, so a size of 20 leaves 17 characters; Open Access II
// spends only the length byte.
struct Field {
    std::string name;
    uint16_t size;
};

// Describes a file and builds its bytes. Counts and presence words are stored as given, not
// derived from the slots, so a test can make them disagree.
struct OaFile {
    bool v3 = true;
    std::vector<Field> fields;
    uint16_t recordLength = 0; // 0: the sum of the field sizes
    uint32_t recordCount = 0;  // stored in the count block
    std::vector<std::vector<Value>> slots;
    // Replaces the word otherwise derived from the value. A 0 marks the slot as empty, and slots
    // beyond the end of this list keep the derived word.
    std::vector<uint16_t> firstWords; // Open Access III: the presence word of each slot's field 0
    uint8_t dataStartByte = 0x84;     // Open Access III: data at (byte & 0x7F) x 512 = 2048

    // The record length must come out between 1 and 4096, because the slots per page are found by
    // dividing by it and that result divides again. Tests that need another length patch the
    // finished bytes.
    std::string Bytes() const {
        uint16_t length = recordLength;
        if (!length)
            for (const Field &f : fields)
                length = static_cast<uint16_t>(length + f.size);
        // The descriptors follow the header directly, at 36 in Open Access III and at 24 in II.
        std::string s(v3 ? 36 : 24, '\0');
        s[0] = v3 ? 'D' : 'B';
        s[1] = 'T';
        DrvPut16(&s[2], length);
        DrvPut16(&s[4], static_cast<uint16_t>(fields.size()));
        DrvPut16(&s[10], 1); // count block at 512
        if (v3)
            s[12] = static_cast<char>(dataStartByte);
        for (const Field &f : fields) {
            std::string d(24, '\0');
            DrvPut16(&d[0], f.size);
            d[12] = static_cast<char>(f.name.size());
            // The name starts at byte 13, so 11 characters fill the descriptor to its last byte.
            d.replace(13, std::min<size_t>(f.name.size(), 11), f.name.substr(0, 11));
            s += d;
        }
        // Header and descriptors share the first 512 bytes, and anything longer would be cut here:
        // there is room for 19 fields in Open Access III and 20 in II.
        s.resize(512, '\0');
        // The high word comes first, but each word has its low byte first: 70000 (0x00011170) is
        // stored as 01 00 70 11.
        s += std::string{
            static_cast<char>(recordCount >> 16 & 0xFF), static_cast<char>(recordCount >> 24),
            static_cast<char>(recordCount & 0xFF), static_cast<char>(recordCount >> 8 & 0xFF)};
        const size_t start = v3 ? (dataStartByte & 0x7F) * 512u : 1026u;
        const size_t perPage = 4096 / length;
        for (size_t i = 0; i < slots.size(); i++) {
            // A slot never crosses a page, so the rest of a page too small for one stays unused.
            // With 100-byte slots, 40 fit a page and slot 40 lies at start + 4096.
            size_t at = start + (i / perPage) * 4096 + (i % perPage) * length;
            if (s.size() < at + length)
                s.resize(at + length, '\0');
            size_t off = at;
            for (size_t k = 0; k < fields.size(); k++) {
                std::string v;
                // A slot with fewer values than fields gets empty texts for the others.
                const Value &val = k < slots[i].size() ? slots[i][k] : Value("");
                if (v3) {
                    uint16_t word = val ? 1 : 0xFFFF;
                    if (k == 0 && i < firstWords.size())
                        word = firstWords[i];
                    v += std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
                }
                std::string text = val.value_or("");
                v += static_cast<char>(text.size());
                v += text;
                // Cut to the field size so that a long text cannot run into the next field; a
                // shorter one leaves zeros behind it.
                s.replace(off, std::min(v.size(), static_cast<size_t>(fields[k].size)),
                          v.substr(0, fields[k].size));
                off += fields[k].size;
            }
        }
        return s;
    }
};

// Plays the host: opens a file through a driver and turns record numbers into the locators the
// driver expects.
struct Opened {
    Driver d;
    std::vector<uint32_t> table;
    int32_t records = 0;
    explicit Opened(const char *lib) : d(drvtest::DistDriver(lib)) {}
    bool Open(const std::string &path) {
        if (!(d.Open(path) & 0xFFFF))
            return false;
        records = static_cast<int32_t>(d(SVC_RECORDCOUNT));
        // Without SVCF_RECNO a record number does not address a slot, so the driver is asked once
        // for a table of 4-byte locators. It gets one entry more than there are records.
        if (!(d(SVC_FLAGS) & SVCF_RECNO)) {
            EXPECT_EQ(d(SVC_LOCATORSIZE), 4);
            table.assign(static_cast<size_t>(records) + 1, 0);
            d(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()));
        }
        return true;
    }
    // An empty table means that the driver takes record numbers as they are. Otherwise at() throws
    // for a record beyond the table.
    int32_t Locator(int32_t record) const {
        return table.empty() ? record : static_cast<int32_t>(table.at(static_cast<size_t>(record)));
    }
    // nullopt means that the driver refused the request, which keeps a missing field or record
    // apart from an empty text.
    std::optional<std::string> Value(int32_t record, uint16_t field, uint16_t count = 250) {
        std::string out;
        if (!d.Get(SVC_GETFIELD, field, Locator(record), out, count))
            return std::nullopt;
        return out;
    }
    std::optional<std::string> Name(uint16_t field, uint16_t count = 31) {
        std::string out;
        if (!d.Get(SVC_GETNAME, field, 0, out, count))
            return std::nullopt;
        return out;
    }
};

TEST(OpenAccess3, NamesValuesAndEmptySlots) {
    TempDir dir;
    OaFile f;
    f.fields = {{"NAME", 60}, {"ELEVENCHARS", 20}, {"ORT", 20}};
    // Counts the records in use, while four slots are stored, one of them empty.
    f.recordCount = 3;
    f.slots = {{"Meier", std::nullopt, "Bonn"},
               {"gone", "x", "y"},
               {"Lee", "Bo", "Ulm"},
               {std::string(50, 'L'), "", "z"}};
    f.firstWords = {0x0001, 0x0000, 0x0001, 0x0001};
    drvtest::WriteFile(dir / "A.DF", f.Bytes());
    // Compared after the close to show that reading left the file as it was.
    auto before = drvtest::FileSnapshot::Take(dir / "A.DF");

    Opened o("ACCESS3DRV");
    ASSERT_TRUE(o.Open(dir / "A.DF"));
    EXPECT_EQ(o.d(SVC_FIELDCOUNT), 3);
    EXPECT_EQ(o.Name(1), "ELEVENCHARS");
    EXPECT_EQ(o.Name(0, 2), "NA");
    EXPECT_EQ(o.Name(3), std::nullopt);
    // Slot 1's first word is 0: records 0, 1 and 2 are slots 0, 2 and 3.
    EXPECT_EQ(o.table[0], 0u);
    EXPECT_EQ(o.table[1], 2u);
    EXPECT_EQ(o.table[2], 3u);
    EXPECT_EQ(o.Value(0, 0), "Meier");
    EXPECT_EQ(o.Value(0, 1), "") << "a value marked 0xFFFF is an empty text";
    EXPECT_EQ(o.Value(1, 2), "Ulm");
    // The stored text has 50 characters; the count of 40 cuts it.
    EXPECT_EQ(o.Value(2, 0, 40), std::string(40, 'L'));
    EXPECT_EQ(o.Value(0, 3), std::nullopt);
    EXPECT_EQ(drvtest::OpenModesOf(dir / "A.DF"), (std::vector<int>{O_RDONLY}));
    EXPECT_EQ(o.d(SVC_CLOSE), 0);
    EXPECT_TRUE(drvtest::OpenModesOf(dir / "A.DF").empty());
    EXPECT_TRUE(before == drvtest::FileSnapshot::Take(dir / "A.DF"));
}

TEST(OpenAccess3, PagesCountsAndTheEndOfTheFile) {
    TempDir dir;
    OaFile f;
    f.fields = {{"N", 100}};
    f.recordCount = 41;
    for (int i = 0; i < 41; i++)
        f.slots.push_back({"slot" + std::to_string(i)});
    drvtest::WriteFile(dir / "P.DF", f.Bytes());
    Opened o("ACCESS3DRV");
    ASSERT_TRUE(o.Open(dir / "P.DF"));
    EXPECT_EQ(o.Value(40, 0), "slot40")
        << "40 slots of 100 bytes a page: slot 40 starts the next page";

    // More records counted than the data area holds: the count is cut to the slots that begin
    // within the file, so the host's table holds no more.
    f.recordCount = 45;
    drvtest::WriteFile(dir / "Q.DF", f.Bytes());
    Opened q("ACCESS3DRV");
    ASSERT_TRUE(q.Open(dir / "Q.DF"));
    // The file ends with slot 40, so 41 of the 45 records remain, plus the extra entry.
    EXPECT_EQ(q.table.size(), 42u);
    EXPECT_EQ(q.Value(40, 0), "slot40");

    // Words 1 and 4464: 70,000 records, read to the last one through 4-byte locators.
    OaFile big;
    big.fields = {{"N", 16}};
    big.recordCount = 70000;
    for (int i = 0; i < 70000; i++)
        big.slots.push_back({std::to_string(i)});
    drvtest::WriteFile(dir / "B.DF", big.Bytes());
    Opened b("ACCESS3DRV");
    ASSERT_TRUE(b.Open(dir / "B.DF"));
    EXPECT_EQ(b.records, 70000);
    EXPECT_EQ(b.Value(69999, 0), "69999");
    // Cut to 16 bits this record number would be 0, and the value read would be "0".
    EXPECT_EQ(b.Value(65536, 0), "65536");
}

TEST(OpenAccess3, RefusedHeaders) {
    TempDir dir;
    OaFile good;
    good.fields = {{"N", 10}};
    good.recordCount = 1;
    good.slots = {{"a"}};
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"signature BT",
         [&] {
             auto s = good.Bytes();
             s[0] = 'B';
             return s;
         }()},
        {"record length 0",
         [&] {
             auto s = good.Bytes();
             DrvPut16(&s[2], 0);
             return s;
         }()},
        {"record length 4097",
         [&] {
             auto s = good.Bytes();
             // One byte more than a page holds.
             DrvPut16(&s[2], 4097);
             return s;
         }()},
        {"no fields",
         [&] {
             auto s = good.Bytes();
             DrvPut16(&s[4], 0);
             return s;
         }()},
        {"128 fields",
         [&] {
             auto s = good.Bytes();
             DrvPut16(&s[4], 128);
             return s;
         }()},
        {"short header", good.Bytes().substr(0, 30)},
    };
    for (const Case &c : cases) {
        drvtest::WriteFile(dir / "X.DF", c.bytes);
        Opened o("ACCESS3DRV");
        EXPECT_FALSE(o.Open(dir / "X.DF")) << c.what;
        EXPECT_TRUE(drvtest::OpenModesOf(dir / "X.DF").empty())
            << c.what << ": the file is closed again";
    }
    // A length byte larger than its field reads no further than the field.
    good.slots = {{"abcdefg"}};
    std::string s = good.Bytes();
    // The length byte of the only field, behind its presence word. The text fills the 10-byte
    // field exactly, and the bytes appended below give a reader that trusts the 200 something
    // wrong to return.
    s[2048 + 2] = static_cast<char>(200);
    drvtest::WriteFile(dir / "L.DF", s + std::string(300, 'n'));
    Opened o("ACCESS3DRV");
    ASSERT_TRUE(o.Open(dir / "L.DF"));
    EXPECT_EQ(o.Value(0, 0), "abcdefg");
}

TEST(OpenAccess2, RecordNumbersAddressSlots) {
    TempDir dir;
    OaFile f;
    f.v3 = false;
    // 100 bytes a slot, so 40 slots fill a page.
    f.fields = {{"NAME", 60}, {"ORT", 40}};
    f.recordCount = 41;
    for (int i = 0; i < 41; i++)
        f.slots.push_back({"r" + std::to_string(i), i == 5 ? "" : "o"});
    drvtest::WriteFile(dir / "A.DF", f.Bytes());

    Opened o("ACCESS2DRV");
    ASSERT_TRUE(o.Open(dir / "A.DF"));
    EXPECT_TRUE(o.d(SVC_FLAGS) & SVCF_RECNO);
    EXPECT_EQ(o.Name(1), "ORT");
    EXPECT_EQ(o.Value(0, 0), "r0");
    EXPECT_EQ(o.Value(5, 0), "r5");
    EXPECT_EQ(o.Value(5, 1), "") << "length 0";
    EXPECT_EQ(o.Value(40, 0), "r40") << "record 40 starts the next page, 1026 + 4096";
    // The locator is the record number itself here, so the driver has to check it against the
    // count.
    EXPECT_EQ(o.Value(41, 0), std::nullopt) << "beyond the record count";
    EXPECT_EQ(o.Value(0, 2), std::nullopt);

    Opened iii("ACCESS3DRV");
    EXPECT_FALSE(iii.Open(dir / "A.DF")) << "an Open Access II file is no Open Access III file";
    // The same fields and slots in the other layout: each driver must refuse the other's files.
    OaFile v3 = f;
    v3.v3 = true;
    drvtest::WriteFile(dir / "B.DF", v3.Bytes());
    EXPECT_FALSE(o.Open(dir / "B.DF"));

    OaFile big;
    big.v3 = false;
    big.fields = {{"N", 16}};
    big.recordCount = 70000;
    for (int i = 0; i < 70000; i++)
        big.slots.push_back({std::to_string(i)});
    drvtest::WriteFile(dir / "C.DF", big.Bytes());
    Opened b("ACCESS2DRV");
    ASSERT_TRUE(b.Open(dir / "C.DF"));
    EXPECT_EQ(b.Value(69999, 0), "69999");
}

} // namespace

namespace {

// The bundled address database as samples/make_samples.py writes it.
TEST(OpenAccessSamples, AddressDatabase) {
    TempDir dir;
    // Needs python3 on the path; the script writes the sample files into the temporary directory.
    std::string cmd =
        "python3 " + std::string(DATAPOP_SOURCE_DIR) + "/samples/make_samples.py " + dir.path();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Both files hold the same addresses, so one set of expectations serves both drivers.
    for (auto [lib, file] :
         {std::pair{"ACCESS3DRV", "ADRESS3.DF"}, std::pair{"ACCESS2DRV", "ADRESS2.DF"}}) {
        Opened o(lib);
        ASSERT_TRUE(o.Open(dir / file)) << file;
        EXPECT_EQ(o.records, 36);
        EXPECT_EQ(o.Name(7), "GUTHABEN");
        EXPECT_EQ(o.Value(0, 1), "Meier");
        // 81 is the "ü" of the DOS code pages: the driver hands the stored bytes on without
        // converting them.
        EXPECT_EQ(o.Value(0, 5), "M\x81nchen");
        EXPECT_EQ(o.Value(35, 0), "1036");
    }
}

} // namespace
