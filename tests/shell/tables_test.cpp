// Choosing the table of a PostgreSQL database as a user does: popdb under a private Xvfb and
// openbox over an xterm running cat, keys only (scripts/run-popdb.sh --quick). Database...
// opens the file chooser, the path of a description naming the database alone is typed there,
// the list of its tables offers the second, and "meier" with Enter types from it. The server is
// started here in a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pgserver.h"
#include "testfiles.h"
#include "xdesktop.h"

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

TEST(Tables, ThePostgresTableChosenFromTheListIsTypedFromAndKeptForTheFile) {
    std::string missing =
        datapop::test::Missing({"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    datapop::test::PgServer server;
    std::string why;
    if (!server.Start(why))
        GTEST_SKIP() << why;
    // Listed firmen, kunden: the first opens by default, the second has the people.
    ASSERT_TRUE(server.Sql(
        "CREATE TABLE firmen(firma text, ort text); INSERT INTO firmen VALUES ('Meier AG', 'Bonn');"
        " CREATE TABLE kunden(nr int PRIMARY KEY, vorname text, name text, strasse text,"
        " plz text, ort text); INSERT INTO kunden VALUES (1, 'Jürgen', 'Obermeier',"
        " 'Schlossallee 7', '93047', 'Regensburg'), (2, 'Hans', 'Meier', 'Hauptstraße 12',"
        " '80331', 'München')"));
    datapop::test::TempDir tmp;
    std::string pgq = tmp / "office.pgq", steps = tmp / "steps", typed = tmp / "typed.txt";
    WriteFile(pgq, "host = " + server.Socket() +
                       "\nport = 5433\ndbname = postgres\n"
                       "user = postgres\n");
    WriteFile(steps, "popup\nkey alt+d\ndialog Open database\ntype " + pgq +
                         "\nkey Return\ndialog Table\nkey Down Return\nfocus record\n"
                         "type meier\nkey Return\nlines 3\n");
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                          " --headless --wm openbox --language US.DLL --quick " +
                          steps + " --typed " + typed;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(typed), "Hans Meier\nHauptstraße 12\n80331 München\n");
    std::string ini = ReadFile(std::string(DATAPOP_BINARY_DIR) + "/demo/win.ini");
    EXPECT_NE(ini.find("[TABLES]\n" + pgq + "=kunden\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DRIVER=" DATAPOP_BINARY_DIR "/demo/PGDRV.DBD"), std::string::npos) << ini;
}

} // namespace
