// The driver conformance suite: every *.DBD in the start-up directory is loaded the way the
// host loads it and put through the service protocol every driver shares. Each driver brings
// a fixture, tests/data/conformance/<LIB>/: the first file matching its mask is opened, and
// expect.txt there gives its counts ("records N", "fields N").
#include "drvtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using drvtest::Driver;

namespace {

// Runs one set of protocol checks on each driver library found in the start-up directory,
// comparing the answers with a table of fixed facts and with a fixture's counts. SetUp finds the
// table row and loads the library. OpenFixture then opens the data file, checks its counts and
// fills index_ with the locators that the record services take. Tests read through those locators
// and end with CloseFixture, which compares the file with the snapshot taken before opening.
// Buffers are filled with a known byte beforehand, so that a stray write shows up.
struct Known {
    // The file name without .DBD. It is the key for FindKnown and also names the fixture folder.
    const char *lib;
    const char *name;
    // Compared as a whole with the SVC_EXTENSION answer, while only its first entry picks the
    // fixture.
    const char *mask;
    uint16_t flags;
    uint16_t locatorSize;
    bool counts;         // SVC_RECORDCOUNT answers -1 and SVC_COUNTRECORDS counts
    bool emptyPastCount; // a value past the field count is stored as an empty text
    bool server = false; // opens a server's table: no fixture here (tests/sqldrv has one)
};

// The fixed answers of the twelve delivered drivers.
const Known kKnown[] = {
    {"FIXDRV", "ASCII (SDF)", "*.SDF", 0x1000, 4, true, false},
    {"CELLDRV", "SYLK", "*.SLK", 0x1000, 4, false, false},
    {"SUPERDRV", "Super DB2", "*.SBD", 0x1200, 2, false, true},
    {"SYMPHONY", "Lotus Symphony", "*.WRK;*.WK1;*.WKS", 0x1000, 4, false, false},
    {"ACCESS3DRV", "Open Access III", "*.DF", 0x1000, 4, false, false}, // slot numbers beyond 65535
    {"INTERDRV", "DIF", "*.DIF", 0x1000, 4, false, false},
    {"PARADOX", "Borland Paradox", "*.DB", 0x1200, 2, false, true},
    {"DELI", "Comma Delimited", "*.TXT", 0x1000, 4, true, false},
    {"CSVDRV", "CSV (RFC 4180)", "*.CSV;*.TSV;*.TXT", 0x1800, 4, true, false},
    {"ACCESS2DRV", "Open Access II", "*.DF", 0x1200, 2, false, false},
    {"DBFDRV", "dBase III plus", "*.DBF", 0x1200, 2, false, false},
    {"DTFDRV", "Symantec F&A", "*.DTF", 0x1000, 4, false, true},
    {"INTERNAL", "ZEB Datenbanken", "*.ZEB", 0x2600, 2, false, false},
    {"SQLITEDRV", "SQLite", "*.SQLITE;*.SQLITE3;*.DB3;*.SQLQ", 0x1200, 4, false, false},
    {"PGDRV", "PostgreSQL", "*.PGQ", 0x1200, 4, false, false, true},
    {"VCFDRV", "vCard", "*.VCF;*.VCARD", 0x1200, 4, false, false},
    {"SHEETDRV", "Spreadsheet (XLSX, ODS)", "*.XLSX;*.ODS", 0x1200, 4, false, false},
    {"XLSDRV", "Spreadsheet (XLS)", "*.XLS", 0x1200, 4, false, false},
    {"LDAPDRV", "LDAP directory", "*.LDAP", 0x1200, 4, false, false, true},
    {"CARDDAVDRV", "CardDAV address book", "*.CARDDAV", 0x1200, 4, false, false, true},
    {"MAILBOOK", "Address book (Thunderbird, Evolution)", "*.SQLITE;*.DB", 0x1200, 4, false, false},
};

// Answers null for a library without a row. IsADeliveredDriver reports that case, and tests that
// need the row must check for null before using it.
const Known *FindKnown(const std::string &lib) {
    for (const Known &k : kKnown)
        if (lib == k.lib)
            return &k;
    return nullptr;
}

std::vector<std::string> DistDrivers() {
    std::vector<std::string> libs;
    // With an error code the iterator does not throw on a missing directory; the list is then
    // empty.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(DATAPOP_DIST_DIR, ec)) {
        std::string file = e.path().filename().string();
        // The size test leaves out a file called just ".DBD", which would give an empty library
        // name. The comparison is case-sensitive.
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".DBD") == 0)
            libs.push_back(file.substr(0, file.size() - 4));
    }
    // Directory order is unspecified, so sorting keeps the order of the tests stable.
    std::sort(libs.begin(), libs.end());
    return libs;
}

