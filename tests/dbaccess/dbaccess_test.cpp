// The database layer over the test drivers: binding, opening, reading, the locator table and
// its index file, and what the user is shown.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess.h"
#include "hostui.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

const std::string kDrivers = DATAPOP_TESTDRIVER_DIR;
const std::string kOffsetDrv = kDrivers + "/TOFFSET.DBD";
const std::string kRecnoDrv = kDrivers + "/TRECNO.DBD";

int64_t Mtime(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetMtime(const std::string &path, int64_t ns) {
    timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

std::string Le32(std::initializer_list<uint32_t> values) {
    std::string s;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    return s;
}

// What the host seam saw: messages as "<number>:<argument>", wait windows opened and closed.
struct Recorder {
    std::vector<std::string> messages;
    int waitOpened = 0, waitClosed = 0, cursor = 0;
    HostUi ui{};
    Recorder() {
        ui.ctx = this;
        ui.messageBox = [](void *c, const char *text) {
            static_cast<Recorder *>(c)->messages.push_back(text);
        };
        ui.loadString = [](void *, uint16_t id, char *buf, int size) {
            return std::snprintf(buf, size_t(size), "%u:%%s", id);
        };
        ui.waitWindowOpen = [](void *c, const char *) { ++static_cast<Recorder *>(c)->waitOpened; };
        ui.waitWindowClose = [](void *c) { ++static_cast<Recorder *>(c)->waitClosed; };
        ui.waitCursorBegin = [](void *c) { ++static_cast<Recorder *>(c)->cursor; };
        ui.waitCursorEnd = [](void *c) { --static_cast<Recorder *>(c)->cursor; };
    }
};

// A test driver kept loaded by the test, so that its counters survive CloseDatabase.
struct DriverProbe {
    void *dl = nullptr;
    long (*calls)(uint16_t) = nullptr;
    void (*reset)(uint16_t) = nullptr;
    explicit DriverProbe(const std::string &path) {
        dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl) {
            calls = reinterpret_cast<long (*)(uint16_t)>(dlsym(dl, "TestDrvCalls"));
            reset = reinterpret_cast<void (*)(uint16_t)>(dlsym(dl, "TestDrvReset"));
        }
    }
    ~DriverProbe() {
        if (dl)
            dlclose(dl);
    }
};

const std::string kPeople = "NAME\tCITY\n"         // 10 bytes: record 0 at 10
                            "M\x81ller\tK\x94ln\n" // 12 bytes: record 1 at 22
                            "Smith\tLeeds\n";      // 12 bytes: end at 34

class DbAccess : public ::testing::Test {
  protected:
    Recorder rec;
    DriverProbe offset{kOffsetDrv}, recno{kRecnoDrv};
    datapop::test::TempDir tmp_;
    fs::path dir;
    std::map<std::string, std::pair<std::string, int64_t>> dataFiles;

    void SetUp() override {
        ASSERT_TRUE(offset.calls && recno.calls) << dlerror();
        offset.reset(4);
        recno.reset(4);
        SetHostUi(&rec.ui);
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
    }
    void TearDown() override {
        SetHostUi(nullptr);
        EXPECT_EQ(rec.cursor, 0);
        // The data files are only read: same bytes, same time stamp.
        for (const auto &[path, snap] : dataFiles) {
            EXPECT_EQ(ReadFile(path), snap.first) << path;
            EXPECT_EQ(Mtime(path), snap.second) << path;
        }
    }
    // A data file whose bytes and time stamp must survive the test.
    std::string Data(const std::string &name, const std::string &content, int64_t mtime = 0) {
        std::string path = (dir / name).string();
        WriteFile(path, content);
        if (mtime)
            SetMtime(path, mtime);
        dataFiles[path] = {content, Mtime(path)};
        return path;
    }
    std::string Read(DBHANDLE db, uint16_t field, int32_t record) {
        char buf[251] = "untouched";
        return ReadField(db, field, record, buf, 250) ? std::string(buf) : std::string("<0>");
    }
};

TEST_F(DbAccess, FirstOpenScansAndWritesTheIndexTheNextLoadsIt) {
    std::string data = Data("people.txt", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 2);
    EXPECT_EQ(GetDbInfo(db)->FieldCount, 2);
    EXPECT_EQ(offset.calls(SVC_COUNTRECORDS), 1);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1);
    EXPECT_EQ(rec.waitOpened, 1);
    EXPECT_EQ(rec.waitClosed, 1);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_STREQ(CurrentDatabasePath(), data.c_str());
    EXPECT_STREQ(CurrentDriverPath(), kOffsetDrv.c_str());
    // CP437 text arrives as UTF-8: 0x81 ü, 0x94 ö.
    EXPECT_EQ(Read(db, 0, 0), "Müller");
    EXPECT_EQ(Read(db, 1, 0), "Köln");
    EXPECT_EQ(Read(db, 1, 1), "Leeds");
    EXPECT_EQ(Read(db, 2, 1), "<0>");
    EXPECT_EQ(Read(db, 0, -1), "<0>");
    EXPECT_EQ(Read(db, 0, 1000), "<0>");
    EXPECT_EQ(CloseDatabase(db), 1);
    EXPECT_EQ(offset.calls(SVC_CLOSE), 1);
    EXPECT_EQ(ReadFile((dir / "people.NBX").string()), Le32({2, 10, 22, 34}));

    offset.reset(4);
    db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(offset.calls(SVC_COUNTRECORDS), 0);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 0);
    EXPECT_EQ(rec.waitOpened, 1);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 2);
    EXPECT_EQ(Read(db, 0, 1), "Smith");
    CloseDatabase(db);

    // The stored count is taken as it stands, whatever the driver would count now.
    WriteFile((dir / "people.NBX").string(), Le32({1, 10, 22}));
    SetMtime((dir / "people.NBX").string(), Mtime(data) + 1);
    db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 1);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 0);
    CloseDatabase(db);
}

