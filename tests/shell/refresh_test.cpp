// A database another program keeps writing, as a user has it: popdb under a private Xvfb over an
// xterm running cat, driven by keys alone (scripts/run-popdb.sh --quick). A row the other
// program adds while the record window is put away is found at the next popup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Refresh, ARowAddedBetweenPopupsIsFoundAtTheNextOne) {
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox", "sqlite3"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    datapop::test::TempDir tmp;
    fs::path dir = tmp.path();
    fs::path db = dir / "ADRESSEN.SQLITE", typed = dir / "typed.txt";
    fs::copy_file(fs::path(DATAPOP_BINARY_DIR) / "samples" / "ADRESSEN.SQLITE", db);
    // The first popup opens nothing new; the row comes while the window is put away.
    std::ofstream(dir / "steps")
        << "popup\nkey Escape\n"
        << "run sqlite3 " << db.string()
        << " \"INSERT INTO adressen(NAME, VORNAME, STRASSE, PLZ, ORT) VALUES('Zwanziger',"
           " 'Zora', 'Zielweg 9', '99998', 'Zeitz')\"\n"
        << "popup\ntype zwanziger\nkey Return\nlines 3\n";
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                          " --headless --wm openbox --language US.DLL --database " +
                          db.string() + " --quick " + (dir / "steps").string() + " --typed " +
                          typed.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(datapop::test::ReadFile(typed), "Zora Zwanziger\nZielweg 9\n99998 Zeitz\n");
}

} // namespace
