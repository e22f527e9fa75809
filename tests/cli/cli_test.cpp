// datapop as scripts use it: output formats, driver choice, messages and exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;

const std::string kDatapop = std::string(DATAPOP_DIST_DIR) + "/datapop";

struct Result {
    int rc;
    std::string out, err;
};

class Cli : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    std::string kTestDrivers; // a folder of our own test drivers, whatever else is built
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        kTestDrivers = (dir / "drivers").string();
        fs::create_directory(kTestDrivers);
        for (const char *d : {"TOFFSET.DBD", "TRECNO.DBD", "TNOSVC.DBD"})
            fs::copy_file(fs::path(DATAPOP_TESTDRIVER_DIR) / d, fs::path(kTestDrivers) / d);
    }
    void TearDown() override {
        unsetenv("DATAPOP_WININI");
        unsetenv("XDG_CACHE_HOME");
    }
    // Whether the index of the data file is in the cache folder (and none beside it).
    bool IndexCached(const std::string &data) {
        std::string tail = "-" + fs::path(data).filename().string() + ".NBX";
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir / "cache/datapop", ec)) {
            std::string name = e.path().filename().string();
            if (name.size() > tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return !fs::exists(data + ".NBX");
        }
        return false;
    }
    Result Run(const std::string &args) {
        std::string cmd =
            kDatapop + " " + args + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out"),
                ReadFile(dir / "err")};
    }
    std::string Table(const char *name, const std::string &content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

// A table for the test drivers (first line the names; CP437 text).
const std::string kPeople = "NAME\tCITY\tNOTE\n"
                            "M\x81ller\tK\x94ln\tsays \"hi\", then\n"
                            "Smith\tLeeds\t\n"
                            "Back\\slash\tA\tB\n";

TEST_F(Cli, DumpFormats) {
    std::string t = Table("people.tab", kPeople);
    const std::string opts = " --drivers " + kTestDrivers;
    struct Case {
        const char *args;
        std::string out;
    } cases[] = {
        {"", "NAME,CITY,NOTE\nM\xC3\xBCller,K\xC3\xB6ln,\"says \"\"hi\"\", "
             "then\"\nSmith,Leeds,\nBack\\slash,A,B\n"},
        {" --format tsv --limit 1",
         "NAME\tCITY\tNOTE\nM\xC3\xBCller\tK\xC3\xB6ln\tsays \"hi\", then\n"},
        {" --format tsv --fields 1 --limit 5", "NAME\nM\xC3\xBCller\nSmith\nBack\\\\slash\n"},
        {" --format json --fields city,3 --limit 2",
         "[\n  {\"CITY\": \"K\xC3\xB6ln\", \"NOTE\": \"says \\\"hi\\\", then\"},\n  {\"CITY\": "
         "\"Leeds\", \"NOTE\": \"\"}\n]\n"},
        {" --format json --limit 0", "[]\n"},

        {" --fields NOTE,NAME --limit=1", "NOTE,NAME\n\"says \"\"hi\"\", then\",M\xC3\xBCller\n"},
    };
    for (const Case &c : cases) {
        Result r = Run("dump " + t + opts + c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    EXPECT_TRUE(IndexCached(t)); // the database layer's index file, as the program makes it

    // Control characters and a backslash: JSON's \u escapes, TSV's backslash, CSV unquoted.
    std::string ctl = Table("ctl.tab", "A\tB\nbell\x07\x1f\tx\\\"y\n");
    const Case escapes[] = {
        {" --format json", "[\n  {\"A\": \"bell\\u0007\\u001f\", \"B\": \"x\\\\\\\"y\"}\n]\n"},
        {" --format tsv", "A\tB\nbell\x07\x1f\tx\\\\\"y\n"},
        {"", "A,B\nbell\x07\x1f,\"x\\\"\"y\"\n"},
    };
    for (const Case &c : escapes) {
        Result r = Run("dump " + ctl + opts + c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

// Every sample dumps byte for byte as it did when the manifest was made (the writers' quoting
// and escapes, the values as ReadField gives them); a sample that does not open is left out.
TEST_F(Cli, SamplesDumpAsBefore) {
    const fs::path manifest = fs::path(DATAPOP_SOURCE_DIR) / "tests/data/dump/samples.sha256";
    std::istringstream lines(ReadFile(manifest));
    std::string sum, name;
    int checked = 0;
    while (lines >> sum >> name) {
        std::string sample = name.substr(0, name.rfind('.'));
        std::string format = name.substr(name.rfind('.') + 1);
        fs::path copy = dir / sample;
        if (!fs::exists(copy))
            fs::copy_file(fs::path(DATAPOP_BINARY_DIR) / "samples" / sample, copy);
        if (sample == "ADRESSEN.SBD") // its catalog lies beside it
            fs::copy_file(fs::path(DATAPOP_BINARY_DIR) / "samples" / "ADRESSEN.SBC",
                          dir / "ADRESSEN.SBC", fs::copy_options::skip_existing);
        Result r =
            Run("dump " + copy.string() + " --drivers " + DATAPOP_DIST_DIR + " --format " + format);
        EXPECT_EQ(r.rc, 0) << name << r.err;
        std::string cmd = "sha256sum < " + (dir / "out").string() + " > " + (dir / "sum").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadFile(dir / "sum").substr(0, 64), sum) << name << "\n" << r.out;
        ++checked;
    }
    EXPECT_GE(checked, 30);
}

// A dump formatted on several threads (a driver that reads ranges of records) is the one of a
// single thread, byte for byte: every format, a limit inside a block, fields picked twice.
TEST_F(Cli, DumpOnThreadsIsTheDumpOfOne) {
    std::string text = "NR,NAME,NOTE\r\n";
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i) + (i % 7 ? ",M\x81ller," : ",\"Smith, J\",") +
                (i % 5 ? "a\\b\tc" : "") + "\r\n";
    std::string t = Table("MANY.TXT", text);
    const std::string d = std::string(" --drivers ") + DATAPOP_DIST_DIR;
    for (const char *opts : {"", " --format tsv", " --format json", " --limit 1500 --format json",
                             " --fields 3,1,3 --limit 2049"}) {
        std::ofstream(dir / "win.ini") << "[DATAPOP]\nTHREADS=1\n";
        Result one = Run("dump " + t + d + opts);
        std::ofstream(dir / "win.ini") << "[DATAPOP]\nTHREADS=4\n";
        Result many = Run("dump " + t + d + opts);
        EXPECT_EQ(one.rc, 0) << opts << one.err;
        EXPECT_GT(one.out.size(), 1000u) << opts;
        EXPECT_TRUE(one.out == many.out) << opts;
        EXPECT_EQ(many.err, "") << opts;
    }
}

// The driver of a file is found from the masks kept in the cache folder; a library that
// changed since is bound again, and one that does not bind is tried no more.
TEST_F(Cli, DriverMasksAreKeptUntilALibraryChanges) {
    setenv("XDG_CACHE_HOME", (dir / "xdg").c_str(), 1);
    std::string t = Table("people.tab", kPeople);
    const std::string args = "dump " + t + " --drivers " + kTestDrivers + " --limit 1 --fields 1";
    for (int round = 0; round < 2; ++round) {
        Result r = Run(args);
        EXPECT_EQ(r.rc, 0) << round << r.err;
        EXPECT_EQ(r.out, "NAME\nM\xC3\xBCller\n") << round;
    }
    std::string masks = ReadFile(dir / "xdg/datapop/drivers.masks");
    EXPECT_NE(masks.find(kTestDrivers + "/TOFFSET.DBD\t"), std::string::npos) << masks;
    EXPECT_NE(masks.find("\t*.TAB\n"), std::string::npos) << masks;
    for (const char *d : {"TOFFSET.DBD", "TRECNO.DBD"}) // neither is a driver any more
        fs::copy_file(fs::path(DATAPOP_TESTDRIVER_DIR) / "TNOSVC.DBD", fs::path(kTestDrivers) / d,
                      fs::copy_options::overwrite_existing);
    Result r = Run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no driver in"), std::string::npos) << r.err;
    unsetenv("XDG_CACHE_HOME");
}

// An index file that cannot be saved anywhere is shown on stderr, also when the driver was
// picked by the file's name; the read itself succeeds.
TEST_F(Cli, FailedIndexSaveIsShownAndTheReadSucceeds) {
    std::string t = Table("people.tab", kPeople);
    Table("cache", "a file where the cache would be"); // the index's folder cannot be made
    for (const char *pick : {"", " --driver TOFFSET"}) {
        Result r = Run("dump " + t + " --drivers " + kTestDrivers + pick + " --limit 1");
        EXPECT_EQ(r.rc, 0) << pick;
        EXPECT_EQ(r.out, "NAME,CITY,NOTE\nM\xC3\xBCller,K\xC3\xB6ln,\"says \"\"hi\"\", then\"\n")
            << pick;
        EXPECT_NE(r.err.find((dir / "cache/datapop/").string()), std::string::npos)
            << pick << r.err;
        EXPECT_NE(r.err.find("-people.tab.NBX"), std::string::npos) << pick << r.err;
    }
}

// Another user reads a table in a folder only its owner may write: the index goes to that
// user's cache folder, and the next reading takes it from there instead of scanning again.
TEST_F(Cli, ReadOnlyDataFolderKeepsTheIndexInTheReadersCache) {
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as a second user (setpriv) needs root";
    fs::permissions(dir, fs::perms(0755));
    std::string t = Table("people.tab", kPeople);
    timespec past[2] = {{1700000000, 0}, {1700000000, 0}}; // not stamped during the scan
    ASSERT_EQ(utimensat(AT_FDCWD, t.c_str(), past, 0), 0);
    // The program and its language modules copied out of the build tree, which the second user
    // may not be able to enter.
    for (const char *file : {"datapop", "US.DLL", "GERMAN.DLL"})
        fs::copy_file(fs::path(DATAPOP_DIST_DIR) / file, dir / file);
    fs::path cache = dir / "cache-of-nobody";
    fs::create_directory(cache);
    ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
    const std::string cmd =
        "setpriv --reuid=65534 --regid=65534 --clear-groups env XDG_CACHE_HOME=" + cache.string() +
        " " + (dir / "datapop").string() + " dump " + t + " --drivers " + kTestDrivers +
        " --fields 2 >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    fs::path index;
    fs::file_time_type written;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir / "err");
        EXPECT_EQ(ReadFile(dir / "out"), "CITY\nK\xC3\xB6ln\nLeeds\nA\n");
        EXPECT_EQ(ReadFile(dir / "err"), "");
        EXPECT_FALSE(fs::exists(t + ".NBX"));
        std::vector<fs::path> cached;
        for (const auto &e : fs::directory_iterator(cache / "datapop"))
            // The drivers' masks and the mark of the last pruning, kept beside.
            if (e.path().filename() != "drivers.masks" && e.path().filename() != "pruned")
                cached.push_back(e.path());
        ASSERT_EQ(cached.size(), 1u);
        if (round == 0) {
            index = cached[0];
            written = fs::last_write_time(index);
            struct stat st {};
            stat(index.c_str(), &st);
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_mode & 0777, 0600u); // private under umask 022
            stat((cache / "datapop").c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(cached[0], index);
            EXPECT_EQ(fs::last_write_time(index), written) << "read, not written again";
        }
    }
    EXPECT_NE(index.filename().string().find("people.tab.NBX"), std::string::npos);
}

TEST_F(Cli, DriversAndInfo) {
    Result r = Run("drivers --drivers " + kTestDrivers);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "TOFFSET.DBD    *.TAB  Test lines\nTRECNO.DBD     *.TAB  Test lines\n");
    EXPECT_NE(r.err.find("TNOSVC.DBD: not a driver"), std::string::npos) << r.err;

    // Without --drivers: datapop's own folder, the start-up directory.
    r = Run("drivers");
    EXPECT_NE(r.out.find("DBFDRV.DBD     *.DBF  dBase III plus\n"), std::string::npos) << r.out;

    std::string t = Table("people.tab", kPeople);
    r = Run("info " + t + " --drivers " + kTestDrivers);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "file:    " + t +
                         "\ndriver:  TOFFSET.DBD (Test lines)\nrecords: 3\nfields:  3\n"
                         "encoding: CP850 (guessed from the text)\n"
                         "    1  NAME\n    2  CITY\n    3  NOTE\n");
    r = Run("--drivers " + kTestDrivers + " info " + t + " --driver trecno");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("driver:  TRECNO.DBD"), std::string::npos) << r.out;
}

