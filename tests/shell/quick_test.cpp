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
    // Runs the steps over the table (by default a comma-delimited file whose first line names
    // the fields, typed with the macro "Anschrift": VORNAME NAME, STRASSE, PLZ ORT); answers what
    // the xterm received.
    std::string Typed(const std::string &table, const std::string &steps, const char *picture,
                      const std::string &driver = "DELI", const std::string &file = "TABLE.TXT") {
        fs::path dir = tmp_.path();
        std::ofstream(dir / file, std::ios::binary) << table;
        std::ofstream(dir / "steps") << steps;
        fs::path typed = dir / "typed.txt";
        fs::path shot = fs::path(DATAPOP_BINARY_DIR) / "pictures" / picture;
        std::string command = std::string(DATAPOP_SOURCE_DIR) +
                              "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                              " --headless --wm openbox --language US.DLL --driver " +
                              driver + " --database " + (dir / file).string() + " --quick " +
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

// A field of an SDF line: the value padded to the column's width (the driver keeps the blanks).
std::string Padded(const std::string &value, size_t width) {
    return value + std::string(width > value.size() ? width - value.size() : 0, ' ');
}

// A million records: the first key starts reading and folding all of them, and every key after
// it cancels the search in flight. Enter types the best hit of all the words; a search of an
// earlier text (one of "q" ... "quentin") would find Quentin Quelle first. The comma driver
// serves ranges, read on every core; the SDF driver does not, and is read on one thread in
// turns with the window's own reads.
TEST_F(QuickSearch, EachKeyCancelsTheSearchBeforeIt) {
    const char *records[][5] = {{"Quelle", "Quentin", "Quellweg 1", "11111", "Quakenbrueck"},
                                {"Zacharias", "Quentin", "Xylophonweg 9", "99999", "Zwickau"}};
    const size_t widths[] = {12, 12, 18, 6, 12};
    for (bool sdf : {false, true}) {
        SCOPED_TRACE(sdf ? "SDF" : "comma-delimited");
        auto line = [&](const std::string(&v)[5]) {
            std::string l;
            for (size_t f = 0; f < 5; ++f)
                l += sdf ? Padded(v[f], widths[f]) : (f ? "," : "") + v[f];
            return l + "\r\n";
        };
        std::string table = sdf ? line({".NAME", ".VORNAME", ".STRASSE", ".PLZ", ".ORT"})
                                : line({"NAME", "VORNAME", "STRASSE", "PLZ", "ORT"});
        table.reserve(64u << 20);
        table += line({records[0][0], records[0][1], records[0][2], records[0][3], records[0][4]});
        for (int i = 0; i < 1000000; ++i) {
            std::string n = std::to_string(i);
            table += line({"Name" + n, "Vorname" + n, "Weg " + std::to_string(i % 977),
                           std::to_string(10000 + i % 89999), "Stadt" + std::to_string(i % 1000)});
        }
        table += line({records[1][0], records[1][1], records[1][2], records[1][3], records[1][4]});
        auto typed = [&](size_t f) {
            return sdf ? Padded(records[1][f], widths[f]) : records[1][f];
        };
        EXPECT_EQ(Typed(table, "popup\ntype quentin zw\nkey Return\nlines 3\n",
                        sdf ? "popdb-quick-million-sdf.png" : "popdb-quick-million.png",
                        sdf ? "FIXDRV" : "DELI", sdf ? "TABLE.SDF" : "TABLE.TXT"),
                  typed(1) + " " + typed(0) + "\n" + typed(2) + "\n" + typed(3) + " " + typed(4) +
                      "\n");
    }
}

} // namespace
