// popdb itself on a GNOME- or KDE-like session: a private headless sway stands in for the
// compositor and the tests' stand-in portal (tests/input/fakeportal.cpp) for the desktop portal,
// both on a private session bus. popdb binds the hotkey of its settings as the portal's global
// shortcut; the desktop's user presses it (the stand-in sends Activated), the record window
// pops up, the user searches and presses OK, and the record reaches the portal as keysyms.
#include "swaysession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const char kApp[] = "org.datapop.Datapop";
const char kBind[] = "shortcuts BindShortcuts session=/org/freedesktop/portal/desktop/session/"
                     "fake/shortcuts parent= popup description=Show the record window "
                     "preferred_trigger=CTRL+F5";

class PortalHotkey : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"sway", "swaymsg", "python3", "dbus-daemon", "dbus-send"})
            if (!swaysession::Have(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(sway.Start()) << "sway did not start";
        // The macro: the field TEXT, a Tab, the field KEY and a Return. The portal's way asked
        // for by the setting (sway itself would get the wlroots way), and Ctrl+F5 as the hotkey.
        ini = sway.Demo("\xEF\xBB\xBFKEY,TEXT\n\"probe\",\"M\xC3\xBC\xC3\x9F\"\n", "TEXT\tKEY\r",
                        "INPUT=portal\nHOTKEY1=20\nHOTKEY2=4\n");
        ASSERT_FALSE(ini.empty());
        demo = sway.path("demo");
        calls = sway.path("calls.txt");
    }
    void TearDown() override {
        if (!address.empty())
            sway.Spawn({"env", address, demo + "/popdb", "--quit"});
    }

    // A bus of the session's own with no services to start, the stand-in portal on it (`env`:
    // its settings), and popdb, up once its trigger socket is there (its keyboard filter is in
    // place then).
    bool StartPopdb(const std::string &env) {
        std::string bus = sway.path("bus"), config = sway.path("bus.conf");
        drvtest::WriteFile(config, "<busconfig><type>session</type><listen>unix:path=" + bus +
                                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow user=\"*\"/><allow send_destination=\"*\"/>"
                                       "<allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                       "</policy></busconfig>");
        std::string portal = sway.path("fakeportal");
        std::filesystem::copy_file(FAKEPORTAL, portal);
        if (!sway.Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"}) ||
            !swaysession::WaitFor([&] { return access(bus.c_str(), F_OK) == 0; }))
            return false;
        address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus;
        if (!sway.Spawn({"env", address, env, portal, calls}) ||
            !sway.Spawn({"env", address, demo + "/popdb", "--directory", demo, "--settings", ini},
                        sway.path("popdb.log")))
            return false;
        std::string run = sway.display().substr(0, sway.display().rfind('/'));
        return swaysession::WaitFor(
            [&] {
                return datapop::test::RunCommand("ls " + run + "/datapop-*.sock >/dev/null 2>&1")
                           .status == 0;
            },
            60);
    }
    // The desktop's user presses the shortcut bound as `id`.
    bool Press(const char *id) {
        return sway.Spawn({"env", address, "dbus-send", "--session", "--print-reply",
                           "--dest=org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "test.FakePortal.Activate",
                           std::string("string:") + id, "string:"});
    }
    size_t CallsLike(const std::string &start) {
        auto lines = Lines(drvtest::ReadFile(calls));
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &l) { return l.rfind(start, 0) == 0; }));
    }
    std::string Log() {
        return drvtest::ReadFile(calls) + drvtest::ReadFile(sway.path("popdb.log"));
    }

    swaysession::Sway sway;
    std::string ini, demo, calls, address;
};

TEST_F(PortalHotkey, TheBoundShortcutPopsUpTheRecordWindowAndTheRecordIsTyped) {
    ASSERT_TRUE(StartPopdb("FAKEPORTAL_REFUSE_BIND=0")) << Log();
    // The hotkey was read before the portal was asked: one binding, with the key of the settings.
    EXPECT_TRUE(Has(Lines(drvtest::ReadFile(calls)), kBind)) << Log();
    EXPECT_EQ(CallsLike("shortcuts BindShortcuts"), 1u) << Log();
    // Both sessions under the app id of popdb's desktop entry.
    EXPECT_EQ(CallsLike(std::string("CreateSession app=") + kApp), 1u) << Log();
    EXPECT_EQ(CallsLike(std::string("shortcuts CreateSession app=") + kApp), 1u) << Log();

    swaysession::User user(sway.display());
    ASSERT_TRUE(user.ok());
    // Another program's shortcut pops nothing up; the bound one does.
    ASSERT_TRUE(Press("other"));
    ASSERT_TRUE(Press("popup"));
    ASSERT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == kApp; }, 30))
        << "the record window did not take the focus: " << Log();
    user.Type("probe");
    user.Press("Return"); // Search
    user.Press("Return"); // OK on the hit
    // M, ü, ß, Tab, p r o b e, Return: each pressed and released; then Shift, AltGr and Ctrl
    // let go, in case the compositor kept one down.
    std::vector<std::string> want;
    for (const char *sym : {"4d", "fc", "df", "ff09", "70", "72", "6f", "62", "65", "ff0d"})
        for (const char *state : {" 1", " 0"})
            want.push_back(std::string("keysym ") + sym + state);
    want.insert(want.end(), {"keysym ffe1 0", "keysym fe03 0", "keysym ffe3 0"});
    std::vector<std::string> typed;
    swaysession::WaitFor(
        [&] {
            typed.clear();
            for (const auto &line : Lines(drvtest::ReadFile(calls)))
                if (line.rfind("keysym ", 0) == 0)
                    typed.push_back(line);
            return typed.size() >= want.size();
        },
        60);
    EXPECT_EQ(typed, want);
    EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() != kApp; }))
        << "the record window was put away";
}

// The user cancels the portal's dialog: popdb says so, with the line for the desktop's own
// shortcut, marked in the settings as shown, and keeps running; the command that shortcut runs
// pops the record window up.
TEST_F(PortalHotkey, ARefusedShortcutIsSaidAndTheDesktopsShortcutWorks) {
    ASSERT_TRUE(StartPopdb("FAKEPORTAL_REFUSE_BIND=1")) << Log();
    ASSERT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == kApp; }, 30))
        << "no message came up: " << Log();
    swaysession::User user(sway.display());
    ASSERT_TRUE(user.ok());
    // OK on the message, pressed again while it stays (a key before the box has taken the
    // keyboard goes nowhere).
    auto marked = [&] { return drvtest::ReadFile(ini).find("HOTKEYSETUP=1") != std::string::npos; };
    for (int i = 0; i < 20 && !marked(); i++) {
        user.Press("Return");
        swaysession::WaitFor(marked, 1);
    }
    ASSERT_TRUE(marked()) << "the message is not marked as shown";
    EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() != kApp; }));
    EXPECT_EQ(CallsLike("shortcuts BindShortcuts"), 1u) << Log();
    EXPECT_EQ(CallsLike("Close /org/freedesktop/portal/desktop/session/fake/shortcuts"), 1u)
        << Log();
    ASSERT_TRUE(sway.Spawn({"env", address, demo + "/popdb", "--popup"}));
    EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == kApp; }, 30))
        << "the record window did not take the focus: " << Log();
}

} // namespace
