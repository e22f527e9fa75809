// The files the program writes (settings, macro file, index file) in a folder another local user
// may write to: links planted at the file's name or at a temporary name we once used are
// replaced or left alone, never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "dbaccess.h"
#include "drvtest.h"
#include "macrolist.h"

namespace fs = std::filesystem;

namespace {

using drvtest::ReadFile;
using drvtest::TempDir;
using drvtest::WriteFile;

constexpr uid_t kOtherUser = 65534; // nobody

void SaveSettings(const std::string &dir) {
    setenv("DATAPOP_WININI", (dir + "/win.ini").c_str(), 1);
    EXPECT_TRUE(WriteProfileString("DATAPOP", "HOTKEY1", "5"));
    unsetenv("DATAPOP_WININI");
}

void SaveMacros(const std::string &dir) {
    DiscardMacros();
    NewMacro("card.txt");
    EXPECT_TRUE(SaveMacroFile((dir + "/DATAPOP.MCR").c_str()));
    DiscardMacros();
}

void SaveIndexOf(const std::string &dir) {
    WriteFile(dir + "/data.txt", "a\nb\n");
    DBINFO info{};
    std::snprintf(info.DataFilePath, sizeof info.DataFilePath, "%s/data.txt", dir.c_str());
    info.LocatorSize = 4;
    info.RecordCount = 2;
    info.LocatorTableSize = 12;
    info.LocatorTable = static_cast<uint8_t *>(std::calloc(12, 1));
    SaveIndex(&info, FileClockNow());
    FreeLocatorTable(&info);
}

std::string IndexOf(const std::string &dir) {
    char name[DB_PATH_MAX + 8];
    IndexFileName(name, sizeof name, (dir + "/data.txt").c_str());
    return fs::path(name).filename().string();
}

struct Writer {
    const char *what;
    std::function<void(const std::string &dir)> save;
    std::function<std::string(const std::string &dir)> target; // file name in dir
    std::vector<std::string> oldTemporaries;                   // names once used beside it
};

TEST(PlantedLinks, AreReplacedNeverWrittenThrough) {
    const std::string pid = std::to_string(getpid());
    const Writer writers[] = {
        {"settings", SaveSettings, [](const std::string &) { return std::string("win.ini"); }, {}},
        {"macro file",
         SaveMacros,
         [](const std::string &) { return std::string("DATAPOP.MCR"); },
         {"DATAPOP.MCR.new"}},
        {"index file", SaveIndexOf, IndexOf, {".~" + pid}},
    };
    bool root = geteuid() == 0;
    if (!root)
        std::printf("without root the links are our own: only the temporary names are tried\n");
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.what);
        TempDir shared;
        chmod(shared.path().c_str(), 0777); // a folder everyone may write to
        std::string target = w.target(shared.path());
        std::vector<std::string> planted;
        if (root)
            planted.push_back(target);
        for (const std::string &t : w.oldTemporaries)
            planted.push_back(t[0] == '.' ? target + t : t);
        for (size_t i = 0; i < planted.size(); ++i) {
            std::string victim = shared / ("victim" + std::to_string(i));
            WriteFile(victim, "the victim's file");
            ASSERT_EQ(symlink(victim.c_str(), (shared / planted[i]).c_str()), 0);
            if (root) {
                ASSERT_EQ(lchown((shared / planted[i]).c_str(), kOtherUser, kOtherUser), 0);
            }
        }
        w.save(shared.path());
        for (size_t i = 0; i < planted.size(); ++i)
            EXPECT_EQ(ReadFile(shared / ("victim" + std::to_string(i))), "the victim's file");
        struct stat st;
        ASSERT_EQ(lstat((shared / target).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_GT(st.st_size, 0);
        // Nothing but the planted names, the victims and the new file.
        size_t expected = 2 * planted.size() + (root ? 0 : 1) +
                          (std::string(w.what) == "index file" ? 1 : 0); // the data file
        EXPECT_EQ(
            size_t(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator())),
            expected);
    }
}

TEST(PlantedLinks, OurOwnLinkIsFollowed) {
    TempDir dir;
    WriteFile(dir / "real.ini", "[DATAPOP]\n");
    ASSERT_EQ(symlink((dir / "real.ini").c_str(), (dir / "win.ini").c_str()), 0);
    SaveSettings(dir.path());
    EXPECT_TRUE(fs::is_symlink(dir / "win.ini"));
    EXPECT_EQ(ReadFile(dir / "real.ini"), "[DATAPOP]\nHOTKEY1=5\n");
}

} // namespace