// A FIFO as the settings or the macro file holds nothing up: the settings are noted as not
// read and the command runs on the defaults; the macro file is refused.
TEST_F(Cli, FifoSettingsAndMacroFileAreRefusedAtOnce) {
    std::string t = Table("people.tab", kPeople);
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.mcr").c_str(), 0600), 0);
    setenv("DATAPOP_WININI", (dir / "fifo.ini").c_str(), 1);
    Result r = Run("dump " + t + " --drivers " + kTestDrivers + " --limit 1 --fields 1");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "NAME\nM\xC3\xBCller\n");
    EXPECT_NE(r.err.find("settings file " + (dir / "fifo.ini").string()), std::string::npos)
        << r.err;
    r = Run("macros --macro-file " + (dir / "fifo.mcr").string());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("fifo.mcr"), std::string::npos) << r.err;
}

TEST_F(Cli, ErrorsAndUsage) {
    std::string t = Table("people.tab", kPeople);
    std::string refused = Table("refused.tab", "\nno names\n");
    std::string other = Table("people.xyz", kPeople);
    const std::string d = " --drivers " + kTestDrivers;
    struct Case {
        std::string args;
        int rc;
        std::string err; // a part of stderr
    } cases[] = {
        {"dump " + (dir / "none.tab").string() + d, 1,
         "Can't find the database <" + (dir / "none.tab").string() + "> !"},
        {"dump " + refused + d, 1, "Can't open or create the file <" + refused + "> !"},
        {"dump " + other + d, 1, "no driver in"},
        {"dump " + t + d + " --driver TNOSVC", 1, "cannot load the driver"},
        {"dump " + t + d + " --driver NOPE", 1,
         "Can't find the driver <" + kTestDrivers + "/NOPE.DBD> !"},
        {"dump " + t + d + " --fields NAME,AGE", 1, "no field 'AGE'"},
        {"dump " + t + d + " --format xml", 2, "unknown format 'xml'"},
        {"dump " + t + d + " --limit ten", 2, "--limit needs a number"},
        {"dump " + t + d + " --color", 2, "unknown option --color"},
        {"dump" + d, 2, "usage: datapop dump FILE"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"serach " + t + d, 2, "unknown command 'serach'\ndid you mean search?\n"},
        {"dupm " + t + d, 2, "did you mean dump?"},
        {"dump " + dir.string() + d, 1, "<" + dir.string() + "> is a folder, not a database !"},
        // A text file named .dbf: the dBase driver's reason under its heading.
        {"dump " + Table("bad.dbf", "Name,City\nMeier,Bonn\n") + " --drivers " DATAPOP_DIST_DIR, 1,
         "The driver says:\nnot a dBase file (unknown version byte 0x4E)"},
        {"", 2, "usage: datapop"},
    };
    for (const Case &c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    Result help = Run("--help");
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("dump FILE"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "win.ini")); // the command-line tool never writes the profile
}

