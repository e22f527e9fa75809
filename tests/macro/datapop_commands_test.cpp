// datapop search, expand and macros over the line test driver: output lines, UTF-8 at the
// edges, exit codes.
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

// Runs the built datapop program through the shell and compares its exit code and output with the
// expected bytes. For each test the fixture writes a people file in CP437 and a macro file with
// two macros into a scratch folder; Run sends both output streams there and reads them back. The
// tests expect 0 for a result, 1 where nothing is found or a named field, record, macro or file
// does not exist, and 2 for missing, malformed or conflicting arguments.
struct Result {
    int rc;
    std::string out, err;
};

class Commands : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        setenv("DATAPOP_WININI", (dir_ / "win.ini").c_str(), 1);
        // CP437: 0x81 is u umlaut, 0x94 o umlaut.
        std::ofstream(dir_ / "people.txt", std::ios::binary) << "NAME;CITY\n"
                                                                "Meier;Bonn\n"
                                                                "Obermeier;K\x94ln\n"
                                                                "M\x81ller;!\n"
                                                                "Meierhof;Ulm\n";
        // Current macro 1; texts with CR LF.
        std::string mcr("\x01\x00", 2);
        // Appends one macro: the name padded with zeros to 16 bytes, the text's length plus 1 in
        // one byte, a zero, the text and two zeros. "NAME\r\nCITY" has 10 characters and gets 11;
        // a text over 254 would not fit that byte.
        auto record = [&](const std::string &name, const std::string &text) {
            std::string n = name;
            n.resize(16, '\0');
            mcr += n + char(text.size() + 1) + '\0' + text + std::string(2, '\0');
        };
        record("Card", "NAME\r\nCITY");
        record("Line", "NAME \", \" CITY");
        std::ofstream(dir_ / "DATAPOP.MCR", std::ios::binary) << mcr;
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
    Result Run(const std::string &args) {
        // The shell splits this line, so arguments with blanks, "*", "#" or quotes need single
        // quotes from the caller.
        std::string cmd = std::string(DATAPOP_DIST_DIR) +
                          "/datapop --driver " DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD " + args +
                          " >" + (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
        int status = std::system(cmd.c_str());
        // A program ended by a signal gives -1, which matches no expected code.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir_ / "out"),
                ReadFile(dir_ / "err")};
    }
    std::string File(const char *name) const { return (dir_ / name).string(); }

    datapop::test::TempDir tmp_;
    fs::path dir_;
};

TEST_F(Commands, SearchPrintsRecordNumbersAndValuesAsCompared) {
    // Plain text is compared with the start of a value and "*" finds it anywhere, so "meier" gives
    // records 0 and 3 and "'*meier'" adds Obermeier. "#" finds Meier under another spelling and
    // prints it as written. Field numbers count from 1: 2 is CITY.
    struct {
        std::string args;
        int rc;
        std::string out;
    } cases[] = {
        {"meier", 0, "0\tMEIER\n3\tMEIERHOF\n"},
        {"'*meier'", 0, "0\tMEIER\n1\tOBERMEIER\n3\tMEIERHOF\n"},
        {"'#Meyer'", 0, "0\tMeier\n"},
        {"m\xC3\xBCller", 0, "2\tM\xC3\x9CLLER\n"}, // UTF-8 in and out, in capitals
        {"--field CITY k", 0, "1\tK\xC3\x96LN\n"},
        {"--field 2 u", 0, "3\tULM\n"},
        {"xyz", 1, ""},
    };
    for (const auto &c : cases) {
        Result r = Run("search " + File("people.txt") + " " + c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    EXPECT_EQ(Run("search " + File("people.txt") + " --field ZIP a").rc, 1);
    EXPECT_EQ(Run("search " + File("people.txt")).rc, 2);
}

TEST_F(Commands, ExpandTypesTheMacroForOneRecord) {
    Result r = Run("expand " + File("people.txt") + " --record 1 --macro 'NAME \", \" CITY'");
    EXPECT_EQ(r.rc, 0) << r.err;
    // The blanks around the literal are typed besides the one inside it: one before the comma, two
    // after.
    EXPECT_EQ(r.out, "Obermeier ,  K\xC3\xB6ln");

    // The macro is stored as "Card", so its name is found without regard to case.
    r = Run("expand " + File("people.txt") + " --record 0 --macro-name card --macro-file " +
            File("DATAPOP.MCR"));
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Meier\nBonn");
    // The macro's CR LF is typed as one carriage return; --raw shows it as it is, while the call
    // above printed a line feed.
    r = Run("expand " + File("people.txt") + " --record 0 --macro-name Card --raw --macro-file " +
            File("DATAPOP.MCR"));
    EXPECT_EQ(r.out, "Meier\rBonn");

    // A value the driver does not deliver types nothing.
    r = Run("expand " + File("people.txt") + " --record 2 --macro 'CITY\"|\"NAME'");
    // Without blanks the whole macro is one word that matches CITY by its beginning, and record 2
    // has "!" there. With blanks, as below, the layout and the literal are still typed.
    EXPECT_EQ(r.out, "");
    r = Run("expand " + File("people.txt") + " --record 2 --macro 'CITY \"|\" NAME'");
    EXPECT_EQ(r.out, " | M\xC3\xBCller");

    // Control characters of a value are shown as the blanks that are typed.
    std::ofstream(dir_ / "evil.txt", std::ios::binary) << "NAME;CITY\nEvil\rtouch x\r;a\tb\n";
    // With --raw a carriage return that got through would be visible. The two blanks before "a"
    // are the value's last character and the macro's own blank.
    r = Run("expand " + File("evil.txt") + " --record 0 --raw --macro 'NAME CITY'");
    EXPECT_EQ(r.out, "Evil touch x  a b");

    // The records are 0 to 3, so 4 is the first that does not exist.
    EXPECT_EQ(Run("expand " + File("people.txt") + " --record 4 --macro NAME").rc, 1);
    EXPECT_EQ(Run("expand " + File("people.txt") + " --record 0 --macro-name Nope --macro-file " +
                  File("DATAPOP.MCR"))
                  .rc,
              1);
    EXPECT_EQ(Run("expand " + File("people.txt") + " --record 0").rc, 2);
    EXPECT_EQ(Run("expand " + File("people.txt") + " --record x --macro NAME").rc, 2);
    EXPECT_EQ(Run("expand " + File("people.txt") + " --record 0 --macro NAME --macro-name Card").rc,
              2);
}

TEST_F(Commands, MacrosListsTheFileAndMarksTheCurrent) {
    Result r = Run("macros --macro-file " + File("DATAPOP.MCR"));
    EXPECT_EQ(r.rc, 0) << r.err;
    // Line ends inside a macro are printed as escapes, which keeps each macro on one line.
    EXPECT_EQ(r.out, "  0\tCard\tNAME\\r\\nCITY\n"
                     "* 1\tLine\tNAME \", \" CITY\n");
    EXPECT_EQ(Run("macros --macro-file " + File("none.mcr")).rc, 1);
}

} // namespace
