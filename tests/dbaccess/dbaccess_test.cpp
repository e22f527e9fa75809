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
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <xxhash.h>

#include "datapop/kernel.h"
#include "dbaccess.h"
#include "hostui.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

// Two test drivers cover the two ways of reaching a record. TOFFSET.DBD hands out locators, so the
// layer builds a table and an index file for it; TRECNO.DBD is addressed by record number and gets
// neither.
const std::string kDrivers = DATAPOP_TESTDRIVER_DIR;
const std::string kOffsetDrv = kDrivers + "/TOFFSET.DBD";
const std::string kRecnoDrv = kDrivers + "/TRECNO.DBD";

// Seconds and nanoseconds are folded into one integer, so that two stamps 1 ns apart compare as
// different. The struct starts zeroed, so a file that can't be examined gives 0 instead of a
// random value.
int64_t Mtime(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The inverse of Mtime: the value is split by 1000000000 into seconds and remainder and set as
// both access and modification time. The ASSERT ends only this helper, not the test that called
// it.
void SetMtime(const std::string &path, int64_t ns) {
    timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Builds the locator table part of an index file, least significant byte first whatever the byte
// order of the machine. The value 34 becomes the bytes 22 00 00 00 in hex.
std::string Le32(std::initializer_list<uint32_t> values) {
    std::string s;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    return s;
}

// Appends the low bytes of v in little-endian order and drops the rest. The width has to be 8 or
// less, since a shift by 64 bits or more is undefined for a 64-bit value.
void Put(std::string &s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
}

// An index file as the host writes it for the data file as it is now: the count and the
// entries, then the trailer that ties it to the data file and its check value.
std::string IndexBytes(const std::string &data, std::initializer_list<uint32_t> values,
                       uint32_t flags = 0, uint16_t locatorSize = 4) {
    // The size, time stamp, device and inode are taken at the moment of the call. A test must
    // therefore create and stamp its data file first, and has to call this before a change that
    // should make the index stale.
    struct stat st {};
    stat(data.c_str(), &st);
    // The trailer follows the table directly and takes 56 bytes including the check value. With
    // the four table values {2, 10, 22, 34} the table is 16 bytes and the whole file 72.
    std::string s = Le32(values) + "DPIX";
    Put(s, 1, 2);
    Put(s, locatorSize, 2);
    Put(s, uint64_t(st.st_size), 8);
    Put(s, uint64_t(st.st_mtim.tv_sec), 8);
    Put(s, uint64_t(st.st_mtim.tv_nsec), 4);
    Put(s, flags, 4);
    Put(s, uint64_t(st.st_dev), 8);
    Put(s, uint64_t(st.st_ino), 8);
    // The hash has to be appended last, because it covers everything before it: the table as well
    // as the trailer fields. This is why a test can alter one table entry and expect the file to
    // be refused.
    Put(s, XXH3_64bits(s.data(), s.size()), 8);
    return s;
}

// What the host seam saw: messages as "<number>:<argument>", wait windows opened and closed.
struct Recorder {
    // The callbacks are captureless lambdas that reach this object through ctx. Since ctx holds
    // its address, a Recorder must stay where it was constructed and outlive its registration with
    // SetHostUi.
    std::vector<std::string> messages;
    int waitOpened = 0, waitClosed = 0, cursor = 0;
    HostUi ui{};
    Recorder() {
        ui.ctx = this;
        ui.messageBox = [](void *c, const char *text) {
            static_cast<Recorder *>(c)->messages.push_back(text);
        };
        // The text returned for a string id is itself a format: id 4097 gives "4097:%s". The
        // message code then fills in its argument, so a test can check both the number and the
        // argument in one string.
        ui.loadString = [](void *, uint16_t id, char *buf, int size) {
            return std::snprintf(buf, size_t(size), "%u:%%s", id);
        };
        ui.waitWindowOpen = [](void *c, const char *) { ++static_cast<Recorder *>(c)->waitOpened; };
        ui.waitWindowClose = [](void *c) { ++static_cast<Recorder *>(c)->waitClosed; };
        // Begin and end share one counter, so any unpaired call leaves it off zero. TearDown
        // checks this after each test of the fixture.
        ui.waitCursorBegin = [](void *c) { ++static_cast<Recorder *>(c)->cursor; };
        ui.waitCursorEnd = [](void *c) { --static_cast<Recorder *>(c)->cursor; };
    }
};

// A test driver kept loaded by the test, so that its counters survive CloseDatabase.
struct DriverProbe {
    // dlopen on a library that is already loaded returns the same instance. The database layer and
    // the probe thus share the driver's static counters, and the probe's own reference keeps them
    // in memory when the layer lets go of its handle.
    void *dl = nullptr;
    long (*calls)(uint16_t) = nullptr;
    void (*reset)(uint16_t) = nullptr;
    explicit DriverProbe(const std::string &path) {
        dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl) {
            // calls takes a service number and returns how often that service was called. reset
            // clears the counts, and its argument sets the locator size the driver will report.
            // Both stay null if the library or the symbol is missing.
            calls = reinterpret_cast<long (*)(uint16_t)>(dlsym(dl, "TestDrvCalls"));
            reset = reinterpret_cast<void (*)(uint16_t)>(dlsym(dl, "TestDrvReset"));
        }
    }
    ~DriverProbe() {
        if (dl)
            dlclose(dl);
    }
};

// The part below a second is deliberately not zero, so an index that kept whole seconds only would
// fail the comparison.
const int64_t kLongAgo = 1700000000LL * 1000000000 + 123456789;

// The bytes above 0x7F are CP437 letters, so each read of record 0 also exercises the conversion
// to UTF-8. The offsets give the table {2, 10, 22, 34} used throughout: the count, the two record
// starts and the end of the data.
const std::string kPeople = "NAME\tCITY\n"         // 10 bytes: record 0 at 10
                            "M\x81ller\tK\x94ln\n" // 12 bytes: record 1 at 22
                            "Smith\tLeeds\n";      // 12 bytes: end at 34

class DbAccess : public ::testing::Test {
  protected:
    Recorder rec;
    DriverProbe offset{kOffsetDrv}, recno{kRecnoDrv};
    datapop::test::TempDir tmp_;
    fs::path dir;
    // Maps a path to the content and time stamp expected at the end of the test. A test that
    // changes a data file on purpose has to update its entry.
    std::map<std::string, std::pair<std::string, int64_t>> dataFiles;

    void SetUp() override {
        ASSERT_TRUE(offset.calls && recno.calls) << dlerror();
        offset.reset(4);
        recno.reset(4);
        SetHostUi(&rec.ui);
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
        fs::create_directories(dir / "cache/datapop"); // for index files a test writes
    }
    void TearDown() override {
        unsetenv("DATAPOP_WININI");
        SetHostUi(nullptr);
        EXPECT_EQ(rec.cursor, 0);
        // The data files are only read: same bytes, same time stamp.
        for (const auto &[path, snap] : dataFiles) {
            EXPECT_EQ(ReadFile(path), snap.first) << path;
            EXPECT_EQ(Mtime(path), snap.second) << path;
        }
        unsetenv("XDG_CACHE_HOME");
    }
    // A data file whose bytes and time stamp must survive the test. Its time stamp lies in the
    // past: a file stamped while it is scanned never gets an index that counts as up to date.
    std::string Data(const std::string &name, const std::string &content,
                     int64_t mtime = kLongAgo) {
        std::string path = (dir / name).string();
        WriteFile(path, content);
        SetMtime(path, mtime);
        dataFiles[path] = {content, Mtime(path)};
        return path;
    }
    // Where the host keeps the index of a data file by default.
    static std::string IndexOf(const std::string &data) { return CacheIndexFileName(data.c_str()); }
    // Index files beside their data files from now on.
    static void Beside() { ASSERT_TRUE(WriteProfileString("DATAPOP", "INDEXDIR", "beside")); }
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
    const std::string index = IndexOf(data);
    EXPECT_EQ(ReadFile(index), IndexBytes(data, {2, 10, 22, 34}));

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
    WriteFile(index, IndexBytes(data, {1, 10, 22}));
    db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 1);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 0);
    CloseDatabase(db);
}

