// An index file cut short after its size was checked and before its table was read (another
// program writing it at that moment): the table read comes up short, the file is refused, the
// data file scanned and its index written whole again. The test binary's own pread cuts the
// file at the first read of its table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "dbaccess.h"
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

namespace {

TEST(IndexCut, CutWhileItsTableIsReadIsRefusedAndWrittenAgain) {
    datapop::test::TempDir tmp;
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    const std::string data = tmp / "people.txt", index = CacheIndexFileName(data.c_str());
    std::string bytes;
    for (int i = 0; i < 200000; i++) // a table of 800 KB, read in several steps
        bytes += std::to_string(i) + ",Name " + std::to_string(i) + "\r\n";
    datapop::test::WriteFile(data, bytes);
    timespec past[2] = {{1700000000, 0}, {1700000000, 0}}; // not stamped during the scan
    ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), past, 0), 0);
    const std::string driver = DATAPOP_DIST_DIR "/DELI.DBD";
    DBHANDLE db = OpenDatabase(driver.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    CloseDatabase(db);
    const std::string whole = datapop::test::ReadFile(index);
    ASSERT_EQ(whole.size(), 4 + 200001 * 4 + 56u);

    for (off_t cut : {off_t(4 + 4 * 1000), off_t(whole.size() / 2), off_t(whole.size() - 57)}) {
        SCOPED_TRACE(cut);
        g_cutPath = index;
        g_cutTo = cut;
        db = OpenDatabase(driver.c_str(), data.c_str());
        ASSERT_NE(db, 0);
        EXPECT_TRUE(g_cutPath.empty()) << "the table was never read";
        EXPECT_EQ(GetDbInfo(db)->RecordCount, 200000);
        char buf[251];
        ASSERT_EQ(ReadField(db, 1, 199999, buf, 250), 1);
        EXPECT_STREQ(buf, "Name 199999");
        CloseDatabase(db);
        EXPECT_EQ(datapop::test::ReadFile(index), whole);
    }
    unsetenv("XDG_CACHE_HOME");
}

} // namespace