std::string Upper(std::string s) {
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// The first file (by name) in dir whose name matches a mask "*.EXT" (the first of a list),
// case-insensitively.
std::string FirstMatching(const std::string &dir, const std::string &mask) {
    // Drops the star and keeps the text before the first semicolon. "*.WRK;*.WK1" has it at 5, so
    // 4 characters from position 1 give ".WRK". Without a semicolon the length is huge and substr
    // clips it to the end.
    std::string ext = Upper(mask.substr(1, mask.find(';') - 1));
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        std::string file = e.path().filename().string();
        if (e.is_regular_file() && file.size() > ext.size() &&
            Upper(file.substr(file.size() - ext.size())) == ext)
            found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.front();
}

std::map<std::string, long> ReadExpect(const std::string &path) {
    std::map<std::string, long> m;
    std::istringstream in(drvtest::ReadFile(path));
    std::string key;
    long value;
    // Reads pairs until one does not parse, so a missing or empty file gives an empty map, which
    // OpenFixture rejects.
    while (in >> key >> value)
        m[key] = value;
    return m;
}

// Count leaves out the terminating zero, so 0 leaves room for that byte alone.
const uint16_t kCounts[] = {0, 1, 4, 31, 250};
const size_t kGuard = 16;
// Not zero, so neither a terminator written too far nor one left out can be mistaken for untouched
// fill.
const unsigned char kFill = 0xA5;

// Calls a text service with Count and checks what the protocol promises of the buffer: the
// bytes behind Count + 1 are never touched, a stored text ends within Count + 1 bytes, the
// answer is 0 or 1.
void CheckCount(const Driver &drv, uint16_t message, uint16_t field, int32_t index, uint16_t count,
                const char *what) {
    // For Count 4 this is 5 bytes the driver may use and 16 guard bytes it must leave alone.
    std::vector<unsigned char> buf(count + 1u + kGuard, kFill);
    intptr_t r = drv(message, field, index, reinterpret_cast<char *>(buf.data()), count);
    SCOPED_TRACE(testing::Message() << what << " field " << field << " index " << index << " Count "
                                    << count << " answer " << r);
    EXPECT_TRUE(r == 0 || r == 1);
    for (size_t i = count + 1u; i < buf.size(); i++)
        ASSERT_EQ(buf[i], kFill) << "byte " << i << " behind Count + 1 was written";
    if (r == 1) {
        // The buffer held no zero before the call, so one found in the first Count + 1 bytes was
        // put there by the driver.
        EXPECT_NE(std::find(buf.begin(), buf.begin() + count + 1, 0), buf.begin() + count + 1)
            << "text not zero-terminated within Count + 1 bytes";
    }
}

class Conformance : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        lib_ = GetParam();
        known_ = FindKnown(lib_);
        // A fatal failure in SetUp keeps the test body from running, so the tests can call drv_
        // without checking that it loaded.
        ASSERT_TRUE(drv_.Load(drvtest::DistDriver(lib_))) << drv_.error();
    }

    // Opens the fixture as the host does and leaves the record locators in index_.
    void OpenFixture() {
        ASSERT_NE(known_, nullptr) << lib_ << " is not one of the delivered drivers";
        if (known_->server)
            GTEST_SKIP() << lib_ << " reads a server's table: tests/sqldrv starts one";
        std::string dir = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/conformance/" + lib_;
        data_ = FirstMatching(dir, known_->mask);
        ASSERT_FALSE(data_.empty()) << "no " << known_->mask << " fixture in " << dir;
        auto expect = ReadExpect(dir + "/expect.txt");
        ASSERT_TRUE(expect.count("records") && expect.count("fields")) << dir << "/expect.txt";
        before_ = drvtest::FileSnapshot::Take(data_);

        drv_(SVC_INIT);
        ASSERT_EQ(drv_.Open(data_), 1) << data_;
        open_ = true;
        long records = (int32_t)drv_(SVC_RECORDCOUNT);
        fields_ = (uint16_t)drv_(SVC_FIELDCOUNT);
        uint16_t flags = (uint16_t)drv_(SVC_FLAGS);
        if (records == -1)
            records = (int32_t)drv_(SVC_COUNTRECORDS);
        ASSERT_EQ(records, expect["records"]);
        ASSERT_EQ(fields_, expect["fields"]);
        records_ = records;

        index_.clear();
        if (flags & SVCF_RECNO) {
            for (long r = 0; r < records_; r++)
                index_.push_back((int32_t)r);
            return;
        }
        size_t size = (uint16_t)drv_(SVC_LOCATORSIZE);
        size_t bytes = (size_t)(records_ + 1) * size;
        std::vector<unsigned char> table(bytes + kGuard, 0);
        std::fill(table.begin() + (long)bytes, table.end(), kFill);
        drv_(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()));
        for (size_t i = bytes; i < table.size(); i++)
            ASSERT_EQ(table[i], kFill) << "SVC_SCANRECORDS wrote past (records + 1) entries";
        for (long r = 0; r < records_; r++) {
            const unsigned char *e = table.data() + r * size;
            index_.push_back(size == 2
                                 ? (int32_t)(e[0] | e[1] << 8)
                                 : (int32_t)(e[0] | e[1] << 8 | e[2] << 16 | (uint32_t)e[3] << 24));
        }
    }

    // Closes the fixture and shows that it was not written and is no longer held open.
    void CloseFixture() {
        open_ = false;
        EXPECT_EQ(drv_(SVC_CLOSE), 0);
        EXPECT_TRUE(drvtest::OpenModesOf(data_).empty()) << "SVC_CLOSE left the file open";
        EXPECT_TRUE(drvtest::FileSnapshot::Take(data_) == before_) << "data file changed";
    }

    // A test that ends early (skipped, or a failed assertion) closes the fixture all the same:
    // the next test of the same process finds the file as it should be.
    void TearDown() override {
        if (open_)
            drv_(SVC_CLOSE);
    }

    std::string lib_;
    const Known *known_ = nullptr;
    bool open_ = false;
    Driver drv_;
    std::string data_;
    drvtest::FileSnapshot before_;
    long records_ = 0;
    uint16_t fields_ = 0;
    // Entry r is the locator to pass as index for record r. Tests go through it instead of passing
    // r, since only some drivers take plain record numbers.
    std::vector<int32_t> index_;
};

