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
#include "macrolist.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::TempDir;
using datapop::test::WriteFile;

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

// Saved beside the data file, in the shared folder (the cache folder is the user's own).
void SaveIndexOf(const std::string &dir) {
    TempDir settings;
    WriteFile(settings / "win.ini", "[DATAPOP]\nINDEXDIR=beside\n");
    setenv("DATAPOP_WININI", (settings / "win.ini").c_str(), 1);
    WriteFile(dir + "/data.txt", "a\nb\n");
    DBINFO info{};
    std::snprintf(info.DataFilePath, sizeof info.DataFilePath, "%s/data.txt", dir.c_str());
    info.LocatorSize = 4;
    info.RecordCount = 2;
    info.LocatorTableSize = 12;
    info.LocatorTable = static_cast<uint8_t *>(std::calloc(12, 1));
    SaveIndex(&info, FileClockNow());
    FreeLocatorTable(&info);
    unsetenv("DATAPOP_WININI");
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

// Names that are no regular file are refused at once, never read until they end (/dev/zero)
// or waited on (a FIFO), and never replaced by a file; the program runs without them.
TEST(NotRegularFiles, SettingsAndMacroFilesAreRefused) {
    struct Kind {
        const char *what;
        std::function<std::string(const TempDir &dir, const char *name, off_t tooLarge)> make;
    } kinds[] = {
        {"FIFO",
         [](const TempDir &d, const char *name, off_t) {
             EXPECT_EQ(mkfifo((d / name).c_str(), 0600), 0);
             return d / name;
         }},
        {"/dev/zero",
         [](const TempDir &, const char *, off_t) { return std::string("/dev/zero"); }},
        {"folder",
         [](const TempDir &d, const char *name, off_t) {
             EXPECT_EQ(mkdir((d / name).c_str(), 0700), 0);
             return d / name;
         }},
        {"too large",
         [](const TempDir &d, const char *name, off_t tooLarge) {
             WriteFile(d / name, "[DATAPOP]\nHOTKEY1=3\n");
             EXPECT_EQ(truncate((d / name).c_str(), tooLarge), 0); // sparse
             return d / name;
         }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        std::string ini = k.make(dir, "win.ini", off_t(2) << 20);
        setenv("DATAPOP_WININI", ini.c_str(), 1);
        EXPECT_TRUE(ProfileRefused());
        EXPECT_EQ(GetProfileInt("DATAPOP", "HOTKEY1", 18), 18);
        EXPECT_FALSE(WriteProfileString("DATAPOP", "HOTKEY1", "5"));
        unsetenv("DATAPOP_WININI");

        std::string mcr = k.make(dir, "DATAPOP.MCR", off_t(MACRO_FILE_MAX) + 1);
        SetCurrentMacroIndex(3);
        bool refused = false;
        EXPECT_FALSE(LoadMacroFile(mcr.c_str(), &refused));
        EXPECT_TRUE(refused);
        EXPECT_EQ(MacroCount(), 0);
        EXPECT_EQ(CurrentMacroIndex(), 3);
        NewMacro("x.txt");
        // Only a regular file is ever replaced (the one too large to read is the user's to lose).
        EXPECT_EQ(SaveMacroFile(mcr.c_str()), std::string(k.what) == "too large");
        DiscardMacros();
        struct stat st;
        ASSERT_EQ(stat(ini.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 1000) << "replaced";
    }
    // A file that is not there is no refusal.
    TempDir dir;
    setenv("DATAPOP_WININI", (dir / "none.ini").c_str(), 1);
    EXPECT_FALSE(ProfileRefused());
    unsetenv("DATAPOP_WININI");
    bool refused = true;
    EXPECT_FALSE(LoadMacroFile((dir / "none.MCR").c_str(), &refused));
    EXPECT_FALSE(refused);
}

// The macro file is read in one piece and at most MACRO_COUNT_MAX macros are taken from it.
TEST(MacroFileSize, LoadsInOnePieceUpToTheCap) {
    TempDir dir;
    std::string bytes("\x05\x00", 2);
    std::string record = std::string("m") + std::string(15, '\0') + std::string("\x02\x00", 2) +
                         "A" + std::string(2, '\0');
    for (size_t i = 0; i < MACRO_COUNT_MAX + 100; ++i)
        bytes += record;
    WriteFile(dir / "DATAPOP.MCR", bytes);
    ASSERT_TRUE(LoadMacroFile((dir / "DATAPOP.MCR").c_str()));
    EXPECT_EQ(size_t(MacroCount()), MACRO_COUNT_MAX);
    EXPECT_STREQ(MacroAtIndex(int(MACRO_COUNT_MAX) - 1)->Text, "A");
    EXPECT_EQ(CurrentMacroIndex(), 5);
    DiscardMacros();
}

} // namespace