TEST_F(DbAccess, IndexIsUpToDateWhenNotOlderThanTheDataFileAtFullPrecision) {
    const int64_t t = 1700000000LL * 1000000000 + 500000000;
    struct Case {
        const char *what;
        int64_t indexMinusData;
        bool scans;
    } cases[] = {
        {"same time", 0, false},
        {"1 ns newer", 1, false},
        {"1 ns older (data written in the same two seconds)", -1, true},
        {"a day older, later time of day", -86400LL * 1000000000 + 3600LL * 1000000000, true},
    };
    std::string data = Data("t.txt", kPeople, t);
    std::string index = (dir / "t.NBX").string();
    for (const Case &c : cases) {
        WriteFile(index, Le32({2, 10, 22, 34}));
        SetMtime(index, t + c.indexMinusData);
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0) << c.what;
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), c.scans ? 1 : 0) << c.what;
        EXPECT_EQ(Read(db, 0, 1), "Smith") << c.what;
        CloseDatabase(db);
    }
}

TEST_F(DbAccess, UnusableIndexFileIsRebuilt) {
    struct Case {
        const char *what;
        std::string index;
        bool scans;
    } cases[] = {
        {"good", Le32({2, 10, 22, 34}), false},
        {"end marker -1", Le32({2, 10, 22, 0xFFFFFFFF}), false},
        {"zero padding after the table", Le32({2, 10, 22, 34, 0, 0}), false},
        {"truncated table", Le32({2, 10, 22}), true},
        {"shorter than the count", std::string("\x02\x00", 2), true},
        {"empty", "", true},
        {"negative count", Le32({0x80000000u, 10}), true},
        {"entry beyond the data file's end", Le32({2, 10, 5000, 34}), true},
        {"end entry beyond the data file's end", Le32({2, 10, 22, 35}), true},
    };
    const int64_t t = 1700000000LL * 1000000000;
    std::string data = Data("u.txt", kPeople, t);
    std::string index = (dir / "u.NBX").string();
    for (const Case &c : cases) {
        WriteFile(index, c.index);
        SetMtime(index, t + 1);
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0) << c.what;
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), c.scans ? 1 : 0) << c.what;
        EXPECT_EQ(GetDbInfo(db)->RecordCount, 2) << c.what;
        EXPECT_EQ(Read(db, 1, 1), "Leeds") << c.what;
        CloseDatabase(db);
        if (c.scans) {
            EXPECT_EQ(ReadFile(index), Le32({2, 10, 22, 34})) << c.what;
        }
    }
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(DbAccess, IndexOfAnotherDataFileWithTheSameNameIsNotTaken) {
    // people.txt and people.dat share people.NBX; the larger one was indexed last.
    std::string big = kPeople;
    for (int i = 0; i < 20; ++i)
        big += "Person" + std::to_string(i) + "\tTown\n";
    std::string small = Data("people.dat", "NAME\tCITY\nA\tB\n", 1700000000LL * 1000000000);
    std::string large = Data("people.txt", big);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), large.c_str());
    ASSERT_NE(db, 0);
    CloseDatabase(db);
    offset.reset(4);
    db = OpenDatabase(kOffsetDrv.c_str(), small.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 1);
    EXPECT_EQ(Read(db, 1, 0), "B");
    CloseDatabase(db);
}

