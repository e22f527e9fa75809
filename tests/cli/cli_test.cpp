// datapop as scripts use it: output formats, driver choice, messages and exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        kTestDrivers = (dir / "drivers").string();
        fs::create_directory(kTestDrivers);
        for (const char *d : {"TOFFSET.DBD", "TRECNO.DBD", "TNOSVC.DBD"})
            fs::copy_file(fs::path(DATAPOP_TESTDRIVER_DIR) / d, fs::path(kTestDrivers) / d);
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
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
    EXPECT_TRUE(
        fs::exists(dir / "people.NBX")); // the database layer's index file, as the program makes it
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
                         "    1  NAME\n    2  CITY\n    3  NOTE\n");
    r = Run("--drivers " + kTestDrivers + " info " + t + " --driver trecno");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("driver:  TRECNO.DBD"), std::string::npos) << r.out;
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
