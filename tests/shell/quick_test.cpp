// Quick search as a user has it: popdb under a private Xvfb over an xterm running cat, driven by
// keys alone (scripts/run-popdb.sh --quick); what arrives in the xterm shows which hit was
// chosen. The record window's picture at the "picture" step is kept in build/pictures/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class QuickSearch : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    void SetUp() override {
        for (const char *tool : {"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox"})
            if (!Have(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
    // Runs the steps over the table (a comma-delimited file whose first line names the fields,
    // typed with the macro "Anschrift": VORNAME NAME, STRASSE, PLZ ORT); answers what the xterm
    // received.
    std::string Typed(const std::string &table, const std::string &steps, const char *picture) {
        fs::path dir = tmp_.path();
        std::ofstream(dir / "TABLE.TXT", std::ios::binary) << table;
        std::ofstream(dir / "steps") << steps;
        fs::path typed = dir / "typed.txt";
        fs::path shot = fs::path(DATAPOP_BINARY_DIR) / "pictures" / picture;
        std::string command = std::string(DATAPOP_SOURCE_DIR) +
                              "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                              " --headless --wm openbox --language US.DLL --driver DELI"
                              " --database " +
                              (dir / "TABLE.TXT").string() + " --quick " +
                              (dir / "steps").string() + " --typed " + typed.string() +
                              " --picture " + shot.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(typed);
    }
};

const char kAddresses[] = "NAME,VORNAME,STRASSE,PLZ,ORT\r\n"
                          "Meier,Hans,Hauptstrasse 12,80331,Muenchen\r\n"
                          "Meierhof,Gisela,Lindenweg 3,20095,Hamburg\r\n"
                          "Meier,Karl,Rheinweg 5,53113,Bonn\r\n"
                          "Obermeier,Juergen,Schlossallee 7,93047,Regensburg\r\n"
                          "Schmidt,Anna,Bonner Strasse 1,50677,Koeln\r\n";

// "mei" lists the three whose field begins with it, then Obermeier: Down chooses the second.
// "meier bo" leaves one hit (Schmidt of the Bonner Strasse holds no meier): Down stays on it.
TEST_F(QuickSearch, EnterTypesTheHitChosenWithDownWhileTheWordsKeepTheFocus) {
    EXPECT_EQ(Typed(kAddresses,
                    "popup\ntype mei\nkey Down\npicture\nkey Return\nlines 3\n"
                    "popup\ntype meier bo\nkey Down Return\nlines 6\n",
                    "popdb-quick.png"),
              "Gisela Meierhof\nLindenweg 3\n20095 Hamburg\n"
              "Karl Meier\nRheinweg 5\n53113 Bonn\n");
}

// A million records: the first key starts reading and folding all of them, and every key after
// it cancels the search in flight. Enter types the best hit of all the words; a search of an
// earlier text (one of "q" ... "quentin") would find Quentin Quelle first.
TEST_F(QuickSearch, EachKeyCancelsTheSearchBeforeIt) {
    std::string table = "NAME,VORNAME,STRASSE,PLZ,ORT\r\nQuelle,Quentin,Quellweg 1,11111,"
                        "Quakenbrueck\r\n";
    table.reserve(48u << 20);
    for (int i = 0; i < 1000000; ++i)
        table += "Name" + std::to_string(i) + ",Vorname" + std::to_string(i) + ",Weg " +
                 std::to_string(i % 977) + "," + std::to_string(10000 + i % 89999) + ",Stadt" +
                 std::to_string(i % 1000) + "\r\n";
    table += "Zacharias,Quentin,Xylophonweg 9,99999,Zwickau\r\n";
    EXPECT_EQ(
        Typed(table, "popup\ntype quentin zw\nkey Return\nlines 3\n", "popdb-quick-million.png"),
        "Quentin Zacharias\nXylophonweg 9\n99999 Zwickau\n");
}

} // namespace
