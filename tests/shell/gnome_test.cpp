// popdb on a private headless GNOME Shell with its real desktop portal, typing into
// gnome-text-editor: consent given in the portal's dialog with the stand-in user's pointer, the
// record window called up as the desktop's custom shortcut does (`popdb --popup`), searched and
// confirmed with keys; each record of five scripts must arrive exactly under the `us` and the
// `de` layout, and a key the user presses afterwards must arrive without a modifier. On the
// shell's XWayland, the X11 way: popdb starts put away and pops up with the keyboard.
#include "gnomesession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// evdev key codes: the same keys under both layouts.
const char kR[] = "19", kEnter[] = "28", kK[] = "37", kCtrlA[] = "29 30";
const char *const kDigits[] = {"2", "3", "4", "5", "6"}; // 1 to 5

const char *const kRecords[] = {"Jürgen Müßig | Köln 5 €", "Şükrü Çağlayan | İzmir ığdır",
                                "Γιώργος Παπαδόπουλος | Αθήνα", "Дмитрий Иванов | Москва",
                                "Bjørn Ødegård | Tromsø € ½ ✓"};

const char kPortalApp[] = "xdg-desktop-portal-gnome", kEditor[] = "gnome-text-editor";

class Gnome : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        std::string missing = gnomesession::Missing();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is not installed (scripts/deps.sh installs GNOME's)";
        ASSERT_TRUE(gnome.Start(GetParam())) << "GNOME Shell did not start: " << Log();
        std::string table = "\xEF\xBB\xBFKEY,TEXT\n";
        for (int i = 0; i < 5; i++)
            table += "\"r" + std::to_string(i + 1) + "\",\"" + kRecords[i] + "\"\n";
        // The record and a line end; the desktop's shortcut is there (HOTKEYSETUP).
        ini = swaysession::MakeDemo(gnome.path("demo"), table, "TEXT\r", "HOTKEYSETUP=1\n");
        ASSERT_FALSE(ini.empty());
        popdb = gnome.path("demo") + "/popdb";
    }
    void TearDown() override {
        // What was shown when it failed, kept beside the test.
        if (!ini.empty() && HasFailure()) {
            gnome.Screenshot(gnome.path("failed.png"));
            std::filesystem::copy_file(gnome.path("failed.png"),
                                       std::string("gnome-failed-") + GetParam() + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        if (!ini.empty())
            Run({popdb, "--settings", ini, "--quit"});
    }

    // Runs a command of the session's user to its end; true when it exits 0.
    bool Run(const std::vector<std::string> &args) {
        pid_t pid = gnome.Spawn(args, gnome.path("popdb.log"));
        int status = 0;
        return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    std::string Log() {
        return "\n--- windows: " +
               gnome.Eval("global.display.list_all_windows().map(w => w.get_wm_class() + "
                          "(w.has_focus() ? ' (focus)' : '') + (w.minimized ? ' (minimised)' : "
                          "'')).join(', ')") +
               "\n--- popdb:\n" + drvtest::ReadFile(gnome.path("popdb.log")) + "\n--- user:\n" +
               drvtest::ReadFile(gnome.path("user.log")) + "\n--- shell:\n" +
               drvtest::ReadFile(gnome.path("shell.log"));
    }

    // The consent as a user gives it: the switch that lets popdb type, then Share.
    bool Consent() {
        return swaysession::WaitFor(
                   [&] { return gnome.Shows(kPortalApp, "check box", "Allow remote interaction"); },
                   60) &&
               gnome.Click(kPortalApp, "check box", "Allow remote interaction") &&
               gnome.Click(kPortalApp, "push button", "_Share Share") && swaysession::WaitFor([&] {
                   return !gnome.Shows(kPortalApp, "push button", "_Share Share");
               });
    }

    // Record `n` (0 to 4) found by the quick search and typed with Enter, in the record window,
    // which has the focus: the user types its key over the search text until they see the
    // record shown, as a key pressed while the window was still coming up may not have reached
    // it.
    bool Choose(int n) {
        std::string shown = std::string("TEXT\t") + kRecords[n];
        bool seen = false;
        for (int tries = 0; tries < 5 && !seen; tries++) {
            gnome.Keys(kCtrlA);
            gnome.Keys(kR);
            gnome.Keys(kDigits[n]);
            seen = swaysession::WaitFor([&] { return gnome.Shows("datapop", "list item", shown); },
                                        10);
        }
        gnome.Keys(kEnter);
        return seen;
    }

    // Waits until the editor's text is `want`; answers what it is then (cut short: a key left
    // down repeats it for pages).
    std::string EditorText(const std::string &want) {
        std::string text;
        swaysession::WaitFor([&] { return (text = gnome.Text(kEditor)) == want; }, 30);
        return text.size() > 300 ? text.substr(0, 300) + "..." : text;
    }

    gnomesession::Gnome gnome;
    std::string ini, popdb;
};

TEST_P(Gnome, RecordsOfFiveScriptsArriveExactlyAndNoModifierStaysDown) {
    ASSERT_TRUE(gnome.Spawn({"gnome-text-editor", "--standalone"}, gnome.path("editor.log")));
    ASSERT_TRUE(swaysession::WaitFor([&] { return gnome.Focused() == "org.gnome.TextEditor"; }, 60))
        << "the editor did not take the focus";
    // The shortcut's command with no popdb running starts one: consent, then the record window.
    ASSERT_TRUE(gnome.Spawn({popdb, "--settings", ini, "--popup"}, gnome.path("popdb.log")));
    ASSERT_TRUE(Consent()) << "no consent dialog: " << Log();
    // Said at start-up, in the desktop's terms: why consent comes at every start, and that the
    // hotkey is a custom shortcut here.
    std::string said = drvtest::ReadFile(gnome.path("popdb.log"));
    EXPECT_NE(said.find("asks for it at every start"), std::string::npos) << said;
    EXPECT_NE(said.find("has no global shortcuts: add a custom shortcut"), std::string::npos)
        << said;
    std::string want;
    for (int n = 0; n < 5; n++) {
        SCOPED_TRACE(kRecords[n]);
        if (n > 0) {
            ASSERT_TRUE(Run({popdb, "--settings", ini, "--popup"})) << Log();
        }
        ASSERT_TRUE(
            swaysession::WaitFor([&] { return gnome.Focused() == "org.datapop.Datapop"; }, 60))
            << "the record window did not take the focus: " << Log();
        ASSERT_TRUE(Choose(n)) << "the search text did not take the keys: " << Log();
        want += std::string(kRecords[n]) + "\n";
        ASSERT_EQ(EditorText(want), want) << Log();
        // The user's own key afterwards: a lower-case k, so no Shift or AltGr was left down.
        gnome.Keys(kK);
        want += "k";
        ASSERT_EQ(EditorText(want), want) << Log();
    }
}

// The X11 way under the shell's XWayland (INPUT=x11): Mutter shows a window created minimised
// as a normal one, so the put-away record window must not be mapped at start at all; the
// shortcut's `popdb --popup` brings it up with the keyboard, and Escape puts it away again.
TEST(GnomeXwayland, TheRecordWindowStartsPutAwayAndPopsUpWithTheKeyboard) {
    if (!POPDB_HAS_X11)
        GTEST_SKIP() << "popdb is built without X11";
    if (std::string missing = gnomesession::Missing();
        !missing.empty() || access("/usr/bin/Xwayland", X_OK) != 0)
        GTEST_SKIP() << (missing.empty() ? "Xwayland" : missing)
                     << " is not installed (scripts/deps.sh installs GNOME's)";
    gnomesession::Gnome gnome;
    ASSERT_TRUE(gnome.Start("us")) << "GNOME Shell did not start";
    // The shell's X display and the cookie of XWayland, as the shell hands them to its programs.
    auto shellEnv = [&](const char *name) {
        std::string v = gnome.Eval(std::string("imports.gi.GLib.getenv('") + name + "')");
        return v.size() >= 3 && v[0] == '"' ? v.substr(1, v.size() - 2) : "";
    };
    const std::string display = shellEnv("DISPLAY"), cookie = shellEnv("XAUTHORITY");
    ASSERT_FALSE(display.empty()) << "the shell runs no XWayland";
    std::string ini = swaysession::MakeDemo(gnome.path("demo"), "KEY,TEXT\n\"r1\",\"Hans Meier\"\n",
                                            "TEXT\r", "HOTKEYSETUP=1\nINPUT=x11\n");
    ASSERT_FALSE(ini.empty());
    const std::string popdb = gnome.path("demo") + "/popdb", log = gnome.path("popdb.log");
    const std::vector<std::string> x11 = {"env",
                                          "DISPLAY=" + display,
                                          "XAUTHORITY=" + cookie,
                                          "QT_QPA_PLATFORM=xcb",
                                          popdb,
                                          "--settings",
                                          ini};
    auto withX11 = [&](std::vector<std::string> more) {
        std::vector<std::string> args = x11;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto windows = [&] {
        return gnome.Eval("global.display.list_all_windows().map(w => w.get_wm_class() + "
                          "(w.has_focus() ? ' (focus)' : '') + (w.minimized ? ' (minimised)' : "
                          "'')).join(', ')");
    };
    ASSERT_TRUE(gnome.Spawn(x11, log));
    // Started: its trigger socket is there once the hotkey reaches the program.
    ASSERT_TRUE(swaysession::WaitFor(
        [&] {
            return datapop::test::RunCommand("ls " + gnome.path("../run") +
                                             "/datapop-*.sock 2>/dev/null")
                       .text.find(".sock") != std::string::npos;
        },
        60))
        << drvtest::ReadFile(log);
    EXPECT_EQ(windows().find("atapop"), std::string::npos) << windows();
    ASSERT_TRUE(gnome.Spawn(withX11({"--popup"}), log));
    ASSERT_TRUE(swaysession::WaitFor(
        [&] { return windows().find("atapop (focus)") != std::string::npos; }, 60))
        << windows() << drvtest::ReadFile(log);
    // Escape, again while the window shows (a key pressed while it was coming up may not have
    // reached it).
    bool away = false;
    for (int tries = 0; tries < 5 && !away; tries++) {
        gnome.Keys("1");
        away =
            swaysession::WaitFor([&] { return windows().find("atapop") == std::string::npos; }, 5);
    }
    EXPECT_TRUE(away) << windows() << drvtest::ReadFile(log);
    pid_t quit = gnome.Spawn(withX11({"--quit"}), log);
    int status = 0;
    EXPECT_TRUE(quit && waitpid(quit, &status, 0) == quit && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Gnome, ::testing::Values("us", "de"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