TEST_P(Conformance, IsADeliveredDriver) {
    EXPECT_NE(known_, nullptr) << lib_
                               << ".DBD in the start-up directory is not a delivered driver";
}

TEST_P(Conformance, LibMainRefusesHeapSizeZero) {
    EXPECT_NE(drv_.libmain()(nullptr, 0, DRV_HEAPSIZE, ""), 0);
    EXPECT_EQ(drv_.libmain()(nullptr, 0, 0, ""), 0);
}

TEST_P(Conformance, FixedAnswers) {
    ASSERT_NE(known_, nullptr);
    EXPECT_EQ(drv_(SVC_INIT), 1);
    EXPECT_EQ(drv_.Text(SVC_IDENTIFY), known_->name);
    std::string mask = drv_.Text(SVC_EXTENSION);
    EXPECT_EQ(mask, known_->mask);
    // One mask "*.EXT" or a list of them separated by ";".
    std::istringstream masks(mask);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (std::string one; std::getline(masks, one, ';');)
        EXPECT_EQ(one.rfind("*.", 0), 0u) << mask;
    // The answer is compared at full width, without a cast, so a stray bit above the low 16 makes
    // it fail.
    EXPECT_EQ(drv_(SVC_FLAGS), known_->flags) << "upper 16 bits must be 0";
    EXPECT_EQ(drv_(SVC_LOCATORSIZE), known_->locatorSize);
}

TEST_P(Conformance, UnknownCodesAnswerZeroAndTouchNothing) {
    const uint16_t codes[] = {0x0000, 0x7FFF, SVC_RESERVED, 0x800C, 0x800D,
                              0x800F, 0x8020, 0xFEFF,       0xFF02, 0xFFFF};
    // Each code gets a real buffer and a Count of 31, so a driver that took it for a text service
    // would leave a trace in the fill.
    for (uint16_t code : codes) {
        std::array<unsigned char, 64> buf;
        buf.fill(kFill);
        EXPECT_EQ(drv_(code, 0, 0, reinterpret_cast<char *>(buf.data()), 31), 0)
            << std::hex << code;
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned char c) { return c == kFill; }))
            << std::hex << code;
    }
}