TEST_F(DbAccess, IndexFileName) {
    struct Case {
        const char *data, *index;
    } cases[] = {
        {"/data/CUSTOMER.TXT", "/data/CUSTOMER.NBX"},
        {"/home/u/.local/share/cust.txt", "/home/u/.local/share/cust.NBX"},
        {"/home/u/my.data/cust", "/home/u/my.data/cust.NBX"},
        {"/x/a.b.c", "/x/a.NBX"},
        {"/x/trailing.", "/x/trailing.NBX"},
        {"/x/.notes.txt", "/x/.notes.NBX"},
        {"plain.txt", "plain.NBX"},
    };
    char buf[64];
    for (const Case &c : cases) {
        ASSERT_TRUE(IndexFileName(buf, sizeof buf, c.data)) << c.data;
        EXPECT_STREQ(buf, c.index);
    }
    EXPECT_FALSE(IndexFileName(buf, 8, "/data/CUSTOMER.TXT"));
    EXPECT_STREQ(buf, "");
}

TEST_F(DbAccess, IndexInAFolderWithADotLandsBesideTheDataFile) {
    fs::create_directory(dir / "my.data");
    std::string data = Data("my.data/cust.txt", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    CloseDatabase(db);
    EXPECT_TRUE(fs::exists(dir / "my.data" / "cust.NBX"));
    EXPECT_FALSE(fs::exists(dir / "my.NBX"));
}

TEST_F(DbAccess, IndexThatCannotBeWrittenIsReportedAndEveryOpeningScans) {
    std::string data = Data("ro.txt", kPeople);
    fs::create_directory(dir / "ro.NBX"); // a folder where the index file would go
    std::string index = (dir / "ro.NBX").string();
    for (int round = 0; round < 2; ++round) {
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1);
        EXPECT_EQ(Read(db, 0, 1), "Smith");
        CloseDatabase(db);
    }
    EXPECT_EQ(rec.messages, (std::vector<std::string>{"4097:" + index, "4097:" + index}));
}

TEST_F(DbAccess, DataFileNamedLikeItsIndexIsNeverOverwritten) {
    std::string data = Data("odd.NBX", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(Read(db, 0, 1), "Smith");
    CloseDatabase(db);
    EXPECT_EQ(rec.messages, std::vector<std::string>{"4097:" + data});
}

TEST_F(DbAccess, EmptyTableGetsOneEntry) {
    std::string data = Data("empty.txt", "NAME\tCITY\n");
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 0);
    EXPECT_EQ(GetDbInfo(db)->LocatorTableSize, 4u);
    EXPECT_EQ(Read(db, 0, 0), "<0>");
    CloseDatabase(db);
    EXPECT_EQ(ReadFile((dir / "empty.NBX").string()), Le32({0, 10}));
}

TEST_F(DbAccess, TwoByteLocatorsAreReadAsUnsigned16BitEntries) {
    std::string text = "N\n";
    for (int i = 0; i < 7; ++i)
        text += "rec" + std::to_string(i) + "\n";
    std::string data = Data("two.txt", text);
    offset.reset(2);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    const DBINFO *info = GetDbInfo(db);
    EXPECT_EQ(info->LocatorSize, 2);
    EXPECT_EQ(info->LocatorTableSize, 16u);
    EXPECT_EQ(info->LocatorTable[10] | info->LocatorTable[11] << 8, 2 + 5 * 5); // record 5
    EXPECT_EQ(Read(db, 0, 5), "rec5");
    CloseDatabase(db);
}

TEST_F(DbAccess, TablesBeyond65535RecordsAnd64KBReadToTheLastRecord) {
    std::string text = "ID\tNAME\n";
    const int n = 70000;
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + "\tname" + std::to_string(i) + "\n";
    std::string data = Data("big.txt", text);
    for (int round = 0; round < 2; ++round) { // scanned, then from the index file
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_EQ(GetDbInfo(db)->RecordCount, n);
        EXPECT_EQ(GetDbInfo(db)->LocatorTableSize, size_t(n + 1) * 4);
        EXPECT_EQ(Read(db, 0, 65536), "65536");
        EXPECT_EQ(Read(db, 1, n - 1), "name69999");
        CloseDatabase(db);
    }
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1);
}