// A value's control characters reach a terminal as visible escapes (an OSC sequence could set
// the window title, ESC [ 2 J clear the screen); a pipe gets the bytes unchanged.
TEST_F(Cli, ControlCharactersReachATerminalEscaped) {
    std::string t = Table("evil.tab", "NAME\tCITY\n"
                                      "Ann\x1b]0;pwned\x07\tA\rB\n"
                                      "Bob\xc2\x9b"
                                      "2J\tC\n");
    const std::string d = " --drivers " + kTestDrivers;
    // Through a pseudo-terminal, as a user at a terminal sees it.
    auto onTerminal = [&](const std::string &args) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::string cmd = kDatapop + args + " 2>/dev/null";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break; // EIO once the child has gone
            out.append(buf, size_t(n));
        }
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        return out;
    };
    std::string search = onTerminal(" search " + t + d + " A");
    EXPECT_NE(search.find("\\e]0;"), std::string::npos) << search;
    std::string dump = onTerminal(" dump " + t + d + " --format tsv");
    EXPECT_NE(dump.find("Bob\\u009b2J"), std::string::npos) << dump;
    EXPECT_NE(dump.find("A\\rB"), std::string::npos) << dump;
    for (const std::string &seen : {search, dump}) {
        EXPECT_EQ(seen.find('\x1b'), std::string::npos);
        EXPECT_EQ(seen.find('\x07'), std::string::npos);
        EXPECT_EQ(seen.find("\xc2\x9b"), std::string::npos);
    }
    Result piped = Run("dump " + t + d + " --format csv");
    EXPECT_EQ(piped.out, "NAME,CITY\nAnn\x1b]0;pwned\x07,\"A\rB\"\nBob\xc2\x9b"
                         "2J,C\n");
}