TEST_P(Conformance, OpenOfMissingFileFails) {
    drvtest::TempDir tmp;
    // mask + 1 skips the star, so "*.SDF" gives the name NOSUCH.SDF in a folder that is empty.
    EXPECT_EQ(drv_.Open(tmp / ("NOSUCH" + (known_ ? std::string(known_->mask + 1) : ".X"))), 0);
    EXPECT_EQ(drv_.Open(tmp.path()), 0) << "a folder is no data file";
}

TEST_P(Conformance, FixtureOpensReadOnlyWithItsCounts) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    std::vector<int> modes = drvtest::OpenModesOf(data_);
    // An empty list passes too: a driver need not hold a descriptor between calls, but one that it
    // does hold must be read-only.
    for (int m : modes)
        EXPECT_EQ(m, O_RDONLY) << "data files are opened for reading only";
    // Drivers that report their count at once answer 0 to the counting service, even with a file
    // open.
    if (!known_->counts) {
        EXPECT_EQ(drv_(SVC_COUNTRECORDS), 0);
    }
    CloseFixture();
}

TEST_P(Conformance, InitWhileOpenKeepsTheFileUsable) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    if (fields_ && records_) {
        std::string a, b;
        // The same field is read before and after SVC_INIT, and both the answer and the text must
        // agree. A driver that resets its open file on a second SVC_INIT fails here.
        bool ra = drv_.Get(SVC_GETFIELD, 0, index_[0], a);
        EXPECT_EQ(drv_(SVC_INIT), 1);
        bool rb = drv_.Get(SVC_GETFIELD, 0, index_[0], b);
        EXPECT_EQ(ra, rb);
        EXPECT_EQ(a, b);
    } else {
        EXPECT_EQ(drv_(SVC_INIT), 1);
    }
    EXPECT_EQ((uint16_t)drv_(SVC_FIELDCOUNT), fields_);
    CloseFixture();
}

TEST_P(Conformance, CountIsHonoured) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    // Five records at most keep the number of calls down: 10 fields and 5 records already make 5 *
    // 10 * (1 + 2 * 5) = 550 calls.
    long first = std::min<long>(records_, 5);
    for (uint16_t count : kCounts) {
        for (uint16_t f = 0; f < fields_; f++) {
            CheckCount(drv_, SVC_GETNAME, f, 0, count, "SVC_GETNAME");
            for (long r = 0; r < first; r++) {
                CheckCount(drv_, SVC_GETFIELD, f, index_[r], count, "SVC_GETFIELD");
                CheckCount(drv_, SVC_GETKEY, f, index_[r], count, "SVC_GETKEY");
            }
        }
    }
    CloseFixture();
}