TEST_F(DbAccess, RecordNumberDriverGetsNoTableAndNoIndexFile) {
    std::string data = Data("rn.txt", kPeople);
    DBHANDLE db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->LocatorTable, nullptr);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 2);
    EXPECT_EQ(recno.calls(SVC_LOCATORSIZE), 0);
    EXPECT_EQ(recno.calls(SVC_COUNTRECORDS), 0);
    EXPECT_EQ(Read(db, 0, 0), "Müller");
    EXPECT_EQ(Read(db, 0, 1), "Smith");
    CloseDatabase(db);
    EXPECT_EQ(rec.waitOpened, 0);
    EXPECT_FALSE(fs::exists(dir / "rn.NBX"));
}

TEST_F(DbAccess, BindingWithoutDataFile) {
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), nullptr);
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 0);
    EXPECT_EQ(GetDbInfo(db)->FieldCount, 0);
    EXPECT_EQ(offset.calls(SVC_INIT), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(CallDriver(db, SVC_IDENTIFY)), "Test lines");
    EXPECT_EQ(CloseDatabase(db), 1);
    EXPECT_EQ(offset.calls(SVC_CLOSE), 0);
    EXPECT_EQ(CallDriver(0, SVC_INIT), -1);
    EXPECT_EQ(CallDriver(db, SVC_INIT), -1); // closed handle
    EXPECT_EQ(CloseDatabase(0), 1);
}

TEST_F(DbAccess, FailuresAreReportedAndLeaveNothingOpen) {
    std::string data = Data("people.txt", kPeople);
    std::string refused = Data("refused.txt", "\nnot one of ours\n");
    std::string junk = Data("junk.DBD", "this is not a shared library\n");
    std::string missing = (dir / "missing.txt").string();
    const std::string noSvc = kDrivers + "/TNOSVC.DBD";
    struct Case {
        const char *what;
        std::string driver, data, message;
    } cases[] = {
        {"no driver file", (dir / "NONE.DBD").string(), data,
         "4098:" + (dir / "NONE.DBD").string()},
        {"no data file", kOffsetDrv, missing, "4099:" + missing},
        {"driver refuses", kOffsetDrv, refused, "4097:" + refused},
        {"not a library", junk, data, ""},
        {"no _SERVICEPROC", noSvc, data, ""},
    };
    for (const Case &c : cases) {
        rec.messages.clear();
        offset.reset(4);
        EXPECT_EQ(OpenDatabase(c.driver.c_str(), c.data.c_str()), 0) << c.what;
        EXPECT_EQ(rec.messages, c.message.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.message})
            << c.what;
        EXPECT_EQ(offset.calls(SVC_CLOSE), 0) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir / "refused.NBX"));
    EXPECT_FALSE(fs::exists(dir / "missing.NBX"));
}

// The reason a caller gets decides whether it still has something to tell the user: only a
// library that does not load goes unreported.
TEST_F(DbAccess, OpenFailureTellsWhy) {
    std::string data = Data("people.txt", kPeople);
    std::string refused = Data("refused.txt", "\nnot one of ours\n");
    std::string junk = Data("junk.DBD", "this is not a shared library\n");
    struct Case {
        const char *what;
        std::string driver, data;
        uint16_t locatorSize;
        OpenFailure why;
    } cases[] = {
        {"opens", kOffsetDrv, data, 4, OpenFailure::None},
        {"no driver file", (dir / "NONE.DBD").string(), data, 4, OpenFailure::NoDriverFile},
        {"no data file", kOffsetDrv, (dir / "missing.txt").string(), 4, OpenFailure::NoDataFile},
        {"driver refuses", kOffsetDrv, refused, 4, OpenFailure::Refused},
        {"locator size 3", kOffsetDrv, data, 3, OpenFailure::Refused},
        {"not a library", junk, data, 4, OpenFailure::LoadFailed},
        {"no _SERVICEPROC", kDrivers + "/TNOSVC.DBD", data, 4, OpenFailure::LoadFailed},
    };
    for (const Case &c : cases) {
        rec.messages.clear();
        offset.reset(c.locatorSize);
        OpenFailure why = OpenFailure::NoMemory; // overwritten on every path
        DBHANDLE db = OpenDatabase(c.driver.c_str(), c.data.c_str(), &why);
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(db != 0, c.why == OpenFailure::None) << c.what;
        EXPECT_EQ(rec.messages.size(),
                  c.why == OpenFailure::None || c.why == OpenFailure::LoadFailed ? 0u : 1u)
            << c.what;
        EXPECT_TRUE(c.why != OpenFailure::LoadFailed || !LoadFailureText().empty()) << c.what;
        CloseDatabase(db);
        fs::remove(dir / "people.NBX");
    }
}