// The index counts as up to date only while the data file is exactly as it was: its size, its
// modification time to the nanosecond, its device and inode.
TEST_F(DbAccess, IndexIsUpToDateOnlyWhileTheDataFileIsExactlyAsItWas) {
    struct Case {
        const char *what;
        std::function<void(const std::string &data)> change;
        bool scans;
    } cases[] = {
        {"unchanged", [](const std::string &) {}, false},
        {"index newer than the data file", [](const std::string &) {}, false},
        {"restored with an older time stamp (cp -p)",
         [](const std::string &d) { SetMtime(d, kLongAgo - 1); }, true},
        {"time stamp 1 ns newer", [](const std::string &d) { SetMtime(d, kLongAgo + 1); }, true},
        {"one byte longer, time stamp kept",
         [](const std::string &d) {
             WriteFile(d, kPeople + "X");
             SetMtime(d, kLongAgo);
         },
         true},
        {"replaced by another file of the same size and time",
         [](const std::string &d) {
             WriteFile(d + ".new", kPeople);
             SetMtime(d + ".new", kLongAgo);
             ASSERT_EQ(std::rename((d + ".new").c_str(), d.c_str()), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        std::string data = Data("t.txt", kPeople);
        WriteFile(IndexOf(data), IndexBytes(data, {2, 10, 22, 34}));
        c.change(data);
        dataFiles[data] = {ReadFile(data), Mtime(data)};
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0) << c.what;
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), c.scans ? 1 : 0) << c.what;
        EXPECT_EQ(Read(db, 0, 1), "Smith") << c.what;
        CloseDatabase(db);
    }
}

