// The F&A driver over files written here byte by byte: block table, block 1 (counts), block 2
// (the list of name blocks), name items, and the chain of data pages from 0xE00.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drvfile.h"
#include "drvtest.h"

namespace {

using drvtest::Driver;
using drvtest::TempDir;
using Strings = std::vector<std::string>;

struct DtfFile {
    Strings names;                // one name item per field
    std::vector<Strings> records; // one record page each
    uint32_t recordCount = 0;     // 0: records.size()
    uint16_t fieldCount = 0;      // 0: names.size()
    bool otherPageFirst = true;   // a data page that is not a record page before the records
    int namesPerBlock = 3;        // name items per listed block
    int16_t block2Length = -1;    // -1: 11 + 6 x the listed blocks

    std::string file;
    void Put(size_t at, const std::string &bytes) {
        if (file.size() < at + bytes.size())
            file.resize(at + bytes.size(), '\0');
        file.replace(at, bytes.size(), bytes);
    }
    static std::string W16(unsigned v) {
        return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
    }
    static std::string W32(uint32_t v) { return W16(v & 0xFFFF) + W16(v >> 16); }

    std::string Bytes() {
        file.assign(0xE00, '\0');
        Put(0xA6, W16(2)); // block table at 1024
        // Blocks live from 1536 on, 64-byte units; block N at 1536 + 256 x (N - 1).
        auto blockAt = [](uint32_t n) { return 1536u + 256u * (n - 1); };
        for (uint32_t n = 1; n <= 6; n++)
            Put(1024 + 4 * n, W32(blockAt(n) / 64));
        Put(blockAt(1) + 11,
            W32(recordCount ? recordCount : static_cast<uint32_t>(records.size())));
        Put(blockAt(1) + 23, W16(fieldCount ? fieldCount : static_cast<uint16_t>(names.size())));
        size_t lists = (names.size() + namesPerBlock - 1) / namesPerBlock;
        Put(blockAt(2) + 6,
            W16(block2Length >= 0 ? static_cast<unsigned>(block2Length) : 11 + 6 * lists));
        for (size_t k = 0; k < lists; k++) {
            Put(blockAt(2) + 11 + 4 * k, W32(static_cast<uint32_t>(3 + k)));
            size_t item = blockAt(static_cast<uint32_t>(3 + k)) + 37;
            Put(item, std::string(1, '\x41')); // an 18-byte item before the names
            item += 18;
            for (size_t i = k * namesPerBlock; i < names.size() && i < (k + 1) * namesPerBlock;
                 i++) {
                std::string it(10, '\0');
                it[0] = 1;
                it[2] = static_cast<char>(0xFA);
                it[9] = static_cast<char>(names[i].size());
                Put(item, it + names[i]);
                item += it.size() + names[i].size();
                Put(item, std::string{'\x90', '\0', '\x02', 'x', 'y'}); // a passed-over item
                item += 5;
            }
            Put(item, std::string(1, '\0'));
        }
        size_t page = 0xE00;
        auto putPage = [&](bool isRecord, const Strings &values) {
            std::string p(12, '\0');
            p[10] = isRecord ? 1 : 0;
            size_t n = values.size();
            uint16_t entry = static_cast<uint16_t>(1 + 2 * (n + 1));
            std::string table, text;
            for (const std::string &v : values) {
                table += W16(entry);
                text += v;
                entry = static_cast<uint16_t>(entry + v.size());
            }
            table += W16(entry);
            p += table + text;
            if (p.size() < 64)
                p.resize(64, '\0');
            p.replace(4, 2, W16(static_cast<unsigned>(p.size())));
            Put(page, p);
            page += p.size();
        };
        if (otherPageFirst)
            putPage(false, {"not a record"});
        for (const Strings &r : records)
            putPage(true, r);
        return file;
    }
};

struct Opened {
    Driver d{drvtest::DistDriver("DTFDRV")};
    std::vector<uint32_t> table;
    intptr_t scanned = 0;
    bool Open(const std::string &path) {
        if (!(d.Open(path) & 0xFFFF))
            return false;
        table.assign(static_cast<size_t>(d(SVC_RECORDCOUNT)) + 1, 0);
        scanned = d(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()));
        return true;
    }
    std::optional<std::string> Value(size_t record, uint16_t field, uint16_t count = 250) {
        std::string out;
        if (!d.Get(SVC_GETFIELD, field, static_cast<int32_t>(table.at(record)), out, count))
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

TEST(Dtf, NamesAndValues) {
    TempDir dir;
    DtfFile f;
    f.names = {"NAME", "VORNAME", "ORT", "PLZ", "LONGNAME" + std::string(60, 'N')};
    f.records = {{"Meier", "Hans", "Bonn", "53111", ""},
                 {"Lee", "", std::string(60, 'U'), "89073", "x"}};
    drvtest::WriteFile(dir / "A.DTF", f.Bytes());
    auto before = drvtest::FileSnapshot::Take(dir / "A.DTF");

    Opened o;
    ASSERT_TRUE(o.Open(dir / "A.DTF"));
    EXPECT_EQ(o.d(SVC_FIELDCOUNT), 5);
    EXPECT_EQ(o.scanned, 2);
    EXPECT_EQ(o.table[0], 0xE00u + 64) << "the page that is no record page is passed over";
    EXPECT_EQ(o.Name(0), "NAME");
    EXPECT_EQ(o.Name(3), "PLZ") << "names continue in the second listed block";
    EXPECT_EQ(o.Name(4, 250), "LONGNAME" + std::string(60, 'N')) << "a name longer than the window";
    EXPECT_EQ(o.Name(1, 3), "VOR");
    EXPECT_EQ(o.Name(5), std::nullopt) << "no sixth name item";
    EXPECT_EQ(o.Value(0, 0), "Meier");
    EXPECT_EQ(o.Value(0, 4), "") << "a field of length 0";
    EXPECT_EQ(o.Value(1, 1), "");
    EXPECT_EQ(o.Value(1, 2, 40), std::string(40, 'U'));
    EXPECT_EQ(o.Value(1, 3), "89073");
    std::string out = "unchanged";
    EXPECT_FALSE(o.d.Get(SVC_GETFIELD, 5, static_cast<int32_t>(o.table[0]), out));
    EXPECT_EQ(drvtest::OpenModesOf(dir / "A.DTF"), (std::vector<int>{O_RDONLY}));
    o.d(SVC_CLOSE);
    EXPECT_TRUE(before == drvtest::FileSnapshot::Take(dir / "A.DTF"));
}

TEST(Dtf, ScanAndCounts) {
    TempDir dir;
    DtfFile f;
    f.names = {"A"};
    f.records = {{"one"}, {"two"}};
    f.recordCount = 3;
    drvtest::WriteFile(dir / "A.DTF", f.Bytes());
    Opened o;
    ASSERT_TRUE(o.Open(dir / "A.DTF"));
    EXPECT_EQ(o.d(SVC_RECORDCOUNT), 2) << "cut to the record pages the chain reaches";
    EXPECT_EQ(o.scanned, 2);
    EXPECT_EQ(o.Value(1, 0), "two");

    // A second database is scanned from its own first data page.
    DtfFile g;
    g.names = {"B"};
    g.records = {{"first"}};
    g.otherPageFirst = false;
    drvtest::WriteFile(dir / "B.DTF", g.Bytes());
    Opened p;
    ASSERT_TRUE(p.Open(dir / "B.DTF"));
    EXPECT_EQ(p.Value(0, 0), "first");

    // More than 25 fields: the field offset table runs past the page's first 64 bytes.
    DtfFile wide;
    for (int i = 0; i < 30; i++) {
        wide.names.push_back("F" + std::to_string(i));
    }
    Strings values;
    for (int i = 0; i < 30; i++)
        values.push_back("v" + std::to_string(i));
    wide.records = {values};
    wide.namesPerBlock = 13;
    drvtest::WriteFile(dir / "W.DTF", wide.Bytes());
    Opened w;
    ASSERT_TRUE(w.Open(dir / "W.DTF"));
    EXPECT_EQ(w.Value(0, 29), "v29");
    EXPECT_EQ(w.Name(29), "F29");

    // 70,000 records: the scan counter is not cut to 16 bits.
    DtfFile big;
    big.names = {"N"};
    for (int i = 0; i < 70000; i++)
        big.records.push_back({std::to_string(i)});
    drvtest::WriteFile(dir / "Z.DTF", big.Bytes());
    Opened z;
    ASSERT_TRUE(z.Open(dir / "Z.DTF"));
    EXPECT_EQ(z.scanned, 70000);
    EXPECT_EQ(z.Value(69999, 0), "69999");
}

TEST(Dtf, DamagedFilesEnd) {
    TempDir dir;
    DtfFile f;
    f.names = {"A", "B"};
    f.records = {{"x", "y"}, {"z", "w"}};
    std::string good = f.Bytes();

    // A data page of length 0 ends the chain instead of being looked at for ever.
    std::string zero = good;
    zero.replace(0xE00 + 4, 2, std::string(2, '\0'));
    drvtest::WriteFile(dir / "Z.DTF", zero);
    Opened o;
    ASSERT_TRUE(o.Open(dir / "Z.DTF"));
    EXPECT_EQ(o.d(SVC_RECORDCOUNT), 0) << "the chain reaches no record page";

    // A field count beyond what a record page's offset table can list within the file is cut
    // to it: reading every field of a record otherwise costs 57,088 reads of a 4 KB file.
    DtfFile many = f;
    many.fieldCount = 57088;
    std::string manyBytes = many.Bytes();
    drvtest::WriteFile(dir / "F.DTF", manyBytes);
    Opened m;
    ASSERT_TRUE(m.Open(dir / "F.DTF"));
    EXPECT_EQ(m.d(SVC_FIELDCOUNT), long(manyBytes.size() - 0xE00 - 14) / 2);
    EXPECT_EQ(m.Value(1, 1), "w");

    // Block 2 shorter than its head: no names, and the search ends.
    f.block2Length = 5;
    drvtest::WriteFile(dir / "N.DTF", f.Bytes());
    Opened n;
    ASSERT_TRUE(n.Open(dir / "N.DTF"));
    EXPECT_EQ(n.Name(0), std::nullopt);

    // Files whose block table word or block 1 cannot be read are refused and closed.
    for (const std::string &bytes : {good.substr(0, 0xA7), good.substr(0, 1536 + 40)}) {
        drvtest::WriteFile(dir / "T.DTF", bytes);
        Opened t;
        EXPECT_FALSE(t.Open(dir / "T.DTF"));
        EXPECT_TRUE(drvtest::OpenModesOf(dir / "T.DTF").empty());
    }
}

} // namespace

namespace {

// The bundled address database as samples/make_samples.py writes it.
TEST(DtfSamples, AddressDatabase) {
    TempDir dir;
    std::string cmd =
        "python3 " + std::string(DATAPOP_SOURCE_DIR) + "/samples/make_samples.py " + dir.path();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Opened o;
    ASSERT_TRUE(o.Open(dir / "ADRDTF.DTF"));
    EXPECT_EQ(o.scanned, 36);
    EXPECT_EQ(o.Name(0), "NUMMER");
    EXPECT_EQ(o.Name(7), "GUTHABEN");
    EXPECT_EQ(o.Value(0, 1), "Meier");
    EXPECT_EQ(o.Value(35, 6), "06.12.1951");
}

} // namespace