// A file cut short while a search reads it: the hits printed are neither file's, so the command
// says so and fails. The search is held mid-file by a full pipe (its hits are not read) while
// the file is truncated.
TEST_F(Cli, AFileCutShortWhileItIsSearchedIsSaid) {
    std::string text = "NAME,CITY\n";
    for (int i = 0; i < 200000; ++i)
        text += "Ann" + std::to_string(i) + ",Bonn\n";
    std::string file = Table("people.txt", text);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(kDatapop.c_str(), "datapop", "search", file.c_str(), "--drivers", DATAPOP_DIST_DIR,
              "--driver", "DELI", "ANN", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The pipe fills (64 KB) long before 200,000 hits are printed: the search then waits.
    for (int waited = 0, queued = 0; queued < 65536 && waited < 60000; waited += 10) {
        ioctl(out[0], FIONREAD, &queued);
        usleep(10000);
    }
    ASSERT_EQ(truncate(file.c_str(), off_t(text.size() / 2)), 0);
    char buf[65536];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(dir / "err").find("changed while it was read"), std::string::npos)
        << ReadFile(dir / "err");
}

// A file a driver cannot address says so with its size, not that it cannot be opened.
TEST_F(Cli, AFileBeyondTheFormatsReachIsTooLarge) {
    std::string file = (dir / "huge.csv").string();
    Table("huge.csv", "NAME\nAnn\n");
    ASSERT_EQ(truncate(file.c_str(), off_t(4500) * 1000 * 1000), 0); // sparse: no disk taken
    Result r = Run("info " + file + " --drivers " + DATAPOP_DIST_DIR);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is too large for this format"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4.2 GB, at most 4 GB"), std::string::npos) << r.err;
}

