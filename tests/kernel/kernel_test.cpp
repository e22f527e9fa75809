// The kernel services: files, directory search, the profile, libraries, character sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

const std::string kDrivers = DATAPOP_TESTDRIVER_DIR;

// Gives a test its own scratch folder and points DATAPOP_WININI at a win.ini inside it, so profile
// calls stay away from the user's settings. SetUp does not create that file; a test that needs
// contents writes them first.
class Kernel : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body. Otherwise an empty dir would turn
        // P("a.bin") into a relative name in the current directory.
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
    // Returns a temporary string, so P(...).c_str() is valid only until the end of the full
    // expression. Keep a copy, as SharingModesExcludeEachOther does, when the path is needed for
    // longer.
    std::string P(const char *name) { return (dir / name).string(); }
};

TEST_F(Kernel, FilesMoveBytesAndReportPositions) {
    HFILE f = DosCreate(P("a.bin").c_str());
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(DosWrite(f, "hello world", 11), 11);
    // Origin 0 counts from the start: position 6 skips "hello " and leaves 5 of the 11 bytes,
    // which is why the 16-byte read below comes back short.
    EXPECT_EQ(DosSeek(f, 6, 0), 6);
    // The zero fill supplies the terminator that EXPECT_STREQ needs after the five bytes read.
    char buf[16] = {};
    EXPECT_EQ(DosRead(f, buf, sizeof buf), 5); // short at the end
    EXPECT_STREQ(buf, "world");
    // Origin 2 counts from the end, so 11 - 2 = 9. Origin 3 does not exist and has to give -1.
    EXPECT_EQ(DosSeek(f, -2, 2), 9);
    EXPECT_EQ(DosSeek(f, 0, 3), -1);
    EXPECT_TRUE(DosClose(f));

    f = DosCreate(P("a.bin").c_str()); // truncates
    // Seeking to the end returns the file size, so 0 shows that creating the file again dropped
    // its 11 bytes.
    EXPECT_EQ(DosSeek(f, 0, 2), 0);
    DosClose(f);

    WriteFile(dir / "ro.txt", "x");
    // Without write permission the file must still open for reading, so denying writers to others
    // must not depend on write access of one's own.
    chmod(P("ro.txt").c_str(), 0444);
    f = DosOpen(P("ro.txt").c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    EXPECT_NE(f, HFILE_ERROR);
    DosClose(f);
    // On Linux a plain read-only open of a directory succeeds, so DosOpen has to turn folders away
    // itself.
    EXPECT_EQ(DosOpen(dir.c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(DosOpen(P("none").c_str(), OF_READ), HFILE_ERROR);

    EXPECT_TRUE(DosFileExists(P("ro.txt").c_str()));
    EXPECT_FALSE(DosFileExists(dir.c_str()));
    EXPECT_FALSE(DosFileExists(P("none").c_str()));
    EXPECT_FALSE(DosFileExists(""));
}

TEST_F(Kernel, SharingModesExcludeEachOther) {
    WriteFile(dir / "s.txt", "x");
    std::string s = P("s.txt");
    HFILE excl = DosOpen(s.c_str(), OF_READWRITE | OF_SHARE_EXCLUSIVE);
    ASSERT_NE(excl, HFILE_ERROR);
    EXPECT_EQ(DosOpen(s.c_str(), OF_READ | OF_SHARE_DENY_WRITE), HFILE_ERROR);
    // A deny-none open takes no part in the exclusion: it succeeds even while the exclusive handle
    // is held.
    HFILE none = DosOpen(s.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    EXPECT_NE(none, HFILE_ERROR);
    DosClose(none);
    DosClose(excl);
    // Two deny-write readers may share the file, but they keep an exclusive open out. The
    // exclusive handle must be closed before this point, or these opens would fail too.
    HFILE a = DosOpen(s.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    HFILE b = DosOpen(s.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    EXPECT_NE(a, HFILE_ERROR);
    EXPECT_NE(b, HFILE_ERROR);
    EXPECT_EQ(DosOpen(s.c_str(), OF_READWRITE | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    DosClose(a);
    DosClose(b);
}

// The mask must cover the whole name. "?" takes exactly one character, so "A?C.TXT" misses
// "ac.txt", while "*" may take none, so "*.TXT" matches ".txt". "*.*" also matches a name without
// a dot. Semicolons separate alternatives, and an empty alternative matches nothing.
TEST(DosMask, MatchesCaseInsensitively) {
    struct Case {
        const char *mask, *name;
        bool match;
    } cases[] = {
        {"*.DBF", "adressen.dbf", true},
        {"*.DBF", "ADRESSEN.DBF", true},
        {"*.DBF", "adressen.dbf.bak", false},
        {"*.DB", "x.dbf", false},
        {"*.*", "noext", true},
        {"*", ".hidden", true},
        {"A?C.TXT", "abc.txt", true},
        {"A?C.TXT", "ac.txt", false},
        {"*.TXT", ".txt", true},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"CUSTOMER.NBX", "customer.nbx", true},
        {"*.SQLITE;*.SQLITE3;*.DB3", "kunden.sqlite3", true},
        {"*.SQLITE;*.SQLITE3;*.DB3", "kunden.db3", true},
        {"*.SQLITE;*.SQLITE3;*.DB3", "kunden.sqlite.bak", false},
        {"*.SQLITE;;*.DB3", "x.db", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DosMaskMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
    // The result is the zero-based place of the matching alternative: "*.TXT" is third in the
    // list, hence 2. No match gives -1.
    EXPECT_EQ(DosMaskPlace("*.CSV;*.TSV;*.TXT", "notes.txt"), 2);
    EXPECT_EQ(DosMaskPlace("*.CSV;*.TSV", "notes.txt"), -1);
}

TEST_F(Kernel, DirectorySearchWithAttributesAndFullPrecisionTimes) {
    WriteFile(dir / "adressen.dbf", "1");
    WriteFile(dir / "B.DBF", "22");
    WriteFile(dir / ".hidden.dbf", "");
    WriteFile(dir / "notes.txt", "");
    fs::create_directory(dir / "sub.dbf");
    // The two entries are access and modification time. They are set after the file is written,
    // since writing would move the modification time again.
    timespec t[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    utimensat(AT_FDCWD, P("B.DBF").c_str(), t, 0);

    auto names = [&](const char *mask, unsigned attrs) {
        std::vector<std::string> out;
        FINDDATA fd;
        DosFind *f = DosFindFirst((dir / mask).c_str(), attrs, &fd);
        // DosFindFirst already fills fd with the first match, so the name is stored before
        // DosFindNext runs. With no match f is null, and DosFindClose is then called with null as
        // well.
        for (bool more = f != nullptr; more; more = DosFindNext(f, &fd))
            out.push_back(fd.name);
        DosFindClose(f);
        return out;
    };
    using V = std::vector<std::string>;
    // Attributes add entries to the ordinary files rather than filter them. Names sort without
    // regard to case: in byte order "B.DBF" would come before "adressen.dbf".
    EXPECT_EQ(names("*.DBF", 0), (V{"adressen.dbf", "B.DBF"}));
    EXPECT_EQ(names("*.DBF", FA_HIDDEN), (V{".hidden.dbf", "adressen.dbf", "B.DBF"}));
    EXPECT_EQ(names("*.DBF", FA_DIREC), (V{"adressen.dbf", "B.DBF", "sub.dbf"}));
    // The parent entry ".." is listed but "." is not, and .hidden.dbf stays out because FA_HIDDEN
    // is not asked for.
    EXPECT_EQ(names("*.*", FA_DIREC), (V{"..", "adressen.dbf", "B.DBF", "notes.txt", "sub.dbf"}));
    EXPECT_EQ(names("*.XLS", 0), V{});
    FINDDATA none;
    EXPECT_EQ(DosFindFirst((dir / "missing/*.*").c_str(), 0, &none), nullptr);

    FINDDATA fd;
    ASSERT_TRUE(DosGetFileInfo(P("B.DBF").c_str(), &fd));
    EXPECT_EQ(fd.name, "B.DBF");
    EXPECT_EQ(fd.size, 2);
    EXPECT_EQ(fd.attrib, FA_ARCH);
    // Nanoseconds since the epoch: 1700000000 s and 123456789 ns give 1700000000123456789. The LL
    // suffix makes the product 64 bits wide.
    EXPECT_EQ(fd.writeTime, 1700000000LL * 1000000000 + 123456789);
    ASSERT_TRUE(DosGetFileInfo(P(".hidden.dbf").c_str(), &fd));
    EXPECT_EQ(fd.attrib & (FA_HIDDEN | FA_SYSTEM), FA_HIDDEN);
    ASSERT_TRUE(DosGetFileInfo(P("sub.dbf").c_str(), &fd));
    EXPECT_EQ(fd.attrib & FA_DIREC, FA_DIREC);
}

TEST_F(Kernel, ProfileReadsAsWindowsDoes) {
    WriteFile(dir / "win.ini",
              "[DataPop]\nLANGUAGE = GERMAN.DLL \nHOTKEY1=\nHOTKEY2= 12x\nA=-3\nB=abc\nC=\t+7\n"
              "[other]\nLANGUAGE=no\n");
    // Section and key are found whatever their case, and the blanks around the value are trimmed.
    EXPECT_EQ(GetProfileStr("DATAPOP", "language", "*"), "GERMAN.DLL");
    EXPECT_EQ(GetProfileStr("DATAPOP", "DATABASE", "none"), "none");
    EXPECT_EQ(GetProfileStr("MISSING", "LANGUAGE", "*"), "*");
    char small[4];
    // Four bytes hold "GER" and the terminator; the returned length leaves the terminator out.
    EXPECT_EQ(GetProfileString("DATAPOP", "LANGUAGE", "", small, sizeof small), 3);
    EXPECT_STREQ(small, "GER");

    struct Case {
        const char *key;
        int value;
    } ints[] = {{"HOTKEY1", 18}, {"HOTKEY2", 12}, {"A", -3}, {"B", 0}, {"C", 7}, {"NONE", 18}};
    // The default 18 stands in for a missing key and also for an empty value (HOTKEY1). Text
    // without a leading number gives 0, and "12x" is read up to the x.
    for (const Case &c : ints)
        EXPECT_EQ(GetProfileInt("DATAPOP", c.key, 18), c.value) << c.key;

    char keys[64];
    // A null key asks for the key names of the section, and a null section below for the section
    // names, each name ended by a zero byte.
    int n = GetProfileString("DATAPOP", nullptr, "", keys, sizeof keys);
    // The explicit lengths keep the embedded zeros: 9 + 8 + 8 + 2 + 2 + 2 = 31 bytes here, and 8 +
    // 6 = 14 for the sections.
    EXPECT_EQ(std::string(keys, size_t(n)),
              std::string("LANGUAGE\0HOTKEY1\0HOTKEY2\0A\0B\0C\0", 31));
    n = GetProfileString(nullptr, nullptr, "", keys, sizeof keys);
    EXPECT_EQ(std::string(keys, size_t(n)), std::string("DataPop\0other\0", 14));
}

TEST_F(Kernel, ProfileWritingKeepsEverythingElse) {
    // The sample mixes CRLF line ends, comments, blanks around "=" and a last line without a line
    // break, to show what a rewrite preserves.
    const std::string before =
        "; settings of the desktop\r\n[windows]\r\nload=\r\n\r\n[DATAPOP]\r\n; chosen at "
        "start-up\r\n"
        "Language = US.DLL\r\nHOTKEY1=18\r\n\r\n[Last]\r\nx=y";
    WriteFile(dir / "win.ini", before);
    // An existing key keeps its place and its spelling "Language"; only the line's value and
    // spacing change.
    ASSERT_TRUE(WriteProfileString("datapop", "LANGUAGE", "GERMAN.DLL"));
    // A new key goes behind the section's last key, ahead of the blank line that separates the
    // next section.
    ASSERT_TRUE(WriteProfileString("DATAPOP", "DRIVER", "/opt/DBFDRV.DBD"));
    // A null value removes the key but leaves the [Last] header standing.
    ASSERT_TRUE(WriteProfileString("Last", "x", nullptr));
    ASSERT_TRUE(WriteProfileString("New", "k", "v"));
    EXPECT_EQ(ReadFile(dir / "win.ini"),
              "; settings of the desktop\r\n[windows]\r\nload=\r\n\r\n[DATAPOP]\r\n; chosen at "
              "start-up\r\n"
              "Language=GERMAN.DLL\r\nHOTKEY1=18\r\nDRIVER=/opt/"
              "DBFDRV.DBD\r\n\r\n[Last]\r\n\r\n[New]\r\nk=v\r\n");
    // A null key removes the whole section.
    ASSERT_TRUE(WriteProfileString("windows", nullptr, nullptr));
    EXPECT_EQ(GetProfileStr("windows", "load", "gone"), "gone");
    EXPECT_EQ(GetProfileStr("DATAPOP", "LANGUAGE"), "GERMAN.DLL");
    // Only win.ini is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Kernel, ProfileLocationAndFolderCreation) {
    // SetUp's variable takes precedence over XDG_CONFIG_HOME, so it has to go before the default
    // location can be seen.
    unsetenv("DATAPOP_WININI");
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    EXPECT_EQ(ProfilePath(), (dir / "cfg/datapop/win.ini").string());
    // Neither cfg nor cfg/datapop exists yet; the write has to make both.
    ASSERT_TRUE(WriteProfileString("DATAPOP", "LANGUAGE", "US.DLL"));
    EXPECT_EQ(ReadFile(dir / "cfg/datapop/win.ini"), "[DATAPOP]\nLANGUAGE=US.DLL\n");
    unsetenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    EXPECT_EQ(ProfilePath(), std::string(home ? home : ".") + "/.config/datapop/win.ini");
}

// Settings, macros and secrets are the user's own: with the common umask 022 a first start
// makes them 0600 in a 0700 folder, and an older 0755 folder and 0644 file are tightened.
TEST_F(Kernel, UserFilesAndTheirFolderAreClosedToOthers) {
    unsetenv("DATAPOP_WININI");
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    // The umask belongs to the whole process, so the old value is put back at the end for the
    // tests that follow.
    mode_t old = umask(022);
    auto mode = [](const fs::path &p) {
        // Zeroed first, so a failed stat yields mode 0 and a clear mismatch instead of random
        // bits.
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    ASSERT_TRUE(WriteProfileString("DATAPOP", "LANGUAGE", "US.DLL"));
    EXPECT_EQ(mode(dir / "cfg/datapop"), 0700u);
    EXPECT_EQ(mode(dir / "cfg/datapop/win.ini"), 0600u);
    chmod((dir / "cfg/datapop").c_str(), 0755);
    chmod((dir / "cfg/datapop/win.ini").c_str(), 0644);
    ASSERT_TRUE(WriteProfileString("DATAPOP", "LANGUAGE", "GERMAN.DLL"));
    EXPECT_EQ(mode(dir / "cfg/datapop"), 0700u);
    EXPECT_EQ(mode(dir / "cfg/datapop/win.ini"), 0600u);
    ASSERT_TRUE(ReplacePrivateFile(P("macros.mcr").c_str(), {"x"}));
    EXPECT_EQ(mode(dir / "macros.mcr"), 0600u);
    // A folder the user named for the settings is theirs to open up: only made, never changed.
    setenv("DATAPOP_WININI", P("shared/win.ini").c_str(), 1);
    fs::create_directory(dir / "shared");
    chmod((dir / "shared").c_str(), 0755);
    ASSERT_TRUE(WriteProfileString("DATAPOP", "LANGUAGE", "US.DLL"));
    EXPECT_EQ(mode(dir / "shared"), 0755u);
    EXPECT_EQ(mode(dir / "shared/win.ini"), 0600u);
    umask(old);
    unsetenv("XDG_CONFIG_HOME");
}

// The folder of sockets and locks: $XDG_RUNTIME_DIR only when no one else may enter it.
TEST_F(Kernel, RuntimeFolderMustBePrivate) {
    fs::create_directory(dir / "run");
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // Set explicitly, because the mode create_directory leaves depends on the umask.
    chmod((dir / "run").c_str(), 0700);
    EXPECT_EQ(UserRuntimeFolder(), (dir / "run").string());
    chmod((dir / "run").c_str(), 0777); // a shared folder where others may plant a socket
    // This call also creates the fallback folder, whose mode is checked next.
    EXPECT_EQ(UserRuntimeFolder(), (dir / "cache/datapop-run").string());
    struct stat st {};
    ASSERT_EQ(stat((dir / "cache/datapop-run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
}

TEST(Library, LoadsSharesFindsByOrdinalAndReleases) {
    const std::string path = kDrivers + "/TOFFSET.DBD";
    HLIBRARY a = LoadLibrary(path.c_str());
    ASSERT_NE(a, nullptr) << LibraryError();
    // A second load returns the same handle and counts as another reference, so two FreeLibrary
    // calls succeed below and the third fails.
    HLIBRARY b = LoadLibrary(path.c_str());
    EXPECT_EQ(a, b); // one copy of the static data
    void *svc = GetProcAddress(a, "_SERVICEPROC");
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(GetProcOrdinal(a, ORD_SERVICEPROC), svc);
    // MAKEORDINAL packs a number into the name argument, so the same lookup accepts names and
    // ordinals.
    EXPECT_EQ(GetProcAddress(a, MAKEORDINAL(2)), svc);
    EXPECT_EQ(GetProcOrdinal(a, ORD_LIBMAIN), GetProcAddress(a, "LIBMAIN"));
    EXPECT_EQ(GetProcOrdinal(a, 3), nullptr);
    EXPECT_EQ(GetProcAddress(a, "NoSuchExport"), nullptr);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_FALSE(FreeLibrary(b));
    // The handle is stale by now; the lookup must answer null for it.
    EXPECT_EQ(GetProcAddress(b, "_SERVICEPROC"), nullptr);
}

TEST_F(Kernel, LibraryFailuresAreClean) {
    WriteFile(dir / "JUNK.DBD", "not a library");
    EXPECT_EQ(LoadLibrary(P("JUNK.DBD").c_str()), nullptr);
    EXPECT_STRNE(LibraryError(), "");
    EXPECT_EQ(LoadLibrary(P("NONE.DBD").c_str()), nullptr);
    // LIBMAIN given a heap size of 0 refuses the load.
    const std::string path = kDrivers + "/TOFFSET.DBD";
    EXPECT_EQ(LoadLibraryHeap(path.c_str(), 0), nullptr);
    // A library without a service entry still loads. The lack shows only in the lookup, so a
    // caller has to check that result.
    HLIBRARY nosvc = LoadLibrary((kDrivers + "/TNOSVC.DBD").c_str());
    ASSERT_NE(nosvc, nullptr);
    EXPECT_EQ(GetProcOrdinal(nosvc, ORD_SERVICEPROC), nullptr);
    FreeLibrary(nosvc);
}

TEST_F(Kernel, CurrentAndProgramDirectory) {
    // The current directory is shared by the whole process, so it is saved here and restored
    // before the test ends.
    std::string before = DosGetCurrentDir();
    ASSERT_TRUE(DosSetCurrentDir(dir.c_str()));
    // The system reports the directory with symbolic links resolved, so the scratch path is
    // resolved too before comparing.
    EXPECT_EQ(fs::path(DosGetCurrentDir()), fs::canonical(dir));
    EXPECT_FALSE(DosSetCurrentDir(P("none").c_str()));
    ASSERT_TRUE(DosSetCurrentDir(before.c_str()));
    EXPECT_EQ(fs::path(ProgramDirectory()), fs::canonical("/proc/self/exe").parent_path());
}

} // namespace