// A data file written again within one tick of the file clock after its scan keeps its time
// stamp: an index written while the data file's stamp is that recent is never trusted.
TEST_F(DbAccess, DataFileStampedDuringItsScanIsScannedAgain) {
    // Written directly and not through Data(), which would give it a stamp far in the past.
    std::string data = (dir / "fresh.txt").string();
    WriteFile(data, kPeople);
    // The stamp lies one second ahead of the file clock, so it is still too recent when the index
    // is written. The second round therefore has to scan again although the file has not changed
    // since the first.
    SetMtime(data, FileClockNow() + 1000000000LL); // as if written during the scan
    for (int round = 0; round < 2; ++round) {
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1) << round;
        CloseDatabase(db);
    }
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(DbAccess, UnusableIndexFileIsRebuilt) {
    const std::string data = Data("u.txt", kPeople);
    const std::string good = IndexBytes(data, {2, 10, 22, 34});
    std::string flipped = good;
    flipped[8] ^= 1; // an entry changed: the check value no longer fits
    struct Case {
        const char *what;
        std::string index;
        bool scans;
        uint64_t sparseTail = 0; // bytes of holes after the file
        bool otherOwner = false;
    } cases[] = {
        {"good", good, false},
        {"end marker -1", IndexBytes(data, {2, 10, 22, 0xFFFFFFFF}), false},
        {"without our trailer", Le32({2, 10, 22, 34}), true},
        {"zero-filled", std::string(good.size(), '\0'), true},
        {"wrong check value", flipped, true},
        {"zero padding after the table", Le32({2, 10, 22, 34, 0}) + good.substr(16), true},
        {"truncated", good.substr(0, good.size() - 1), true},
        {"sparse tail of 4 GiB", good, true, 1ULL << 32},
        {"empty", "", true},
        {"negative count", IndexBytes(data, {0x80000000u, 10}), true},
        {"written for 2-byte locators", IndexBytes(data, {2, 10, 22, 34}, 0, 2), true},
        {"data file written during the scan", IndexBytes(data, {2, 10, 22, 34}, 1), true},
        {"entry beyond the data file's end", IndexBytes(data, {2, 10, 5000, 34}), true},
        {"end entry beyond the data file's end", IndexBytes(data, {2, 10, 22, 35}), true},
        {"owned by another user", good, true, 0, true},
    };
    const std::string index = IndexOf(data);
    for (const Case &c : cases) {
        if (c.otherOwner && geteuid() != 0) {
            std::printf("skipped without root (chown): %s\n", c.what);
            continue;
        }
        WriteFile(index, c.index);
        if (c.sparseTail) {
            ASSERT_EQ(truncate(index.c_str(), off_t(c.index.size() + c.sparseTail)), 0);
        }
        if (c.otherOwner) {
            ASSERT_EQ(chown(index.c_str(), 65534, 65534), 0);
        }
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0) << c.what;
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), c.scans ? 1 : 0) << c.what;
        EXPECT_EQ(GetDbInfo(db)->RecordCount, 2) << c.what;
        EXPECT_EQ(Read(db, 1, 1), "Leeds") << c.what;
        CloseDatabase(db);
        if (c.scans) {
            EXPECT_EQ(ReadFile(index), good) << c.what; // rewritten after the scan
        }
    }
    EXPECT_TRUE(rec.messages.empty());
}

// Any one byte changed and any length cut off: the file is never taken, the data file is
// scanned and its index written anew.
TEST_F(DbAccess, EveryDamagedByteAndEveryCutIsRebuilt) {
    const std::string data = Data("d.txt", kPeople);
    const std::string good = IndexBytes(data, {2, 10, 22, 34});
    std::vector<std::string> damaged;
    for (size_t at = 0; at < good.size(); ++at) {
        damaged.push_back(good);
        damaged.back()[at] = char(damaged.back()[at] ^ 0x40);
    }
    for (size_t n = 0; n < good.size(); ++n)
        damaged.push_back(good.substr(0, n));
    for (const std::string &bytes : damaged) {
        WriteFile(IndexOf(data), bytes);
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1) << testing::PrintToString(bytes);
        EXPECT_EQ(Read(db, 1, 1), "Leeds");
        CloseDatabase(db);
        EXPECT_EQ(ReadFile(IndexOf(data)), good);
    }
    EXPECT_TRUE(rec.messages.empty());
}