// One folder's drivers: the ones that bind with their texts, the others with the reason, in
// the directory search's order.
TEST_F(DbAccess, DriverLibrariesOfAFolder) {
    fs::path drivers = dir / "drivers";
    fs::create_directories(drivers);
    fs::copy_file(kOffsetDrv, drivers / "TOFFSET.DBD");
    fs::copy_file(kDrivers + "/TNOSVC.DBD", drivers / "NOSVC.DBD");
    WriteFile((drivers / "JUNK.DBD").string(), "no library\n");
    WriteFile((drivers / "notes.txt").string(), "not a driver name\n");
    std::vector<DriverLibrary> list = ListDriverLibraries(drivers.string());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].file, "JUNK.DBD");
    EXPECT_FALSE(list[0].bound);
    EXPECT_FALSE(list[0].error.empty());
    EXPECT_EQ(list[1].file, "NOSVC.DBD");
    EXPECT_FALSE(list[1].bound);
    EXPECT_EQ(list[1].error, "no _SERVICEPROC export");
    EXPECT_EQ(list[2].file, "TOFFSET.DBD");
    EXPECT_EQ(list[2].path, (drivers / "TOFFSET.DBD").string());
    EXPECT_TRUE(list[2].bound);
    EXPECT_EQ(list[2].name, "Test lines");
    EXPECT_EQ(list[2].mask, "*.TAB");
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_TRUE(ListDriverLibraries((dir / "none").string()).empty());
}

TEST_F(DbAccess, FieldNamesAndNonePastTheCount) {
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), Data("people.txt", kPeople).c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(FieldName(db, 0), "NAME");
    EXPECT_EQ(FieldName(db, 1), "CITY");
    EXPECT_EQ(FieldName(db, 2), "");
    CloseDatabase(db);
}

TEST_F(DbAccess, LongPaths) {
    // 300 characters open as any other path.
    const size_t rest = 300 - dir.string().size() - std::string("/a/b/long.txt").size() + 2;
    fs::path sub = dir / std::string(rest / 2, 'a') / std::string(rest - rest / 2, 'b');
    fs::create_directories(sub);
    std::string data = Data((sub / "long.txt").lexically_relative(dir).string(), kPeople);
    ASSERT_EQ(data.size(), 300u);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(Read(db, 1, 1), "Leeds");
    CloseDatabase(db);
    EXPECT_TRUE(fs::exists(sub / "long.NBX"));

    // A path that does not fit DB_PATH_MAX is refused cleanly; the message is cut to 127.
    fs::path deep = dir;
    while (deep.string().size() < DB_PATH_MAX)
        deep /= std::string(200, 'x');
    fs::create_directories(deep);
    std::string tooLong = Data((deep / "far.txt").lexically_relative(dir).string(), kPeople);
    rec.messages.clear();
    EXPECT_EQ(OpenDatabase(kOffsetDrv.c_str(), tooLong.c_str()), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], ("4097:" + tooLong).substr(0, 127));
    EXPECT_FALSE(fs::exists(deep / "far.NBX"));
}

TEST(HostUiMessage, FormatsOneArgumentSafelyAndCutsTo127) {
    const std::string kLong(300, 'p');
    struct Case {
        const char *format, *arg;
        long number;
        std::string shown;
    } cases[] = {
        {"Can't open <%s> !", "a.txt", 0, "Can't open <a.txt> !"},
        {"%d records", nullptr, 42, "42 records"},
        {"100%% of %s", "x", 0, "100% of x"},
        {"%s and %s", "a", 0, "a and %s"},
        {"%n%x%p", "a", 0, "%n%x%p"},
        {"[%-5s][%4s]", "ab", 0, "[ab   ][%4s]"},
        {"%s", kLong.c_str(), 0, std::string(127, 'p')},
    };
    for (const Case &c : cases) {
        struct Ctx {
            const char *format;
            std::string shown;
        } ctx{c.format, {}};
        HostUi ui{};
        ui.ctx = &ctx;
        ui.loadString = [](void *p, uint16_t, char *buf, int size) {
            return std::snprintf(buf, size_t(size), "%s", static_cast<Ctx *>(p)->format);
        };
        ui.messageBox = [](void *p, const char *text) { static_cast<Ctx *>(p)->shown = text; };
        SetHostUi(&ui);
        if (c.arg)
            ShowMessage(IDS_CANTOPEN, c.arg);
        else
            ShowMessageNumber(IDS_CANTOPEN, c.number);
        SetHostUi(nullptr);
        EXPECT_EQ(ctx.shown, c.shown) << c.format;
    }
}

} // namespace
