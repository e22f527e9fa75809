// The record window as a popup, with two xterms under openbox, driven by keys and clicks on what
// is shown (scripts/run-popdb.sh --quick): a click into another window puts it away and the next
// hotkey types into that window; the hotkey pressed again and the window manager's close
// (Alt+F4) put it away and leave popdb running; put away, it is in no taskbar and Alt+Tab
// passes it by; every popup has the keyboard; a second start pops the running one up.
#include <gtest/gtest.h>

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

TEST(Popup, ClickingAwayClosingAndTheHotkeyAgainNeverLeaveTheHotkeyDead) {
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    datapop::test::TempDir tmp;
    fs::path dir = tmp.path();
    std::string steps = "second\n"
                        "click target\n"
                        "popupover target\n"
                        "click second\n" // the record window was over the first
                        "focus second\n"
                        "popupover second\n" // its target is the second now
                        "type meierhof\n"
                        "key Return\n"
                        "lines2 3\n"
                        "popupover second\n"
                        "key shift+Insert\n" // the hotkey again puts it away
                        "focus second\n"
                        "popupover second\n"
                        "key alt+F4\n" // so does the window manager's close
                        "focus second\n"
                        "popupover second\n"
                        "key Escape\n"
                        "focus second\n"
                        // Put away, it is in no taskbar and no Alt+Tab list: Alt held over
                        // three Tabs goes round the two terminals (target, second, target),
                        // where the record window in the cycle would end on the second.
                        "unlisted record\n"
                        "run xdotool keydown alt key Tab key Tab key Tab keyup alt\n"
                        "focus target\n"
                        "activate second\n"
                        "focus second\n"
                        "popupover second\n"
                        "listed record\n"
                        "key shift+Tab\n" // the keyboard left in another control
                        "key Escape\n"
                        "focus second\n"
                        "unlisted record\n";
    // Mapped anew at each popup, the window has the keyboard every time.
    for (int i = 0; i < 20; ++i)
        steps += "popupover second\n"
                 "key Escape\n"
                 "focus second\n";
    steps += "popupover second\n"
             "type meierhof\n"
             "key Return\n"
             "lines2 6\n"
             "start\n" // a second start hands over and ends
             "focus record\n"
             "key Escape\n"
             "focus second\n";
    std::ofstream(dir / "steps") << steps;
    fs::path typed = dir / "typed.txt";
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                          " --headless --wm openbox --language US.DLL --quick " +
                          (dir / "steps").string() + " --typed " + typed.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(typed), "");
    EXPECT_EQ(ReadFile(typed.string() + ".second"),
              "Gisela Meierhof\nLindenweg 3\n20095 Hamburg\n"
              "Gisela Meierhof\nLindenweg 3\n20095 Hamburg\n");
}

} // namespace