// SVC_READRANGE, where a driver offers it, stores for each record of a range exactly what
// SVC_GETFIELD stores and answers, also with several threads reading ranges of their own at
// once; slots are written no further than Count + 1 bytes.
TEST_P(Conformance, ReadRangeIsGetFieldOfEachRecord) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    const bool recno = (uint16_t)drv_(SVC_FLAGS) & SVCF_RECNO;
    const size_t size = (uint16_t)drv_(SVC_LOCATORSIZE);
    std::vector<unsigned char> table;
    for (int32_t locator : index_)
        for (size_t b = 0; b < size; b++)
            table.push_back((unsigned char)((uint32_t)locator >> (8 * b)));
    // One range of records [first, records_) of field f with Count count: the slots and answers.
    auto range = [&](uint16_t f, uint16_t count, uint32_t first, std::vector<unsigned char> *slots,
                     std::vector<unsigned char> *answers) {
        const uint32_t n = uint32_t(records_) - first, stride = count + 1u + kGuard;
        slots->assign(size_t(n) * stride, kFill);
        answers->assign(n, 0xEE);
        SVCRANGE r{first,
                   n,
                   recno ? nullptr : table.data() + first * size,
                   reinterpret_cast<char *>(slots->data()),
                   stride,
                   answers->data()};
        return drv_(SVC_READRANGE, f, 0, reinterpret_cast<char *>(&r), count);
    };
    std::vector<unsigned char> slots, answers;
    if (records_ == 0 || fields_ == 0 || range(0, 40, 0, &slots, &answers) == 0)
        GTEST_SKIP() << lib_ << " reads no ranges";
    // Each range as a dump reads a block (the same range field after field, going on where the
    // last call left each record) and as two blocks in turn; fields forwards, then backwards.
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> calls;
    for (uint16_t count : kCounts)
        for (uint16_t f = 0; f < fields_; f++)
            for (uint32_t first : {0u, uint32_t(records_ / 2)})
                calls.emplace_back(count, f, first);
    for (uint16_t f = 0; f < fields_; f++)
        calls.emplace_back(40, f, 0);
    for (uint16_t f = fields_; f-- > 0;)
        calls.emplace_back(40, f, 0);
    for (auto [count, f, first] : calls) {
        ASSERT_EQ(range(f, count, first, &slots, &answers), 1);
        const size_t stride = count + 1u + kGuard;
        for (uint32_t i = 0; first + i < uint32_t(records_); i++) {
            std::vector<unsigned char> buf(stride, kFill);
            intptr_t one = drv_(SVC_GETFIELD, f, index_[first + i],
                                reinterpret_cast<char *>(buf.data()), count);
            SCOPED_TRACE(testing::Message()
                         << "field " << f << " Count " << count << " record " << first + i);
            EXPECT_EQ(answers[i], one);
            const unsigned char *slot = slots.data() + i * stride;
            if (one == 1) {
                EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + count + 1, slot));
            }
            EXPECT_TRUE(std::all_of(slot + count + 1, slot + stride,
                                    [](unsigned char c) { return c == kFill; }));
        }
    }
    // Four threads at once, each its own field and ranges, against one thread's answers.
    std::vector<std::vector<unsigned char>> want(4);
    std::vector<char> same(4, 1);
    for (unsigned t = 0; t < 4; t++) {
        std::vector<unsigned char> a;
        range(uint16_t(t % fields_), 40, 0, &want[t], &a);
        want[t].insert(want[t].end(), a.begin(), a.end());
    }
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; round++) {
                std::vector<unsigned char> s, a;
                const uint32_t n = uint32_t(records_), stride = 41u + kGuard;
                s.assign(size_t(n) * stride, kFill);
                a.assign(n, 0xEE);
                SVCRANGE r{0,
                           n,
                           recno ? nullptr : table.data(),
                           reinterpret_cast<char *>(s.data()),
                           stride,
                           a.data()};
                drv_(SVC_READRANGE, uint16_t(t % fields_), 0, reinterpret_cast<char *>(&r), 40);
                s.insert(s.end(), a.begin(), a.end());
                if (s != want[t])
                    same[t] = 0;
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (unsigned t = 0; t < 4; t++)
        EXPECT_TRUE(same[t]) << "thread " << t;
    CloseFixture();
}

TEST_P(Conformance, FieldNumbersBeyondTheCountAnswerZero) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    // The fixed numbers try the edges of a byte and of 16 bits, in case a driver cuts the field
    // number short: 256 reduced to a byte would be field 0.
    const uint16_t beyond[] = {fields_, (uint16_t)(fields_ + 1), 255, 256, 2048, 0xFFFF};
    int32_t index = records_ ? index_[0] : 0;
    for (uint16_t f : beyond) {
        // A file with many fields can make 255 or 256 a real field, and fields_ + 1 can wrap to 0,
        // so numbers below the count are left out.
        if (f < fields_)
            continue;
        for (uint16_t message : {SVC_GETNAME, SVC_GETFIELD}) {
            std::vector<unsigned char> buf(40 + 1 + kGuard, kFill);
            EXPECT_EQ(drv_(message, f, index, reinterpret_cast<char *>(buf.data()), 40), 0)
                << std::hex << message << std::dec << " field " << f;
            for (size_t i = 41; i < buf.size(); i++)
                ASSERT_EQ(buf[i], kFill);
        }
    }
    CloseFixture();
}

// Past the field count no name is stored; a value is not stored either, or stored as an
// empty text by the drivers whose format says so.
TEST_P(Conformance, FieldNumbersBeyondTheCountLeaveTheBuffer) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    int32_t index = records_ ? index_[0] : 0;
    for (uint16_t f : {fields_, (uint16_t)0xFFFF}) {
        for (uint16_t message : {SVC_GETNAME, SVC_GETFIELD, SVC_GETKEY}) {
            std::array<char, 41> buf;
            buf.fill('x');
            drv_(message, f, index, buf.data(), 40);
            // Only the value services may store an empty text, and only for drivers marked so in
            // the table. Names must leave the buffer alone for every driver.
            bool empty = message != SVC_GETNAME && known_->emptyPastCount;
            EXPECT_EQ(buf[0], empty ? 0 : 'x') << std::hex << message << std::dec << " field " << f;
            // Even when an empty text is stored, just the first byte may change.
            EXPECT_TRUE(std::all_of(buf.begin() + 1, buf.end(), [](char c) { return c == 'x'; }));
        }
    }
    CloseFixture();
}

