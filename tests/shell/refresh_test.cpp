// A database another program keeps writing, as a user has it: popdb under a private Xvfb over an
// xterm running cat, driven by keys alone (scripts/run-popdb.sh --quick). A row the other
// program adds while the record window is put away is found at the next popup: an SQLite
// table and a vCard file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The source as the program finds it, and what adds the new record while the window is away.
struct Source {
    const char *name;
    std::function<fs::path(const fs::path &dir)> make;  // the database file
    std::function<std::string(const fs::path &db)> add; // a shell command
};

class Refresh : public ::testing::TestWithParam<Source> {};

TEST_P(Refresh, ARecordAddedBetweenPopupsIsFoundAtTheNextOne) {
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox", "sqlite3"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    datapop::test::TempDir tmp;
    fs::path dir = tmp.path(), typed = dir / "typed.txt";
    fs::path db = GetParam().make(dir);
    // The first popup opens nothing new; the record comes while the window is put away.
    std::ofstream(dir / "steps") << "popup\nkey Escape\nrun " << GetParam().add(db) << "\n"
                                 << "popup\ntype zwanziger\nkey Return\nlines 3\n";
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                          " --headless --wm openbox --language US.DLL --database " +
                          db.string() + " --quick " + (dir / "steps").string() + " --typed " +
                          typed.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(datapop::test::ReadFile(typed), "Zora Zwanziger\nZielweg 9\n99998 Zeitz\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Refresh,
    ::testing::Values(
        Source{"sqlite",
               [](const fs::path &dir) {
                   fs::path db = dir / "ADRESSEN.SQLITE";
                   fs::copy_file(fs::path(DATAPOP_BINARY_DIR) / "samples" / "ADRESSEN.SQLITE", db);
                   return db;
               },
               [](const fs::path &db) {
                   return "sqlite3 " + db.string() +
                          " \"INSERT INTO adressen(NAME, VORNAME, STRASSE, PLZ, ORT) VALUES("
                          "'Zwanziger', 'Zora', 'Zielweg 9', '99998', 'Zeitz')\"";
               }},
        // A card a phone's sync appends to the file while popdb runs.
        Source{"vcf",
               [](const fs::path &dir) {
                   fs::path db = dir / "kontakte.vcf";
                   std::ofstream(db) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\n"
                                        "N:Meier;Hans;;;\r\nADR:;;Hauptstraße 12;München;;80331;"
                                        "\r\nEND:VCARD\r\n";
                   return db;
               },
               [](const fs::path &db) {
                   return "printf 'BEGIN:VCARD\\r\\nVERSION:3.0\\r\\nN:Zwanziger;Zora;;;\\r\\n"
                          "ADR:;;Zielweg 9;Zeitz;;99998;\\r\\nEND:VCARD\\r\\n' >>" +
                          db.string();
               }}),
    [](const ::testing::TestParamInfo<Source> &info) { return std::string(info.param.name); });

} // namespace
