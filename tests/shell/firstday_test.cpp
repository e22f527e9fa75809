// A new user's first day with popdb under a private Xvfb and openbox, keys only (xdotool), as
// typed into a real xterm running cat: a fresh settings file without a language on an English
// locale, a new CSV file and no macro file. The first pop-up offers the starter macros and OK
// types the address block; the macro editor writes NAME, Tab, CITY with its Tab button and asks
// about NAMEE; a theme's dark palette (-style Adwaita-Dark, passed on to Qt) gives a dark record
// window and editor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testfiles.h"
#include "xdesktop.h"

namespace fs = std::filesystem;

namespace {

using namespace datapop::test;

// A picture of window id as its pixels: the share of light ones (all channels above 200) and
// the luminance of the colour most of the window has (its face).
struct Looks {
    double lightShare = 1;
    int faceLuminance = 255;
};
Looks LooksOf(const std::string &id) {
    std::string ppm = Output("import -window " + id + " -depth 8 ppm:- 2>/dev/null");
    Looks looks;
    unsigned width = 0, height = 0, maxval = 0;
    int used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %u %u %u%n", &width, &height, &maxval, &used) != 3)
        return looks;
    size_t start = size_t(used) + 1, pixels = size_t(width) * height;
    if (ppm.size() < start + 3 * pixels || pixels == 0)
        return looks;
    std::vector<unsigned> count(1 << 12);
    size_t light = 0;
    for (size_t i = 0; i < pixels; ++i) {
        auto *p = reinterpret_cast<const unsigned char *>(ppm.data() + start + 3 * i);
        light += p[0] > 200 && p[1] > 200 && p[2] > 200;
        ++count[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4];
    }
    size_t face = 0;
    for (size_t c = 0; c < count.size(); ++c)
        if (count[c] > count[face])
            face = c;
    looks.lightShare = double(light) / double(pixels);
    looks.faceLuminance = int((299 * ((face >> 8) * 16 + 8) + 587 * (((face >> 4) & 15) * 16 + 8) +
                               114 * ((face & 15) * 16 + 8)) /
                              1000);
    return looks;
}

// The screen, kept where the test's pictures go, for a failure's message.
std::string Shot() {
    std::string path = std::string(DATAPOP_BINARY_DIR) + "/pictures/firstday-failure.png";
    fs::create_directories(fs::path(path).parent_path());
    std::system(("import -window root " + path + " 2>/dev/null").c_str());
    return "the screen: " + path;
}

TEST(FirstDay, StarterMacrosTheEditorsTabAndADarkThemeInEnglish) {
    if (std::string missing =
            Missing({"Xvfb", "openbox", "xterm", "xdotool", "import", "xclip", "sqlite3"});
        !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    TempDir tmp;
    const fs::path root = tmp.path(), start = root / "start";
    StartFolder(start);
    // A new CSV as a user exports it, and settings without a language: the locale decides.
    const fs::path csv = root / "contacts.csv";
    std::ofstream(csv) << "NAME,STREET,ZIP,CITY,EMAIL\r\n"
                       << "John Smith,12 High Street,CB2 1TN,Cambridge,john@example.org\r\n"
                       << "Mary Jones,3 Mill Lane,OX1 2JD,Oxford,mary@example.org\r\n";
    const fs::path ini = root / "win.ini";
    std::ofstream(ini) << "[DATAPOP]\nHOTKEYSETUP=1\nDATABASE=" << csv.string()
                       << "\nDRIVER=CSVDRV.DBD\n";
    const fs::path typed = root / "typed.txt";
    std::ofstream{typed};

    PrivateSession(root);
    Programs programs;
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "en_US.UTF-8", 1);

    ASSERT_TRUE(programs.StartDesktop());
    const std::string target = programs.StartTerminal("target", typed.string());
    ASSERT_FALSE(target.empty());

    // A dark theme's palette where its style is installed; Qt takes -style from popdb.
    const bool dark = std::system("dpkg-query -W adwaita-qt6 >/dev/null 2>&1") == 0;
    std::vector<std::string> popdb = {std::string(DATAPOP_DIST_DIR) + "/popdb", "--directory",
                                      start.string(), "--settings", ini.string()};
    if (dark)
        popdb.insert(popdb.end(), {"-style", "Adwaita-Dark"});
    pid_t program = programs.Start(popdb);
    ASSERT_TRUE(program);
    const std::string record = WindowOf(program, "DATAPOP");
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(HotkeyTaken());
    // The locale chose the English module and wrote it back.
    EXPECT_NE(ReadFile(ini).find("LANGUAGE=US.DLL"), std::string::npos) << ReadFile(ini);

    auto popup = [&] {
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == target; }));
        Key("shift+Insert");
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() != target; }));
    };
    auto received = [&](const std::string &text) {
        return WaitUntil([&] { return ReadFile(typed) == text; });
    };

    // No macro fits the new file: the offer comes up over the record window; Enter keeps.
    popup();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() != record && ActiveWindow() != target; }));
    if (dark) {
        Looks offer = LooksOf(ActiveWindow());
        EXPECT_LT(offer.faceLuminance, 100);
    }
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(start / "DATAPOP.MCR"); }));
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    if (dark) {
        Looks looks = LooksOf(record);
        EXPECT_LT(looks.faceLuminance, 100) << "the record window's face is dark";
        EXPECT_LT(looks.lightShare, 0.05) << "no light grounds: only text is light";
    }
    // The quick search has the keyboard: the words typed, Enter is OK on the best hit.
    Type("john");
    Key("Return");
    ASSERT_TRUE(received("John Smith\n12 High Street\nCB2 1TN Cambridge\n")) << ReadFile(typed);

    // The macro editor: NAME, its Tab button, CITY; then NAMEE on a line of its own, which OK
    // asks about (Escape: No, back to the text), taken out again before OK.
    popup();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Key("alt+n");
    std::string editor;
    ASSERT_TRUE(WaitUntil([&] {
        editor = ActiveWindow();
        return editor != record && editor != target && !editor.empty();
    }));
    if (dark) {
        Looks looks = LooksOf(editor);
        EXPECT_LT(looks.faceLuminance, 100) << "the editor's face is dark";
        EXPECT_LT(looks.lightShare, 0.05);
    }
    Key("alt+t");
    Type("name");
    Key("Tab space"); // the Tab button, which gives the keyboard back to the text
    Type("city");
    Key("ctrl+Return");
    Type("namee");
    Key("Tab Tab Tab Return"); // OK
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() != editor; }));
    EXPECT_NE(ActiveWindow(), record);
    Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == editor; }));
    Key("BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace Tab Tab Tab Return");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; })) << Shot();
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(start / "DATAPOP.MCR").find("NAME\tCITY") != std::string::npos; }));
    // The macro box has the keyboard, so Enter is OK with the new macro, not the editor again.
    Key("Return");
    ASSERT_TRUE(received("John Smith\n12 High Street\nCB2 1TN Cambridge\nJohn Smith\tCambridge"))
        << ReadFile(typed);

    // Copy puts the same text on the clipboard instead of typing it, and puts the window away.
    popup();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Type("john");
    Key("alt+y");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == target; })) << Shot();
    EXPECT_EQ(Output("xclip -selection clipboard -o 2>/dev/null"), "John Smith\tCambridge");
    EXPECT_EQ(ReadFile(typed),
              "John Smith\n12 High Street\nCB2 1TN Cambridge\nJohn Smith\tCambridge")
        << "nothing typed";

    // The macro last used over each application comes back over it: Address, chosen in the
    // macro box, typed into a terminal of another window class; then over the first terminal
    // the macro used there before.
    const fs::path notes = root / "notes.txt";
    std::ofstream{notes};
    const std::string other =
        programs.StartTerminal("notes", notes.string(), "60x10+520+400", "Notes");
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == other; }));
    Key("shift+Insert");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Type("john");
    Key("alt+m Home Return"); // the first macro, Address; Enter is OK
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(notes) == "John Smith\n12 High Street\nCB2 1TN Cambridge\n";
    })) << ReadFile(notes)
        << Shot();
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + target).c_str()), 0);
    popup();
    Type("john");
    Key("Return");
    ASSERT_TRUE(received("John Smith\n12 High Street\nCB2 1TN Cambridge\nJohn Smith\tCambridge"
                         "John Smith\tCambridge"))
        << ReadFile(typed);
    EXPECT_NE(ReadFile(ini).find("[APPMACROS]\nXTerm=contacts\nNotes=Address\n"), std::string::npos)
        << ReadFile(ini);

    // An SQLite file named as many programs name theirs, of two tables and a view, opened from
    // the file chooser by its path: the second table chosen from the list is the window's, in
    // its title, and kept for that file.
    const fs::path db = root / "crm.db";
    ASSERT_EQ(std::system(("sqlite3 " + db.string() +
                           " 'CREATE TABLE people(NAME, CITY); INSERT INTO people VALUES"
                           " (\"Ann Lee\", \"Leeds\"); CREATE TABLE firms(FIRM, TOWN);"
                           " INSERT INTO firms VALUES (\"Acme\", \"York\");"
                           " CREATE VIEW towns AS SELECT TOWN FROM firms'")
                              .c_str()),
              0);
    popup();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Key("alt+d");
    std::string chooser;
    ASSERT_TRUE(WaitUntil([&] {
        chooser = ActiveWindow();
        return chooser != record && chooser != target && !chooser.empty();
    })) << Shot();
    Type(db.string());
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] {
        std::string now = ActiveWindow();
        return now != chooser && now != record && !now.empty() &&
               Output("xdotool getwindowname " + now) == "Table";
    })) << Shot();
    Key("Down Return"); // people, firms, towns: firms
    // No macro fits its fields either: the offer (Escape: No) before the record window.
    ASSERT_TRUE(WaitUntil([&] {
        std::string now = ActiveWindow();
        return now != record && Output("xdotool getwindowname " + now) == "DATAPOP";
    })) << Shot();
    Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; })) << Shot();
    EXPECT_TRUE(WaitUntil([&] {
        return Output("xdotool getwindowname " + record) == "DATAPOP - firms";
    })) << Output("xdotool getwindowname " + record);
    EXPECT_NE(ReadFile(ini).find(db.string() + "=firms"), std::string::npos) << ReadFile(ini);
    EXPECT_NE(ReadFile(ini).find("DRIVER=" + start.string() + "/SQLITEDRV.DBD"), std::string::npos)
        << ReadFile(ini);
}

} // namespace