// What datapop keeps of a first run (the driver masks, index files) tells others which files the
// user opened: with the common umask 022 the cache folder and everything in it is the user's
// alone, and an older 0755 folder is tightened.
TEST_F(Cli, TheCacheIsClosedToOthers) {
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    fs::create_directories(dir / "cache/datapop");
    chmod((dir / "cache/datapop").c_str(), 0755);
    fs::copy_file(fs::path(DATAPOP_BINARY_DIR) / "samples/ADRESSEN.TXT", dir / "ADRESSEN.TXT");
    mode_t old = umask(022);
    Result r = Run("info " + (dir / "ADRESSEN.TXT").string() + " --drivers " + DATAPOP_DIST_DIR);
    umask(old);
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(r.rc, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "cache/datapop").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto &e : fs::recursive_directory_iterator(dir / "cache/datapop")) {
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
    }
}

TEST_F(Cli, MessagesFollowTheLanguageSetting) {
    std::ofstream(dir / "win.ini") << "[DATAPOP]\nLANGUAGE=GERMAN.DLL\n";
    Result r = Run("dump " + (dir / "none.tab").string() + " --drivers " + kTestDrivers);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "datapop: Die Datenbank <" + (dir / "none.tab").string() +
                         "> wurde nicht gefunden !\n");
    std::ofstream(dir / "win.ini") << "[DATAPOP]\nLANGUAGE=*\n";
    r = Run("dump " + (dir / "none.tab").string() + " --drivers " + kTestDrivers);
    EXPECT_EQ(r.err, "datapop: Can't find the database <" + (dir / "none.tab").string() + "> !\n");
    EXPECT_EQ(ReadFile(dir / "win.ini"), "[DATAPOP]\nLANGUAGE=*\n");
}

} // namespace