// The table is read into memory: an index file cut short or removed while the database is
// open changes nothing (a mapping of it would fault on the first record read).
TEST_F(DbAccess, IndexFileTruncatedWhileOpenLeavesTheTableWhole) {
    std::string data = Data("cut.txt", kPeople);
    WriteFile(IndexOf(data), IndexBytes(data, {2, 10, 22, 34}));
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 0);
    ASSERT_EQ(truncate((IndexOf(data)).c_str(), 0), 0);
    EXPECT_EQ(Read(db, 0, 0), "Müller");
    EXPECT_EQ(Read(db, 1, 1), "Leeds");
    CloseDatabase(db);
}

// Data files whose names differ only after the first dot keep an index file each.
TEST_F(DbAccess, DataFilesOfOneBaseNameShareNoIndexFile) {
    std::string big = kPeople;
    for (int i = 0; i < 20; ++i)
        big += "Person" + std::to_string(i) + "\tTown\n";
    std::string debian = Data("distro.debian.txt", big);
    std::string ubuntu = Data("distro.ubuntu.txt", "NAME\tCITY\nA\tB\n");
    for (int round = 0; round < 2; ++round) {
        offset.reset(4);
        DBHANDLE a = OpenDatabase(kOffsetDrv.c_str(), debian.c_str());
        ASSERT_NE(a, 0);
        EXPECT_EQ(GetDbInfo(a)->RecordCount, 22);
        EXPECT_EQ(Read(a, 0, 21), "Person19");
        CloseDatabase(a);
        DBHANDLE b = OpenDatabase(kOffsetDrv.c_str(), ubuntu.c_str());
        ASSERT_NE(b, 0);
        EXPECT_EQ(GetDbInfo(b)->RecordCount, 1);
        EXPECT_EQ(Read(b, 1, 0), "B");
        CloseDatabase(b);
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), round == 0 ? 2 : 0) << round;
    }
    EXPECT_TRUE(fs::exists(IndexOf(debian)));
    EXPECT_TRUE(fs::exists(IndexOf(ubuntu)));
}

// A database read again at a popup: the host takes the new counts and from then on compares
// with the file read then, not with the one of the opening (each later search would say the
// file changed under it).
TEST_F(DbAccess, RefreshedDatabaseTakesTheNewCountsAndItsFile) {
    std::string data = (dir / "people.tab").string();
    WriteFile(data, kPeople);
    SetMtime(data, kLongAgo);
    DBHANDLE db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_FALSE(RefreshDatabase(db, true)); // unchanged: the records stay as they are
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 2);
    WriteFile(data, kPeople + "Meier\tBonn\n");
    SetMtime(data, kLongAgo);
    EXPECT_TRUE(DataFileChanged(db));
    EXPECT_TRUE(RefreshDatabase(db, true));
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 3);
    EXPECT_EQ(Read(db, 1, 2), "Bonn");
    EXPECT_FALSE(DataFileChanged(db));
    EXPECT_FALSE(RefreshDatabase(db, false));
    EXPECT_EQ(CloseDatabase(db), 1);
}

