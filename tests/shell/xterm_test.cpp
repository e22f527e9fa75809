// popdb itself under a private Xvfb, with openbox and without a window manager: xdotool
// presses the hotkey over a real xterm running cat and drives the record window by keys alone,
// as a typist would (scripts/run-popdb.sh); the records chosen have to arrive in the xterm, and
// the record window's picture after the first search is kept in build/pictures/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Session {
    const char *language;
    const char *wm;            // "" for none
    const char *database = ""; // a sample other than the dBase table, in build/samples
    const char *tray = "";     // a tray for the icon: a click calls the window up, its menu
                               // writes and removes the autostart entry
};

// "sqlite" for ADRESSEN.SQLITE, "" for the dBase table.
std::string Kind(const Session &s) {
    std::string kind = s.database;
    kind = kind.substr(kind.find('.') + 1);
    for (char &c : kind)
        c = char(tolower(c));
    return *s.database ? kind : "";
}

class Xterm : public ::testing::TestWithParam<Session> {};

TEST_P(Xterm, TheKeyboardAloneTypesTheChosenRecordsIntoXterm) {
    std::string wm = GetParam().wm;
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import", "xprop"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (!wm.empty() && !Have(wm.c_str()))
        GTEST_SKIP() << wm << " is not installed";
    std::string language = GetParam().language;
    std::string stem = language.substr(0, language.find('.'));
    for (char &c : stem)
        c = char(tolower(c));
    fs::path typed =
        fs::temp_directory_path() / ("popdb-xterm-" + std::to_string(getpid()) + ".txt");
    std::string database = GetParam().database;
    fs::path picture = fs::path(DATAPOP_BINARY_DIR) / "pictures" /
                       ("popdb-record-" + stem + (wm.empty() ? "" : "-" + wm) +
                        (*GetParam().database ? "-" + Kind(GetParam()) : "") + ".png");
    fs::remove(picture);
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR " --headless --language " +
                          language + " --picture " + picture.string() + " --typed " +
                          typed.string() + (wm.empty() ? "" : " --wm " + wm);
    if (!database.empty())
        command += " --database " DATAPOP_BINARY_DIR "/samples/" + database;
    std::string tray = GetParam().tray;
    if (!tray.empty()) {
        if (!Have(tray.c_str()))
            GTEST_SKIP() << tray << " is not installed";
        command += " --tray " + tray;
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // cat in the xterm's terminal: each typed Return arrives as a line end, in UTF-8.
    // The first hit of MEIER, the second of #MEYER, then MEIERHOF typed into the hit list.
    EXPECT_EQ(ReadFile(typed), "Hans Meier\nHauptstra\u00dfe 12\n80331 M\u00fcnchen\n"
                               "K\u00e4the Maier\nAm M\u00fchlbach 21\n70173 Stuttgart\n"
                               "Gisela Meierhof\nLindenweg 3\n20095 Hamburg\n");
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_GT(fs::file_size(picture), 1000u);
    fs::remove(typed);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Xterm,
                         ::testing::Values(Session{"US.DLL", ""}, Session{"GERMAN.DLL", ""},
                                           Session{"US.DLL", "openbox"},
                                           Session{"GERMAN.DLL", "openbox"},
                                           // The same people in an SQLite file, in UTF-8.
                                           Session{"US.DLL", "openbox", "ADRESSEN.SQLITE"},
                                           // ... and as vCard cards, typed through the contact
                                           // fields (GIVEN FAMILY, STREET, ZIP CITY).
                                           Session{"US.DLL", "openbox", "ADRESSEN.VCF"},
                                           Session{"GERMAN.DLL", "openbox", "", "trayer"}),
                         [](const auto &info) {
                             std::string wm = info.param.wm;
                             return std::string(info.param.language).substr(0, 2) +
                                    (wm.empty() ? "_bare" : "_" + wm) +
                                    (*info.param.database ? "_" + Kind(info.param) : "") +
                                    (*info.param.tray ? "_tray" : "");
                         });

} // namespace