// Tables other programs wrote, each in its own encoding (tests/data/encoding/README.md): the
// dump gives the text the independent reader saw, and info says where the encoding came from.
TEST_F(Cli, SamplesFromOtherProgramsDumpAsTheirWritersWroteThem) {
    const fs::path data = fs::path(DATAPOP_SOURCE_DIR) / "tests/data";
    struct Case {
        const char *file, *expect, *encoding;
        bool namesAreRecord0; // the comma driver's first line is record 0 as well
    } cases[] = {
        {"encoding/cp437.dbf", "cp437.expect", "CP437 (language driver 0x01)", false},
        {"encoding/cp850.dbf", "cp850.expect", "CP850 (language driver 0x02)", false},
        {"encoding/cp1252.dbf", "cp1252.expect", "CP1252 (language driver 0x57)", false},
        {"encoding/gdal.dbf", "gdal.expect", "UTF-8 (.cpg file)", false},
        {"encoding/libreoffice.txt", "libreoffice.expect", "UTF-8 (the data is UTF-8)", true},
        {"encoding/bom.txt", "bom.expect", "UTF-8 (byte-order mark)", true},
        {"encoding/px1252.db", "px1252.expect", "CP1252 (header code page)", false},
        // pxlib's stamp on CP437 bytes ("M\x81ller"): the bytes win.
        {"paradox/PEOPLE7.DB", nullptr,
         "CP437 (file says code page 1252, its bytes disagree; guessed from the text)", false},
        // Files that do not say (tests/data/guess/README.md): the page their text reads best in.
        {"guess/cp1252.csv", "cp1252.csv.expect", "CP1252 (guessed from the text)", false},
        {"guess/cp850.csv", "cp850.csv.expect", "CP850 (guessed from the text)", false},
        {"guess/cp1251.csv", "cp1251.csv.expect", "CP1251 (guessed from the text)", false},
        {"guess/koi8r.csv", "koi8r.csv.expect", "KOI8-R (guessed from the text)", false},
        {"guess/cp866.csv", "cp866.csv.expect", "CP866 (guessed from the text)", false},
        // CP1253 and ISO-8859-7 differ in none of these letters: the tie goes to CP1253.
        {"guess/iso8859_7.csv", "iso8859_7.csv.expect", "CP1253 (guessed from the text)", false},
        {"guess/cp1252.dbf", "cp1252.dbf.expect", "CP1252 (guessed from the text)", false},
        {"guess/cp850.dbf", "cp850.dbf.expect", "CP850 (guessed from the text)", false},
        {"guess/cp1251.dbf", "cp1251.dbf.expect", "CP1251 (guessed from the text)", false},
        {"guess/cp866.dbf", "cp866.dbf.expect", "CP866 (guessed from the text)", false},
        {"guess/cp1253.dbf", "cp1253.dbf.expect", "CP1253 (guessed from the text)", false},
        // Values past 250 bytes, whole (tests/data/long/README.md).
        {"long/greek.csv", "greek.csv.expect", "UTF-8 (the data is UTF-8)", false},
        {"long/greek.dbf", "greek.dbf.expect", "CP1253 (guessed from the text)", false},
        // Missing dates stored as zeros and as blanks (tests/data/dates/README.md).
        {"dates/pyshp.dbf", "pyshp.dbf.expect", "CP437 (DOS default)", false},
        {"dates/pydbf.dbf", "pydbf.dbf.expect", "CP437 (language driver 0x01)", false},
    };
    for (const Case &c : cases) {
        fs::path src = data / c.file;
        fs::path copy = dir / src.filename(); // the comma driver writes its index beside it
        fs::copy_file(src, copy, fs::copy_options::overwrite_existing);
        fs::path cpg = fs::path(src).replace_extension(".cpg");
        if (fs::exists(cpg))
            fs::copy_file(cpg, dir / cpg.filename(), fs::copy_options::overwrite_existing);
        Result r = Run("info " + copy.string());
        EXPECT_EQ(r.rc, 0) << c.file << r.err;
        EXPECT_NE(r.out.find("\nencoding: " + std::string(c.encoding) + "\n"), std::string::npos)
            << c.file << "\n"
            << r.out;
        if (!c.expect)
            continue;
        std::string expect = ReadFile(src.parent_path() / c.expect);
        if (c.namesAreRecord0)
            expect = expect.substr(0, expect.find('\n') + 1) + expect;
        r = Run("dump " + copy.string() + " --format tsv");
        EXPECT_EQ(r.rc, 0) << c.file << r.err;
        EXPECT_EQ(r.out, expect) << c.file;
    }
    Result r = Run("dump " + (dir / "PEOPLE7.DB").string() + " --format tsv --fields Name");
    EXPECT_NE(r.out.find("\nMüller\n"), std::string::npos) << r.out;
}

// A value past what the first read takes comes out whole: in a dump on several threads (the
// comma driver reads ranges), and as a search hit.
TEST_F(Cli, LongValuesAreDumpedAndPrintedWhole) {
    std::string text = "\"NAME\",\"NOTE\"\r\n";
    const std::string longNote = std::string(3000, 'x') + "END";
    for (int i = 1; i < 1500; ++i)
        text += "\"n" + std::to_string(i) + "\",\"" + (i == 700 ? longNote : "short") + "\"\r\n";
    std::string t = Table("long.txt", text);
    Result r = Run("dump " + t + " --format tsv --fields NOTE");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\nshort\n" + longNote + "\nshort\n"), std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1501);
    r = Run("search " + t + " --field NOTE xxx");
    EXPECT_EQ(r.out, "700\t" + std::string(3000, 'X') + "END\n"); // as compared: in capitals
}

// Names dBase's 10 characters made alike (tests/data/names/README.md) get suffixes: JSON keeps
// every field (dbfread's read of them is in cut.dbf.expect), and the header and info name each.
TEST_F(Cli, FieldsOfOneNameGetSuffixes) {
    const std::string t = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/names/cut.dbf";
    Result r = Run("dump " + t + " --format json");
    EXPECT_EQ(r.out, "[\n  {\"STATION_NA\": \"Ulm\", \"STATION_NA_2\": \"Ulm Hbf\", "
                     "\"STATION_NA_3\": \"Ulm Ost\", \"ID\": \"1\"},\n  {\"STATION_NA\": "
                     "\"Bonn\", \"STATION_NA_2\": \"Bonn Hbf\", \"STATION_NA_3\": \"Beuel\", "
                     "\"ID\": \"2\"}\n]\n");
    r = Run("dump " + t + " --fields station_na_2,ID");
    EXPECT_EQ(r.out, "STATION_NA_2,ID\nUlm Hbf,1\nBonn Hbf,2\n");
    r = Run("info " + t);
    EXPECT_NE(r.out.find("    1  STATION_NA\n    2  STATION_NA_2\n    3  STATION_NA_3\n"),
              std::string::npos)
        << r.out;
}