// The cache folder loses the entries of ours not used for 90 days and temporaries a day old;
// every other file, a link and a folder stay, whatever their names and ages.
TEST_F(DbAccess, CacheFolderLosesOnlyItsOwnEntriesUnusedForLong) {
    const fs::path cache = dir / "cache/datapop";
    const int64_t kDayNs = 86400LL * 1000000000, now = FileClockNow();
    const int64_t old = now - 100 * kDayNs, recent = now - 30 * kDayNs;
    struct Case {
        const char *name;
        int64_t used;
        bool kept;
        uid_t owner = 0; // 0: ours
    };
    const Case cases[] = {
        {"0123456789abcdef-kunden.csv.NBX", old, false},
        {"0123456789abcdef-recent.csv.NBX", recent, true},
        {"vcf-0123456789abcdef-book.vcf", old, false},
        {"carddav-0123456789abcdef", old, false},
        {"carddav-0123456789abcdef.new", now - 2 * kDayNs, false},
        {".0123456789abcdef-x.csv.NBX.Ab12Cd", now - 2 * kDayNs, false},
        {".0123456789abcdef-y.csv.NBX.Ab12Cd", now - kDayNs / 24, true}, // still being written
        {"0123456789abcdef-other.csv.NBX", old, true, 4242},             // another user's
        {"drivers.masks", old, true},
        {"notes.txt", old, true},
        {"0123456789ABCDEF-upper.csv.NBX", old, true}, // not a name of ours
        {"vcf-book.vcf", old, true},
    };
    for (const Case &c : cases) {
        WriteFile(cache / c.name, "x");
        SetMtime(cache / c.name, c.used);
        if (c.owner && geteuid() == 0) { // only root can give a file away
            ASSERT_EQ(chown((cache / c.name).c_str(), c.owner, c.owner), 0);
        }
    }
    WriteFile(dir / "outside", "x");
    SetMtime(dir / "outside", old);
    fs::create_symlink(dir / "outside", cache / "fedcba9876543210-link.csv.NBX");
    const timespec oldTimes[2] = {{old / 1000000000, 0}, {old / 1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (cache / "fedcba9876543210-link.csv.NBX").c_str(), oldTimes,
                        AT_SYMLINK_NOFOLLOW),
              0);
    fs::create_directory(cache / "fedcba9876543210-folder.csv.NBX");
    SetMtime(cache / "fedcba9876543210-folder.csv.NBX", old);
    PruneCacheFolder(true);
    for (const Case &c : cases)
        EXPECT_EQ(fs::exists(cache / c.name), c.kept && !(c.owner && geteuid() != 0)) << c.name;
    EXPECT_TRUE(fs::is_symlink(cache / "fedcba9876543210-link.csv.NBX"));
    EXPECT_TRUE(fs::exists(dir / "outside"));
    EXPECT_TRUE(fs::is_directory(cache / "fedcba9876543210-folder.csv.NBX"));

    // An index file made long ago but read since is kept.
    std::string data = Data("people.txt", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(CloseDatabase(db), 1);
    SetMtime(IndexOf(data), old);
    db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1) << "the index file was not read";
    EXPECT_EQ(CloseDatabase(db), 1);
    PruneCacheFolder(true);
    EXPECT_TRUE(fs::exists(IndexOf(data)));

    // At most once a day: an old entry put there now stays until a day after the last pruning.
    WriteFile(cache / cases[0].name, "x");
    SetMtime(cache / cases[0].name, old);
    PruneCacheFolder(false);
    EXPECT_TRUE(fs::exists(cache / cases[0].name));
    SetMtime(cache / "pruned", now - 2 * kDayNs);
    PruneCacheFolder(false);
    EXPECT_FALSE(fs::exists(cache / cases[0].name));
}

TEST_F(DbAccess, IndexFileName) {
    struct Case {
        const char *data, *index;
    } cases[] = {
        {"/data/CUSTOMER.TXT", "/data/CUSTOMER.TXT.NBX"},
        {"/data/CUSTOMER.SDF", "/data/CUSTOMER.SDF.NBX"},
        {"/home/u/my.data/cust", "/home/u/my.data/cust.NBX"},
        {"/x/distro.debian.txt", "/x/distro.debian.txt.NBX"},
        {"/x/.notes.txt", "/x/.notes.txt.NBX"},
        {"plain.txt", "plain.txt.NBX"},
    };
    char buf[64];
    for (const Case &c : cases) {
        ASSERT_TRUE(IndexFileName(buf, sizeof buf, c.data)) << c.data;
        EXPECT_STREQ(buf, c.index);
    }
    // The result needs far more than 8 bytes. The function must then return false and leave an
    // empty string, so that a cut-off name can't be used as a path by mistake.
    EXPECT_FALSE(IndexFileName(buf, 8, "/data/CUSTOMER.TXT"));
    EXPECT_STREQ(buf, "");
}