// Services that read or fill Buffer answer 0 without one, also with a file open.
TEST_P(Conformance, NullBuffersAnswerZero) {
    // Asked before the fixture is opened, so a driver must check the pointer without relying on an
    // open file.
    EXPECT_EQ(drv_(SVC_OPEN, 0, 0, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    int32_t index = records_ ? index_[0] : 0;
    for (uint16_t message : {SVC_GETNAME, SVC_GETFIELD, SVC_GETKEY, SVC_SCANRECORDS})
        EXPECT_EQ(drv_(message, 0, index, nullptr, 40), 0) << std::hex << message;
    CloseFixture();
}

// Counts are 32-bit numbers sign-extended to the answer's width, the field count 16 bits.
TEST_P(Conformance, AnswersKeepTheirWidth) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    for (uint16_t message : {SVC_RECORDCOUNT, SVC_COUNTRECORDS}) {
        intptr_t r = drv_(message);
        // Casting down and back repeats the sign extension. A -1 returned as 4294967295 in a
        // 64-bit answer would come back as -1 and differ.
        EXPECT_EQ(r, (intptr_t)(int32_t)r) << std::hex << message;
    }
    for (uint16_t message : {SVC_FIELDCOUNT, SVC_FLAGS, SVC_LOCATORSIZE}) {
        intptr_t r = drv_(message);
        // The unsigned cast clears everything above 16 bits, so a sign-extended 0x8000 would be
        // caught.
        EXPECT_EQ(r, (intptr_t)(uint16_t)r) << std::hex << message;
    }
    CloseFixture();
}

// A scan with no file open stores nothing (the native driver's scan never stores anything).
TEST_P(Conformance, ScanAfterCloseLeavesTheTable) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    CloseFixture();
    std::array<unsigned char, 64> table;
    table.fill(kFill);
    drv_(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()));
    EXPECT_TRUE(
        std::all_of(table.begin(), table.end(), [](unsigned char c) { return c == kFill; }));
}

// The host asks at each popup whether the data changed: an unchanged file never makes a driver
// read again or move its records (1 where it checks, 0 where it knows no refresh); with nothing
// open there is nothing to refresh.
TEST_P(Conformance, RefreshOfAnUnchangedFileMovesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    std::string first, last;
    bool read = fields_ && records_ && drv_.Get(SVC_GETFIELD, 0, index_[0], first) &&
                drv_.Get(SVC_GETFIELD, fields_ - 1, index_[records_ - 1], last);
    for (int32_t begin : {1, 0, 1, 0}) {
        intptr_t answer = drv_(SVC_REFRESH, 0, begin);
        EXPECT_TRUE(answer == 0 || answer == 1) << "Index " << begin << " answered " << answer;
    }
    long records = (int32_t)drv_(SVC_RECORDCOUNT);
    EXPECT_TRUE(records == records_ || records == -1) << records;
    EXPECT_EQ((uint16_t)drv_(SVC_FIELDCOUNT), fields_);
    if (read) {
        std::string a, b;
        EXPECT_TRUE(drv_.Get(SVC_GETFIELD, 0, index_[0], a));
        EXPECT_TRUE(drv_.Get(SVC_GETFIELD, fields_ - 1, index_[records_ - 1], b));
        EXPECT_EQ(a, first);
        EXPECT_EQ(b, last);
    }
    CloseFixture();
    EXPECT_EQ(drv_(SVC_REFRESH, 0, 1), 0) << "a refresh with nothing open";
}

TEST_P(Conformance, CloseWithoutOpenFileAnswersZero) {
    ASSERT_NO_FATAL_FAILURE(OpenFixture());
    if (IsSkipped())
        return;
    CloseFixture();
    // CloseFixture has already closed the file, so this second call finds nothing open and must
    // still answer 0.
    EXPECT_EQ(drv_(SVC_CLOSE), 0);
}

// The directory is read when the tests are registered, so the libraries must be in place before
// the program starts. The library name becomes part of the test name, where gtest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dist, Conformance, testing::ValuesIn(DistDrivers()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace
