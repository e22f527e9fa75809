// An index file cut short after its size was checked and before its table was read (another
// program writing it at that moment): the table read comes up short, the file is refused, the
// data file scanned and its index written whole again. The test binary's own pread cuts the
// file at the first read of its table. A large table is mapped instead of read: the test's mmap
// cuts it right after mapping (the check meets the hole), and a cut after the opening reads
// zeros where the program would have died of SIGBUS, and says the file changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "dbaccess.h"
#include "search.h"
#include "testfiles.h"

namespace {

std::string g_cutPath; // the index file to cut at the first large read, empty: none
off_t g_cutTo = 0;

bool IsCutFile(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)) == g_cutPath;
}

} // namespace

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t at) {
    if (!g_cutPath.empty() && n > 4096 && IsCutFile(fd)) {
        EXPECT_EQ(truncate(g_cutPath.c_str(), g_cutTo), 0);
        g_cutPath.clear();
    }
    return syscall(SYS_pread64, fd, buf, n, at);
}

extern "C" void *mmap(void *addr, size_t n, int prot, int flags, int fd, off_t at) {
    void *p = reinterpret_cast<void *>(syscall(SYS_mmap, addr, n, prot, flags, fd, at));
    if (p != MAP_FAILED && fd >= 0 && !g_cutPath.empty() && IsCutFile(fd)) {
        EXPECT_EQ(truncate(g_cutPath.c_str(), g_cutTo), 0);
        g_cutPath.clear();
    }
    return p;
}

namespace {

// A comma file of `records` lines, stamped in the past, opened once so that its index is made.
std::string MakeIndexed(const datapop::test::TempDir &tmp, int records, std::string *whole) {
    const std::string data = tmp / "people.txt";
    std::string bytes;
    for (int i = 0; i < records; i++)
        bytes += std::to_string(i) + ",Name " + std::to_string(i) + "\r\n";
    datapop::test::WriteFile(data, bytes);
    timespec past[2] = {{1700000000, 0}, {1700000000, 0}}; // not stamped during the scan
    EXPECT_EQ(utimensat(AT_FDCWD, data.c_str(), past, 0), 0);
    DBHANDLE db = OpenDatabase(DATAPOP_DIST_DIR "/DELI.DBD", data.c_str());
    EXPECT_NE(db, 0);
    CloseDatabase(db);
    *whole = datapop::test::ReadFile(CacheIndexFileName(data.c_str()));
    EXPECT_EQ(whole->size(), 4 + (size_t(records) + 1) * 4 + 56u);
    return data;
}

TEST(IndexCut, MappedTableCutAfterOpeningReadsAsAChangedFile) {
    datapop::test::TempDir tmp;
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    std::string whole;
    const std::string data = MakeIndexed(tmp, 400000, &whole);
    DBHANDLE db = OpenDatabase(DATAPOP_DIST_DIR "/DELI.DBD", data.c_str());
    ASSERT_NE(db, 0);
    char buf[251];
    ASSERT_EQ(ReadField(db, 1, 399999, buf, 250), 1);
    EXPECT_FALSE(DataFileChanged(db));
    ASSERT_EQ(truncate(CacheIndexFileName(data.c_str()).c_str(), 100), 0);
    // The table's pages past the cut are gone: the next read of them would have been SIGBUS.
    ReadField(db, 1, 399999, buf, 250);
    EXPECT_TRUE(DataFileChanged(db));
    char text[] = "*Name 3999";
    EXPECT_GE(SearchRecords(db, text, 1), 0);
    CloseDatabase(db);
    unsetenv("XDG_CACHE_HOME");
}

// 200,000 records: a table of 800 KB, read in several steps; 400,000: 1.6 MB, mapped.
TEST(IndexCut, CutWhileItsTableIsReadIsRefusedAndWrittenAgain) {
    for (int records : {200000, 400000}) {
        SCOPED_TRACE(records);
        datapop::test::TempDir tmp;
        setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
        std::string whole;
        const std::string data = MakeIndexed(tmp, records, &whole);
        const std::string index = CacheIndexFileName(data.c_str());
        const std::string last = "Name " + std::to_string(records - 1);
        for (off_t cut : {off_t(4 + 4 * 1000), off_t(whole.size() / 2), off_t(whole.size() - 57)}) {
            SCOPED_TRACE(cut);
            g_cutPath = index;
            g_cutTo = cut;
            DBHANDLE db = OpenDatabase(DATAPOP_DIST_DIR "/DELI.DBD", data.c_str());
            ASSERT_NE(db, 0);
            EXPECT_TRUE(g_cutPath.empty()) << "the table was never read";
            EXPECT_EQ(GetDbInfo(db)->RecordCount, records);
            char buf[251];
            ASSERT_EQ(ReadField(db, 1, records - 1, buf, 250), 1);
            EXPECT_EQ(buf, last);
            EXPECT_FALSE(DataFileChanged(db));
            CloseDatabase(db);
            EXPECT_EQ(datapop::test::ReadFile(index), whole);
        }
        unsetenv("XDG_CACHE_HOME");
    }
}

} // namespace