TEST_F(DbAccess, IndexInAFolderWithADotLandsBesideTheDataFile) {
    Beside();
    fs::create_directory(dir / "my.data");
    std::string data = Data("my.data/cust.txt", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    CloseDatabase(db);
    EXPECT_TRUE(fs::exists(dir / "my.data" / "cust.txt.NBX"));
    EXPECT_FALSE(fs::exists(dir / "my.NBX"));
}

// By default nothing is written beside the data file: the index goes to the cache, private
// (0600 in a 0700 folder, one an earlier version left open tightened), and an index beside the
// data file that belongs to it is still read.
TEST_F(DbAccess, IndexGoesToAPrivateCacheAndOneBesideIsStillRead) {
    auto mode = [](const std::string &path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    std::string cache = (dir / "cache/datapop").string();
    ASSERT_EQ(chmod(cache.c_str(), 0755), 0);
    std::string data = Data("people.txt", kPeople);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    CloseDatabase(db);
    std::vector<std::string> kept; // beside the mark of the last pruning
    for (const auto &e : fs::directory_iterator(dir / "cache/datapop"))
        if (e.path().filename() != "pruned")
            kept.push_back(e.path().string());
    EXPECT_EQ(kept, std::vector<std::string>{IndexOf(data)});
    EXPECT_FALSE(fs::exists(data + ".NBX"));
    EXPECT_EQ(mode(cache), 0700u);
    EXPECT_EQ(mode(IndexOf(data)), 0600u);
    ASSERT_EQ(chmod(IndexOf(data).c_str(), 0644), 0);
    db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    CloseDatabase(db);
    EXPECT_EQ(mode(IndexOf(data)), 0600u);

    std::string other = Data("other.txt", kPeople);
    WriteFile(other + ".NBX", IndexBytes(other, {2, 10, 22, 34}));
    offset.reset(4);
    db = OpenDatabase(kOffsetDrv.c_str(), other.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 0);
    EXPECT_EQ(Read(db, 0, 1), "Smith");
    CloseDatabase(db);
    EXPECT_FALSE(fs::exists(IndexOf(other)));
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(DbAccess, IndexThatCannotBeWrittenBesideGoesToTheCacheFolder) {
    Beside();
    std::string data = Data("ro.txt", kPeople);
    fs::create_directory(data + ".NBX"); // the index file cannot be written beside the data
    for (int round = 0; round < 2; ++round) {
        offset.reset(4);
        DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_EQ(offset.calls(SVC_SCANRECORDS), round == 0 ? 1 : 0);
        EXPECT_EQ(Read(db, 0, 1), "Smith");
        CloseDatabase(db);
    }
    EXPECT_TRUE(rec.messages.empty());
    std::string cached = CacheIndexFileName(data.c_str());
    EXPECT_EQ(cached.rfind((dir / "cache/datapop/").string(), 0), 0u) << cached;
    EXPECT_EQ(ReadFile(cached), IndexBytes(data, {2, 10, 22, 34}));
    struct stat st {};
    ASSERT_EQ(stat((dir / "cache/datapop").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(CacheIndexFileName((dir / "other/ro.txt").c_str()), cached); // keyed by the path
    std::string longName = CacheIndexFileName((dir / std::string(250, 'n')).c_str());
    EXPECT_LT(fs::path(longName).filename().string().size(), 100u) << longName;
}

// The place the setting names is the one reported: the cache by default, else beside.
TEST_F(DbAccess, IndexThatCannotBeWrittenAnywhereIsReportedAndEveryOpeningScans) {
    std::string data = Data("ro.txt", kPeople);
    fs::create_directory(data + ".NBX");
    fs::remove_all(dir / "cache");
    WriteFile((dir / "cache").string(), "a file where the cache folder would be");
    for (bool beside : {false, true}) {
        if (beside)
            Beside();
        std::string index = beside ? data + ".NBX" : IndexOf(data);
        rec.messages.clear();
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
}

TEST_F(DbAccess, DataFileBehindALinkAtTheIndexNameIsNeverOverwritten) {
    Beside();
    std::string data = Data("odd.txt", kPeople);
    ASSERT_EQ(symlink(data.c_str(), (data + ".NBX").c_str()), 0);
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(Read(db, 0, 1), "Smith");
    CloseDatabase(db);
    EXPECT_EQ(rec.messages, std::vector<std::string>{"4097:" + data + ".NBX"});
}

TEST_F(DbAccess, EmptyTableGetsOneEntry) {
    std::string data = Data("empty.txt", "NAME\tCITY\n");
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 0);
    EXPECT_EQ(GetDbInfo(db)->LocatorTableSize, 4u);
    EXPECT_EQ(Read(db, 0, 0), "<0>");
    CloseDatabase(db);
    EXPECT_EQ(ReadFile(IndexOf(data)), IndexBytes(data, {0, 10}));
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
    // The heading takes 2 bytes and each record 5, so record 5 starts at 27. With two bytes per
    // entry it sits at table bytes 10 and 11, low byte first. The size of 16 above is seven
    // records and the end entry, two bytes each.
    EXPECT_EQ(info->LocatorTable[10] | info->LocatorTable[11] << 8, 2 + 5 * 5); // record 5
    EXPECT_EQ(Read(db, 0, 5), "rec5");
    CloseDatabase(db);
}

TEST_F(DbAccess, TablesBeyond65535RecordsAnd64KBReadToTheLastRecord) {
    std::string text = "ID\tNAME\n";
    // Above 65535, so a 16-bit record number would wrap: record 65536 would read as record 0. The
    // table takes 70001 * 4 = 280004 bytes, well past 64 KB.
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
    // The counters are not reset between the rounds, so a total of 1 proves that the second round
    // used the index file.
    EXPECT_EQ(offset.calls(SVC_SCANRECORDS), 1);
}

// The encoding is guessed from a sample of the values; a wide table of empty values (a damaged
// sheet of a few hundred bytes can claim 65,535 columns) must not be read records x fields
// times for it.
TEST_F(DbAccess, TheEncodingSampleOfAWideEmptyTableIsBounded) {
    const int fields = 700, records = 5000;
    std::string names;
    for (int f = 0; f < fields; ++f)
        names += (f ? "\t" : "") + std::to_string(f);
    std::string text = names + "\n";
    for (int r = 0; r < records; ++r)
        text += std::string(fields - 1, '\t') + "\n";
    text += std::string(fields - 1, '\t') + "\xe9\n"; // past the sample: no guess from it
    std::string data = Data("wide.txt", text);
    DBHANDLE db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, records + 1);
    EXPECT_LE(recno.calls(SVC_GETFIELD), 70000) << "of " << fields * records << " values";
    CloseDatabase(db);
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
    EXPECT_FALSE(fs::exists(IndexOf(data)));
}

TEST_F(DbAccess, BindingWithoutDataFile) {
    // With no data path the driver is loaded and initialised but no file is opened. The handle can
    // still be used for calls such as SVC_IDENTIFY, and because nothing was opened, closing it
    // sends no SVC_CLOSE.
    DBHANDLE db = OpenDatabase(kOffsetDrv.c_str(), nullptr);
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 0);
    EXPECT_EQ(GetDbInfo(db)->FieldCount, 0);
    EXPECT_EQ(offset.calls(SVC_INIT), 1);
    // CallDriver returns a plain integer; for services that answer with text it carries a pointer
    // and has to be cast.
    EXPECT_STREQ(reinterpret_cast<const char *>(CallDriver(db, SVC_IDENTIFY)), "Test lines");
    EXPECT_EQ(CloseDatabase(db), 1);
    EXPECT_EQ(offset.calls(SVC_CLOSE), 0);
    EXPECT_EQ(CallDriver(0, SVC_INIT), -1);
    EXPECT_EQ(CallDriver(db, SVC_INIT), -1); // closed handle
    // Closing handle 0 does nothing and counts as success, so callers may close without checking
    // whether the open succeeded. OpenFailureTellsWhy relies on this.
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
    EXPECT_FALSE(fs::exists(IndexOf((dir / "refused.txt").string())));
    EXPECT_FALSE(fs::exists(IndexOf((dir / "missing.txt").string())));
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
        fs::remove(IndexOf((dir / "people.txt").string()));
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
    // Three of the four files are listed: notes.txt is left out by its name, while the two that
    // can't be bound stay in with an error text.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].file, "JUNK.DBD");
    EXPECT_FALSE(list[0].bound);
    // The wording comes from the system's loader and varies, so only its presence is checked. The
    // text for a missing export is the layer's own and is compared exactly.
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
    // There are two fields, so index 2 is the first one past the end and must give an empty name.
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
    EXPECT_TRUE(fs::exists(IndexOf(data)));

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
    EXPECT_FALSE(fs::exists(IndexOf(tooLong)));
}

TEST(HostUiMessage, FormatsOneArgumentSafelyAndCutsTo127) {
    const std::string kLong(300, 'p');
    // Only the first fitting placeholder takes the argument. Later ones, and conversions other
    // than the expected kinds such as %n, are shown as they stand, so a text resource can't make
    // the formatter read arguments that were not passed.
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
            // The format is copied through "%s" so that its own percent signs reach the message
            // code unchanged instead of being interpreted here.
            return std::snprintf(buf, size_t(size), "%s", static_cast<Ctx *>(p)->format);
        };
        ui.messageBox = [](void *p, const char *text) { static_cast<Ctx *>(p)->shown = text; };
        SetHostUi(&ui);
        // A null arg marks the row that tests the number variant; the other rows pass a string.
        if (c.arg)
            ShowMessage(IDS_CANTOPEN, c.arg);
        else
            ShowMessageNumber(IDS_CANTOPEN, c.number);
        // ui and ctx end with this round of the loop, so the pointer has to be withdrawn before
        // they go.
        SetHostUi(nullptr);
        EXPECT_EQ(ctx.shown, c.shown) << c.format;
    }
}

// What the program shows: right-aligned numbers lose their padding, the empty dBase date becomes
// an empty text; texts with leading blanks (a comma file's " y") and all others stay.
TEST(Present, NumbersWithoutPaddingAndEmptyDates) {
    // The rows that stay unchanged mark the limits of the rule. A number followed by text keeps
    // its blanks, a blank field keeps its width, and a single dot is not taken for an empty date,
    // which has two.
    struct {
        const char *stored, *shown;
    } cases[] = {
        {"   12.50", "12.50"},
        {"  -1234,56", "-1234,56"},
        {"  1.5E+03", "1.5E+03"},
        {"  .  .    ", ""},
        {" y", " y"},
        {"   12 Main St", "   12 Main St"},
        {"  . ", "  . "},
        {"    ", "    "},
        {"12.50", "12.50"},
        {"31.12.1990", "31.12.1990"},
    };
    for (const auto &c : cases) {
        char buf[64];
        // PresentValue works in place, so each value is first copied from the constant into a
        // writable buffer.
        std::snprintf(buf, sizeof buf, "%s", c.stored);
        PresentValue(buf);
        EXPECT_STREQ(buf, c.shown) << "stored \"" << c.stored << '"';
    }
}

} // namespace