// --encoding and CODEPAGE= decide before the file; CODEPAGE= only for the configured database.
TEST_F(Cli, EncodingSettingAndOption) {
    fs::path t = dir / "cp437.dbf";
    fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/encoding/cp437.dbf", t);
    Result r = Run("dump " + t.string() + " --format tsv --fields CITY --limit 1 --encoding CP850");
    EXPECT_EQ(r.out, "CITY\nKöln\n"); // ö is 0x94 in both
    r = Run("info " + t.string() + " --encoding cp1252");
    EXPECT_NE(r.out.find("\nencoding: CP1252 (--encoding)\n"), std::string::npos) << r.out;
    r = Run("info " + t.string() + " --encoding NO-SUCH-PAGE");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("unknown encoding NO-SUCH-PAGE"), std::string::npos) << r.err;

    std::ofstream(dir / "win.ini") << "[DATAPOP]\nDATABASE=" << t.string() << "\nCODEPAGE=CP850\n";
    r = Run("info " + t.string());
    EXPECT_NE(r.out.find("\nencoding: CP850 (CODEPAGE setting)\n"), std::string::npos) << r.out;
    r = Run("info " + t.string() + " --encoding auto");
    EXPECT_NE(r.out.find("\nencoding: CP850 (CODEPAGE setting)\n"), std::string::npos) << r.out;
    fs::copy_file(t, dir / "other.dbf");
    r = Run("info " + (dir / "other.dbf").string());
    EXPECT_NE(r.out.find("\nencoding: CP437 (language driver 0x01)\n"), std::string::npos) << r.out;
}

