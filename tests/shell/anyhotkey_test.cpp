// Any hotkey, in popdb under a private Xvfb and openbox, keys only (xdotool), over a real xterm
// running cat: the hotkey dialog, opened from the record window's system menu, records
// Ctrl+Alt+K and then Super+F9; each works at once and the one before reaches the terminal
// again; a combination another X client grabs first is refused with the reason and the hotkey
// before kept; Ctrl+Shift with a digit is the digit key on a us and a German layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testfiles.h"
#include "xdesktop.h"

namespace fs = std::filesystem;

namespace {

using namespace datapop::test;

TEST(AnyHotkey, TheDialogRecordsCtrlAltKSuperF9AndShiftedDigitsAndRefusesAHeldOne) {
    if (std::string missing =
            Missing({"Xvfb", "openbox", "xterm", "xdotool", "xprop", "xclip", "setxkbmap"});
        !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    TempDir tmp;
    const fs::path root = tmp.path(), start = root / "start";
    StartFolder(start);
    const fs::path csv = root / "contacts.csv";
    std::ofstream(csv) << "NAME,CITY\r\nJohn Smith,Cambridge\r\n";
    const fs::path ini = root / "win.ini";
    std::ofstream(ini) << "[DATAPOP]\nLANGUAGE=US.DLL\nHOTKEYSETUP=1\nDATABASE=" << csv.string()
                       << "\nDRIVER=CSVDRV.DBD\n";
    // openbox without key bindings of its own, so that Alt+Space opens the window's menu.
    const fs::path rc = root / "rc.xml";
    std::ofstream(rc) << "<?xml version=\"1.0\"?>\n<openbox_config "
                         "xmlns=\"http://openbox.org/3.4/rc\"><keyboard/></openbox_config>\n";
    const fs::path typed = root / "typed.txt", log = root / "popdb.log";
    std::ofstream{typed};

    PrivateSession(root);
    Programs programs;
    ASSERT_TRUE(programs.StartDesktop(rc.string()));
    const std::string target = programs.StartTerminal("target", typed.string());
    ASSERT_FALSE(target.empty());
    pid_t program = programs.Start({std::string(DATAPOP_DIST_DIR) + "/popdb", "--directory",
                                    start.string(), "--settings", ini.string()},
                                   log.string());
    ASSERT_TRUE(program);
    const std::string record = WindowOf(program, "DATAPOP");
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(HotkeyTaken());

    // The key reaches the terminal (its text arrives there) or pops the record window up.
    auto reachesTheTerminal = [&](const std::string &keys) {
        size_t before = ReadFile(typed).size();
        Key(keys);
        return WaitUntil([&] { return ReadFile(typed).size() > before; }) &&
               ActiveWindow() == target;
    };
    auto popsUp = [&](const std::string &keys) {
        EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == target; }));
        Key(keys);
        return WaitUntil([&] {
            std::string now = ActiveWindow();
            return now != target && !now.empty();
        });
    };
    // A window other than these, come up over them.
    auto another = [&](std::initializer_list<std::string> known) {
        std::string now;
        EXPECT_TRUE(WaitUntil([&] {
            now = ActiveWindow();
            for (const std::string &k : known)
                if (now == k)
                    return false;
            return !now.empty();
        }));
        return now;
    };
    // The hotkey dialog from the record window's system menu.
    auto openDialog = [&] {
        EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
        Key("alt+space");
        Key("h");
        return another({record, target});
    };
    auto hotkeySetting = [&] {
        std::string text = ReadFile(ini);
        size_t at = text.find("\nHOTKEY=");
        return at == std::string::npos ? "" : text.substr(at + 8, text.find('\n', at + 8) - at - 8);
    };

    // The first popup offers the starter macros for the new file; Enter keeps them.
    ASSERT_TRUE(popsUp("shift+Insert"));
    if (ActiveWindow() != record) {
        Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    }

    std::string dialog = openDialog();
    Key("ctrl+alt+k");
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return hotkeySetting() == "Ctrl+Alt+K"; })) << ReadFile(ini);
    EXPECT_EQ(ReadFile(ini).find("HOTKEY1="), std::string::npos) << ReadFile(ini);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Key("Escape");
    // Shift+Insert is the terminal's paste again: the primary selection arrives.
    ASSERT_EQ(std::system("printf old | xclip -selection primary"), 0);
    EXPECT_TRUE(reachesTheTerminal("shift+Insert")) << ReadFile(typed);
    EXPECT_NE(ReadFile(typed).find("old"), std::string::npos) << ReadFile(typed);
    ASSERT_TRUE(popsUp("ctrl+alt+k"));
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));

    // The hotkey itself, pressed in the dialog (the record window disabled under it), is the
    // dialog's to record: the record window stays up.
    openDialog();
    Key("ctrl+alt+k");
    Key("super+F9");
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return hotkeySetting() == "Super+F9"; })) << ReadFile(ini);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    Key("Escape");
    EXPECT_TRUE(reachesTheTerminal("ctrl+alt+k")) << "Ctrl+Alt+K is the terminal's again";
    ASSERT_TRUE(popsUp("super+F9"));
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));

    // Another client takes Ctrl+Alt+J after the dialog recorded it, before OK: the message box
    // says why, and Super+F9 stays.
    dialog = openDialog();
    Key("ctrl+alt+j");
    const fs::path grabbed = root / "grabbed.txt";
    ASSERT_TRUE(programs.Start({GRABKEY, "j", "12"}, grabbed.string())); // Control | Mod1
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(grabbed).find("grabbed") != std::string::npos; }));
    Key("Return");
    std::string box = another({dialog, record, target});
    EXPECT_NE(ReadFile(log).find("Ctrl+Alt+J is already taken by another program"),
              std::string::npos)
        << ReadFile(log);
    Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == dialog; }));
    Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
    EXPECT_EQ(hotkeySetting(), "Super+F9");
    Key("Escape");
    EXPECT_TRUE(popsUp("super+F9"));

    // Shift changes the character, not the key: the key event carries "!" for Ctrl+Shift+1, and
    // on a German layout '"' for Ctrl+Shift+2 and "/" for Ctrl+Shift+7 (the character of
    // another key on a us layout). Each is recorded as its digit and then pops up.
    const struct {
        const char *layout, *keys, *setting;
    } kShiftedDigits[] = {{"us", "ctrl+shift+1", "Ctrl+Shift+1"},
                          {"de", "ctrl+shift+2", "Ctrl+Shift+2"},
                          {"de", "ctrl+shift+7", "Ctrl+Shift+7"}};
    for (const auto &row : kShiftedDigits) {
        SCOPED_TRACE(std::string(row.layout) + " " + row.keys);
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
        ASSERT_EQ(std::system(("setxkbmap " + std::string(row.layout)).c_str()), 0);
        openDialog();
        Key(row.keys);
        Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return hotkeySetting() == row.setting; })) << ReadFile(ini);
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == record; }));
        Key("Escape");
        EXPECT_TRUE(popsUp(row.keys));
    }
}

} // namespace