// Values grow when they become UTF-8: a value is cut before the character that no longer fits
// the caller's buffer, never inside one; bytes the encoding leaves undefined become U+FFFD; a
// valid UTF-8 file is taken as UTF-8 by its look.
// A value whole however long, or its first characters counted as characters (a Greek letter
// takes two bytes in UTF-8, one in a code page), and a name's 31 as well.
TEST_F(DbAccess, WholeValuesAndValuesCutInCharacters) {
    std::string alpha;
    for (int i = 0; i < 1000; ++i)
        alpha += "\xCE\xB1"; // α
    std::string utf8 = Data("u8.txt", alpha.substr(0, 80) + "\tNOTE\nshort\t" + alpha + "\n");
    DBHANDLE db = OpenDatabase(kRecnoDrv.c_str(), utf8.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(FieldName(db, 0), alpha.substr(0, 62)); // a name is 31 characters
    std::string v = "left over";
    EXPECT_EQ(ReadWholeField(db, 1, 0, &v), 1);
    EXPECT_EQ(v, alpha);
    EXPECT_EQ(ReadWholeField(db, 0, 0, &v), 1);
    EXPECT_EQ(v, "short");
    EXPECT_EQ(ReadFieldChars(db, 1, 0, 40, &v), 1);
    EXPECT_EQ(v, alpha.substr(0, 80));
    EXPECT_EQ(ReadWholeField(db, 1, 5, &v), 0); // no such record
    EXPECT_EQ(v, "");
    CloseDatabase(db);
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "M\x81ller ";
    std::string cp = Data("cp.txt", "NAME\n" + words + "\n");
    db = OpenDatabase(kRecnoDrv.c_str(), cp.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(ReadFieldChars(db, 0, 0, 3, &v), 1);
    EXPECT_EQ(v, "Mül");
    EXPECT_EQ(ReadWholeField(db, 0, 0, &v), 1);
    EXPECT_EQ(v.size(), 30u * 8); // "Müller " and the blank that ends the last: 8 bytes each
    CloseDatabase(db);
}

TEST_F(DbAccess, ValuesAreConvertedWholeCharactersAtATime) {
    std::string data = Data("rn.txt", kPeople);
    DBHANDLE db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    // ü and ö read alike in CP850 and CP437: in a text file the tie goes to CP850.
    EXPECT_STREQ(GetDbInfo(db)->Encoding.Name, "CP850");
    char small[3] = "";
    EXPECT_EQ(ReadField(db, 0, 0, small, 2), 1); // "M" and 0x81: "ü" takes two bytes more
    EXPECT_STREQ(small, "M");
    char room[16] = "";
    EXPECT_EQ(ReadFieldText(db, 0, 0, room, sizeof room, 2), 1);
    EXPECT_STREQ(room, "Mü");
    EXPECT_EQ(FieldName(db, 1), "CITY");
    CloseDatabase(db);

    ASSERT_TRUE(SetEncodingOverride("CP1252")); // 0x81 is undefined there
    db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    EXPECT_EQ(Read(db, 0, 0), "M\xEF\xBF\xBDller");
    EXPECT_EQ(Read(db, 1, 0), "K”ln");
    CloseDatabase(db);
    ASSERT_TRUE(SetEncodingOverride("UTF-8")); // checked, not converted: 0x81 is still no UTF-8
    db = OpenDatabase(kRecnoDrv.c_str(), data.c_str());
    EXPECT_EQ(Read(db, 0, 0), "M\xEF\xBF\xBDller");
    CloseDatabase(db);
    EXPECT_FALSE(SetEncodingOverride("NO-SUCH-PAGE"));
    ASSERT_TRUE(SetEncodingOverride(""));

    std::string utf8 = Data("u8.txt", "NAME\tCITY\nYılmaz\tİzmir\nM\xC3\xBC\tx\n");
    db = OpenDatabase(kRecnoDrv.c_str(), utf8.c_str());
    EXPECT_EQ(EncodingDescription(GetDbInfo(db)), "UTF-8 (the data is UTF-8)");
    EXPECT_EQ(Read(db, 0, 0), "Yılmaz");
    char cut[6] = "";
    ReadField(db, 0, 0, cut, 5); // five bytes, "ı" two of them
    EXPECT_STREQ(cut, "Yılm");
    char cut3[4] = "";
    ReadField(db, 1, 0, cut3, 3); // "İz" is three bytes
    EXPECT_STREQ(cut3, "İz");
    char cut2[3] = "";
    ReadField(db, 1, 0, cut2, 2); // only İ's two bytes
    EXPECT_STREQ(cut2, "İ");
    char cut1[2] = "";
    ReadField(db, 1, 0, cut1, 1); // half of İ: nothing
    EXPECT_STREQ(cut1, "");
    CloseDatabase(db);
}
