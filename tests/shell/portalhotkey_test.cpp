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

TEST(PortalHotkey, TheBoundShortcutPopsUpTheRecordWindowAndTheRecordIsTyped) {
    for (const char *tool : {"sway", "swaymsg", "python3", "dbus-daemon", "dbus-send"})
        if (!swaysession::Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    swaysession::Sway sway;
    ASSERT_TRUE(sway.Start()) << "sway did not start";
    // The macro: the field TEXT, a Tab, the field KEY and a Return. The portal's way asked for
    // by the setting (sway itself would get the wlroots way), and Ctrl+F5 as the hotkey.
    std::string ini = sway.Demo("\xEF\xBB\xBFKEY,TEXT\n\"probe\",\"M\xC3\xBC\xC3\x9F\"\n",
                                "TEXT\tKEY\r", "INPUT=portal\nHOTKEY1=20\nHOTKEY2=4\n");
    ASSERT_FALSE(ini.empty());
    std::string demo = sway.path("demo");
    std::string portal = sway.path("fakeportal");
    std::filesystem::copy_file(FAKEPORTAL, portal);
    // A bus of the session's own, with no services to start.
    std::string bus = sway.path("bus");
    drvtest::WriteFile(sway.path("bus.conf"),
                       "<busconfig><type>session</type><listen>unix:path=" + bus +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow user=\"*\"/><allow send_destination=\"*\"/>"
                           "<allow receive_sender=\"*\"/><allow own=\"*\"/>"
                           "</policy></busconfig>");
    std::string calls = sway.path("calls.txt");
    ASSERT_TRUE(sway.Spawn(
        {"dbus-daemon", "--config-file=" + sway.path("bus.conf"), "--nofork", "--nopidfile"}));
    ASSERT_TRUE(swaysession::WaitFor([&] { return access(bus.c_str(), F_OK) == 0; }));
    std::string address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus;
    ASSERT_TRUE(sway.Spawn({"env", address, portal, calls}));
    auto press = [&](const char *id) {
        return sway.Spawn({"env", address, "dbus-send", "--session", "--print-reply",
                           "--dest=org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "test.FakePortal.Activate",
                           std::string("string:") + id, "string:"});
    };
    std::string bind = "shortcuts BindShortcuts session=/org/freedesktop/portal/desktop/session/"
                       "fake/shortcuts parent= popup description=Show the record window "
                       "preferred_trigger=CTRL+F5";
    ASSERT_TRUE(
        sway.Spawn({"env", address, demo + "/popdb", "--directory", demo, "--settings", ini},
                   sway.path("popdb.log")));
    ASSERT_TRUE(
        swaysession::WaitFor([&] { return Has(Lines(drvtest::ReadFile(calls)), bind); }, 60))
        << drvtest::ReadFile(calls) << drvtest::ReadFile(sway.path("popdb.log"));

    // Up and listening once its trigger socket is there: its keyboard filter is in place.
    std::string run = sway.display().substr(0, sway.display().rfind('/'));
    ASSERT_TRUE(swaysession::WaitFor([&] {
        return datapop::test::RunCommand("ls " + run + "/datapop-*.sock >/dev/null 2>&1").status ==
               0;
    }));
    swaysession::User user(sway.display());
    ASSERT_TRUE(user.ok());
    // Another program's shortcut pops nothing up; the bound one does.
    ASSERT_TRUE(press("other"));
    ASSERT_TRUE(press("popup"));
    ASSERT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == "org.datapop.Datapop"; }, 30))
        << "the record window did not take the focus: "
        << drvtest::ReadFile(sway.path("popdb.log"));
    user.Type("probe");
    user.Press("Return"); // Search
    user.Press("Return"); // OK on the hit
    // M, ü, ß, Tab, p r o b e, Return: each pressed and released.
    std::vector<std::string> want;
    for (const char *sym : {"4d", "fc", "df", "ff09", "70", "72", "6f", "62", "65", "ff0d"})
        for (const char *state : {" 1", " 0"})
            want.push_back(std::string("keysym ") + sym + state);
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
    // The hotkey was read before the portal was asked: one binding, with the key of the settings.
    auto lines = Lines(drvtest::ReadFile(calls));
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string &l) { return l.rfind("shortcuts BindShortcuts", 0) == 0; }),
              1)
        << drvtest::ReadFile(calls);
    EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() != "org.datapop.Datapop"; }))
        << "the record window was put away";
    sway.Spawn({"env", address, demo + "/popdb", "--quit"});
}

} // namespace