// A DIF file as spreadsheets write it: its first row names the fields unless HEADER= or --header
// says no, and a CSV file's first line likewise; the index made under one setting is not taken
// under the other.
TEST_F(Cli, HeaderSettingDecidesTheRowOfNames) {
    std::string t = Table("sheet.dif", "TABLE\r\n0,1\r\n\"\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"Name\"\r\n"
                                       "1,0\r\n\"Amount\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"Lee\"\r\n"
                                       "0,12.5\r\nV\r\n-1,0\r\nEOD\r\n");
    const std::string opts = " --drivers " + std::string(DATAPOP_DIST_DIR) + " --format tsv";
    const std::string names = "Name\tAmount\nLee\t12.5\n";
    const std::string none = "Field 1\tField 2\nName\tAmount\nLee\t12.5\n";
    struct Case {
        const char *args, *settings;
        std::string out;
    } cases[] = {
        {"", "", names},
        {" --header no", "", none},
        {" --header auto", "", names},
        {"", "[DATAPOP]\nHEADER=no\n", none},
        {" --header yes", "[DATAPOP]\nHEADER=no\n", names},
    };
    for (const Case &c : cases) {
        std::ofstream(dir / "win.ini") << c.settings;
        Result r = Run("dump " + t + opts + c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        EXPECT_EQ(r.out, c.out) << c.args << " " << c.settings;
    }
    EXPECT_TRUE(IndexCached(t));

    // A CSV file without a names line; its index, made under one setting, is not the other's.
    std::string csv = Table("plain.csv", "Lee,12.5\nKim,3\n");
    const Case plain[] = {
        {" --header no", "", "Field 1\tField 2\nLee\t12.5\nKim\t3\n"},
        {"", "", "Lee\t12.5\nKim\t3\n"},
        {"", "[DATAPOP]\nHEADER=no\n", "Field 1\tField 2\nLee\t12.5\nKim\t3\n"},
        {" --header yes", "[DATAPOP]\nHEADER=no\n", "Lee\t12.5\nKim\t3\n"},
    };
    for (const Case &c : plain) {
        std::ofstream(dir / "win.ini") << c.settings;
        Result r = Run("dump " + csv + opts + c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        EXPECT_EQ(r.out, c.out) << c.args << " " << c.settings;
    }
    Result r = Run("dump " + t + opts + " --header maybe");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--header takes yes, no or auto"), std::string::npos) << r.err;
}

// Both text drivers read *.TXT: the comma driver, which names it first, keeps the files it
// always read, and leaves a spreadsheet's "Unicode text" (UTF-16, tabs) to the CSV driver.
// The file's first bytes choose its driver before its name does: an SQLite file named .db (as
// many programs name theirs) goes to the SQLite driver, a Paradox table of that name still to
// Paradox, a dBase table named .dat to the dBase driver, an Excel 97-2003 workbook named .dat
// to the XLS driver.
TEST_F(Cli, ContentChoosesTheDriverBeforeTheName) {
    const fs::path samples = fs::path(DATAPOP_BINARY_DIR) / "samples";
    const std::string xls = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/workbooks/gnumeric.xls";
    const std::pair<std::string, const char *> cases[][2] = {
        {{samples / "ADRESSEN.SQLITE", "contacts.db"}, {"SQLITEDRV.DBD", ""}},
        {{samples / "ADRESSEN.DB", "paradox.db"}, {"PARADOX.DBD", ""}},
        {{samples / "ADRESSEN.DBF", "dbase.dat"}, {"DBFDRV.DBD", ""}},
        {{xls, "kunden.dat"}, {"XLSDRV.DBD", ""}},
    };
    const std::string opts = " --drivers " + std::string(DATAPOP_DIST_DIR);
    for (const auto &c : cases) {
        if (!fs::exists(fs::path(DATAPOP_DIST_DIR) / c[1].first))
            continue; // XLSDRV is left out of a build without libgsf-1
        fs::copy_file(c[0].first, dir / c[0].second);
        Result r = Run("info " + (dir / c[0].second).string() + opts);
        EXPECT_EQ(r.rc, 0) << c[0].second << r.err;
        EXPECT_NE(r.out.find(std::string("driver:  ") + c[1].first), std::string::npos)
            << c[0].second << "\n"
            << r.out << r.err;
    }
}

TEST_F(Cli, TextFilesFindTheirDriver) {
    fs::path unicode = dir / "unicode.txt", comma = dir / "comma.txt";
    fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/modern/lo_unicode.txt", unicode);
    Table("comma.txt", "NAME,CITY\nMeier,Bonn\n");
    const std::string opts = " --drivers " + std::string(DATAPOP_DIST_DIR);
    Result r = Run("info " + unicode.string() + opts);
    EXPECT_NE(r.out.find("driver:  CSVDRV.DBD"), std::string::npos) << r.out << r.err;
    r = Run("dump " + unicode.string() + opts + " --format tsv --fields Name,City --limit 1");
    EXPECT_EQ(r.out, "Name\tCity\nM\xC3\xBCller\tBonn, Germany\n") << r.err;
    r = Run("info " + comma.string() + opts);
    EXPECT_NE(r.out.find("driver:  DELI.DBD"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("records: 2"), std::string::npos) << "its names line is record 0";
    r = Run("info " + unicode.string() + opts + " --driver DELI");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("UTF-16 text, read by the CSV driver"), std::string::npos) << r.err;
    // Text plainly not comma-delimited goes to the CSV driver too: UTF-16 without a mark (and
    // info says so), semicolons on every line, a quoted field over a line end.
    const fs::path modern = fs::path(DATAPOP_SOURCE_DIR) / "tests/data/modern";
    r = Run("info " + (modern / "py_utf16le.txt").string() + opts);
    EXPECT_NE(r.out.find("driver:  CSVDRV.DBD"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("UTF-16LE without a byte-order mark"), std::string::npos) << r.out;
    r = Run("info " + (modern / "UnicodeData.txt").string() + opts);
    EXPECT_NE(r.out.find("fields:  15"), std::string::npos) << r.out << r.err;
    Table("quoted.txt", "NAME,NOTE\nMeier,\"two\nlines\"\n");
    r = Run("dump " + (dir / "quoted.txt").string() + opts + " --format json");
    EXPECT_NE(r.out.find("two\\nlines"), std::string::npos) << r.out << r.err;
}

// CSV as found through the command line: values as written, fields past the names line named
// "Field n", --delimiter naming the separator (and refusing what is none).
TEST_F(Cli, CsvAsFound) {
    const std::string opts = " --drivers " + std::string(DATAPOP_DIST_DIR);
    const std::string ragged = std::string(DATAPOP_SOURCE_DIR) + "/tests/data/modern/py_ragged.csv";
    Result r = Run("dump " + ragged + opts + " --format tsv --limit 1");
    EXPECT_EQ(r.out,
              "id\tzip\tcity\tnote\tField 5\tField 6\tField 7\n1\t 08075\tBonn\ta\tx1\tx2\t\n")
        << r.err;
    Table("semi.csv", "a;b,c\nx;y,z\n");
    r = Run("dump " + (dir / "semi.csv").string() + opts + " --format tsv --delimiter semicolon");
    EXPECT_EQ(r.out, "a\tb,c\nx\ty,z\n") << r.err;
    r = Run("dump " + (dir / "semi.csv").string() + opts + " --delimiter ab");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--delimiter takes one character"), std::string::npos) << r.err;
}
