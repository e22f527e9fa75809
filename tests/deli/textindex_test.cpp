// The text drivers through the host: the first opening counts and scans and writes the index
// file next to the data file; later openings take the table from it without reading the data
// file; a changed data file is scanned again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dbaccess.h"
#include "hostui.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

timespec Mtime(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

void SetMtime(const std::string &path, timespec t) {
    timespec both[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}

struct Recorder {
    int scans = 0;
    int messages = 0;
    unsigned lastMessageId = 0;
    HostUi ui{};
    Recorder() {
        ui.ctx = this;
        ui.messageBox = [](void *c, const char *text) {
            auto *r = static_cast<Recorder *>(c);
            ++r->messages;
            r->lastMessageId = unsigned(std::atoi(text));
        };
        ui.loadString = [](void *, uint16_t id, char *buf, int size) {
            return std::snprintf(buf, size_t(size), "%u:%%s", id);
        };
        ui.waitWindowOpen = [](void *c, const char *) { ++static_cast<Recorder *>(c)->scans; };
        SetHostUi(&ui);
    }
    ~Recorder() { SetHostUi(nullptr); }
};

struct Format {
    const char *driver;
    const char *file;
    std::string (*make)(int records, const char *city); // record r's field 1 is "<city> <r>"
    int firstRecord;                                    // record number of the first data line
};

std::string MakeCsv(int records, const char *city) {
    std::string s = "Nr,Ort\r\n";
    for (int r = 1; r < records; r++)
        s += std::to_string(r) + ",\"" + city + " " + std::to_string(r) + "\"\r\n";
    return s;
}

std::string MakeSdf(int records, const char *city) {
    std::string s = ".Nr     .Ort\r\n";
    for (int r = 0; r < records; r++) {
        std::string nr = std::to_string(r);
        s += nr + std::string(8 - nr.size(), ' ') + city + " " + std::to_string(r) + "\r\n";
    }
    return s;
}

const Format kFormats[] = {
    {"DELI", "ADRESSEN.TXT", MakeCsv, 1},
    {"FIXDRV", "ADRESSEN.SDF", MakeSdf, 0},
};

class TextIndex : public ::testing::TestWithParam<Format> {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    std::string data, index, driver;

    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        data = (dir / GetParam().file).string();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        index = CacheIndexFileName(data.c_str());
        driver = std::string(DATAPOP_DIST_DIR) + "/" + GetParam().driver + ".DBD";
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

    std::string Field(DBHANDLE db, uint16_t field, int32_t record) {
        char buf[251] = "#";
        if (ReadField(db, field, record, buf, 250) != 1)
            return "<none>";
        return buf;
    }
};

TEST_P(TextIndex, IndexWrittenThenReusedThenRebuilt) {
    const Format &f = GetParam();
    const int n = 70000;                   // a table past 64 KB and record numbers past 16 bits
    WriteFile(data, f.make(n, "K\x94ln")); // CP437
    SetMtime(data, {1700000000, 0});       // stamped long before the scan: its index can be trusted
    Recorder rec;

    DBHANDLE db = OpenDatabase(driver.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(rec.scans, 1);
    EXPECT_EQ(rec.messages, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, n);
    EXPECT_EQ(GetDbInfo(db)->FieldCount, 2);
    EXPECT_EQ(Field(db, 1, n - 1), "Köln " + std::to_string(n - 1)); // converted to UTF-8
    EXPECT_EQ(Field(db, 1, 12345), "Köln 12345");
    std::string nbx = ReadFile(index);
    ASSERT_GE(nbx.size(), 4 + (size_t)(n + 1) * 4);
    EXPECT_EQ(nbx.compare(0, 4, std::string("\x70\x11\x01\x00", 4)), 0); // 70000, little-endian
    CloseDatabase(db);

    // Same size, same time stamp, but no line ends left: a scan would find no records. The count
    // and the locators can only come from the index file.
    std::string old = ReadFile(data);
    timespec stamp = Mtime(data);
    std::string flat = old;
    for (char &c : flat)
        if (c == '\r' || c == '\n')
            c = ' ';
    WriteFile(data, flat);
    SetMtime(data, stamp);
    db = OpenDatabase(driver.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(rec.scans, 1);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, n);
    EXPECT_LE(Field(db, 1, 12345).find("Köln 12345"), 1u); // read at the indexed locator
    CloseDatabase(db);

    // The data file written again after the index file: the next opening scans anew.
    WriteFile(data, f.make(10, "Bonn"));
    timespec later = Mtime(index);
    later.tv_sec += 10;
    SetMtime(data, later);
    db = OpenDatabase(driver.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(rec.scans, 2);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 10);
    EXPECT_EQ(Field(db, 1, 9), "Bonn 9");
    CloseDatabase(db);
    EXPECT_EQ(ReadFile(index).compare(0, 4, std::string("\x0a\0\0\0", 4)), 0);
}

// LF line ends: one record per line through the host too, and a read-only data file opens.
TEST_P(TextIndex, LfOnlyReadOnlyFile) {
    const Format &f = GetParam();
    std::string bytes = f.make(5, "Ulm");
    std::string lf;
    for (char c : bytes)
        if (c != '\r')
            lf += c;
    WriteFile(data, lf);
    chmod(data.c_str(), 0444);
    Recorder rec;
    DBHANDLE db = OpenDatabase(driver.c_str(), data.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetDbInfo(db)->RecordCount, 5);
    for (int r = f.firstRecord; r < 5; r++)
        EXPECT_EQ(Field(db, 1, r), "Ulm " + std::to_string(r));
    CloseDatabase(db);
    EXPECT_EQ(ReadFile(data), lf);
}

// Past 4 GiB the 4-byte locators would wrap to the file's start: such a file is refused with
// a message of its own before anything is counted or scanned (a sparse file stands in).
TEST_P(TextIndex, FilePast4GiBIsRefusedNotWrapped) {
    const Format &f = GetParam();
    WriteFile(data, f.make(3, "Ulm"));
    ASSERT_EQ(truncate(data.c_str(), off_t(1) << 32 | 100), 0);
    Recorder rec;
    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(OpenDatabase(driver.c_str(), data.c_str(), &why), 0);
    EXPECT_EQ(why, OpenFailure::Refused);
    EXPECT_EQ(rec.messages, 1);
    EXPECT_EQ(rec.scans, 0);
    EXPECT_EQ(rec.lastMessageId, IDS_TOOLARGE);
    EXPECT_FALSE(fs::exists(index));
}

INSTANTIATE_TEST_SUITE_P(Drivers, TextIndex, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.driver); });

} // namespace
