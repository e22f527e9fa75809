// The portal backend against a stand-in portal (fakeportal.cpp) on a private D-Bus session
// bus: the session it asks for, the restore token kept and given back, and the keysyms a
// text with umlauts, Tab and Return becomes; the hotkey bound as the portal's global shortcut,
// pressed by the stand-in as the desktop's user would.
// Before Qt, whose `signals` keyword would rename a field of GLib's headers.
#include <gio/gio.h>

#include "backend.h"
#include "datapop/input.h"
#include "datapop/kernel.h"
#include "datapop/secret.h"
#include "drvtest.h"
#include "session.h"
#include "typingtext.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

pid_t g_bus = 0, g_portal = 0;
drvtest::TempDir *g_dir;
std::string g_log, g_ini;
std::vector<std::string> g_boxes;
size_t g_logAtBox; // lines of the stand-in's log when the last message box came

bool onPath(const std::string &program) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool waitFor(const std::function<bool()> &done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t spawn(const std::vector<std::string> &argv, int outFd) {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a test that aborts leaves no bus or portal behind
        if (outFd >= 0)
            dup2(outFd, 1);
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t &pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

std::string keptToken() {
    std::string token;
    SecretLoad("portal-token", &token);
    return token;
}

std::vector<std::string> logLines() {
    std::istringstream in(drvtest::ReadFile(g_log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Starts the stand-in portal and waits until it answers.
bool startPortal() {
    g_portal = spawn({FAKEPORTAL, g_log}, -1);
    return waitFor([] { return datapop::input::PortalTyperUsable(); }, 60);
}

// The stand-in started with one of its settings.
bool startPortalWith(const char *setting, const char *value) {
    setenv(setting, value, 1);
    bool up = startPortal();
    unsetenv(setting);
    return up;
}

class Portal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!onPath("dbus-daemon"))
            return;
        g_dir = new drvtest::TempDir;
        g_log = *g_dir / "calls.txt";
        g_ini = *g_dir / "win.ini";
        // A bus of the test's own with no services to start: the desktop's real portal, where
        // installed, must not answer in the stand-in's place.
        std::string config = *g_dir / "bus.conf";
        drvtest::WriteFile(config,
                           "<busconfig><type>session</type><listen>unix:tmpdir=" + g_dir->path() +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                               "<allow own=\"*\"/>"
                               "</policy></busconfig>");
        int fds[2];
        if (pipe(fds) != 0)
            return;
        g_bus = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                       "--print-address=1"},
                      fds[1]);
        close(fds[1]);
        std::string address;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(fds[0]);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        setenv("XDG_CONFIG_HOME", g_dir->path().c_str(), 1); // where the token's file goes
        SetProfilePath(g_ini);
        // GNOME's settings, where installed, of the test's own.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        UserInit();
        SetApplicationId("org.datapop.Datapop"); // the portal keeps consents under it
        SetMessageBoxHook([](HWND, LPCSTR text, LPCSTR, UINT) {
            g_boxes.push_back(text);
            g_logAtBox = logLines().size();
            return IDOK;
        });
    }
    static void TearDownTestSuite() {
        InputShutdown();
        SetMessageBoxHook(nullptr);
        stop(g_portal);
        stop(g_bus);
        SetProfilePath("");
        delete g_dir;
        g_dir = nullptr;
    }
    void SetUp() override {
        if (!g_dir || g_bus <= 0)
            GTEST_SKIP() << "needs dbus-daemon (Debian: dbus-daemon)";
    }
};

// Without a portal on the bus none can type; with one offering a keyboard it can. The
// consent asked for is a keyboard kept until revoked, and each start hands back the token
// the last one got.
TEST_F(Portal, SessionAsksForAKeyboardAndKeepsTheRestoreToken) {
    EXPECT_FALSE(datapop::input::PortalTyperUsable());
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    EXPECT_EQ(keptToken(), "token-1");
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    EXPECT_EQ(keptToken(), "token-2");
    // No secret store on this bus: a file of its own, closed to others, and none in the settings.
    struct stat st;
    ASSERT_EQ(stat((*g_dir / "datapop/portal-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(GetProfileStr("DATAPOP", "PORTALTOKEN", ""), "");
    const std::vector<std::string> want = {
        "CreateSession app=org.datapop.Datapop",
        "SelectDevices types=1 persist_mode=2 restore_token=",
        "Start",
        "Close /org/freedesktop/portal/desktop/session/fake/1",
        "CreateSession app=org.datapop.Datapop",
        "SelectDevices types=1 persist_mode=2 restore_token=token-1",
        "Start"};
    EXPECT_EQ(logLines(), want);
}

// A portal whose RemoteDesktop keeps no grant (version 1, GNOME 43) is asked for none: no
// persist mode, no token handed in, the kept one left alone.
TEST_F(Portal, PortalWithoutRestoreTokensIsAskedForNone) {
    SecretSave("portal-token", "token-old", "test");
    ASSERT_TRUE(startPortalWith("FAKEPORTAL_REMOTE_VERSION", "1"))
        << "the stand-in portal did not come up";
    drvtest::WriteFile(g_log, "");
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    const std::vector<std::string> want = {
        "CreateSession app=org.datapop.Datapop",
        "SelectDevices types=1 persist_mode=0 restore_token=", "Start"};
    EXPECT_EQ(logLines(), want);
    EXPECT_EQ(keptToken(), "token-old");
    InputShutdown();
    stop(g_portal);
}

// Consent refused: the backend does not start, says why, and the kept token stays (one an
// older version left in the settings moved out of them).
TEST_F(Portal, RefusedConsentIsSaidAndKeepsTheToken) {
    SecretForget("portal-token");
    WriteProfileString("DATAPOP", "PORTALTOKEN", "token-old");
    ASSERT_TRUE(startPortalWith("FAKEPORTAL_REFUSE", "1")) << "the stand-in portal did not come up";
    EXPECT_FALSE(InputInit(INPUT_PORTAL));
    EXPECT_NE(std::string(InputLastError()).find("not allowed"), std::string::npos)
        << InputLastError();
    EXPECT_EQ(InputActiveBackend(), INPUT_AUTO);
    EXPECT_EQ(keptToken(), "token-old");
    EXPECT_EQ(GetProfileStr("DATAPOP", "PORTALTOKEN", ""), "");
    // Asked for by the setting, the portal gets no XWayland stand-in even with a display about.
    WriteProfileString("DATAPOP", "INPUT", "portal");
    setenv("DISPLAY", ":98", 1);
    EXPECT_FALSE(InputInit(INPUT_AUTO));
    EXPECT_NE(std::string(InputLastError()).find("not allowed"), std::string::npos)
        << InputLastError();
    unsetenv("DISPLAY");
    WriteProfileString("DATAPOP", "INPUT", nullptr);
}

// Sets GNOME's input sources (in the memory backend the test process runs with).
void setInputSource(const char *layout) {
    GSettings *settings = g_settings_new("org.gnome.desktop.input-sources");
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ss)"));
    g_variant_builder_add(&b, "(ss)", "xkb", layout);
    g_settings_set_value(settings, "sources", g_variant_builder_end(&b));
    g_object_unref(settings);
}

// The keysyms a text becomes against the desktop's layout: each one the layout has pressed and
// released in order, Tab and Return as their keys; on GNOME one the layout lacks through
// GNOME's Unicode entry (Ctrl+Shift+U, hex digits, space), where the layout has Latin letters;
// any other character named in one message before the first key, and left out. After the text
// the Shift, AltGr and Ctrl the compositor may hold are let go.
TEST_F(Portal, TextBecomesKeysymsOfTheDesktopsLayout) {
    bool schema = g_settings_schema_source_get_default() &&
                  g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                                  "org.gnome.desktop.input-sources", TRUE);
    const std::string release = "keysym ffe1 0,keysym fe03 0,keysym ffe3 0";
    const std::string ue = "keysym ffe3 1,keysym ffe1 1,keysym 55 1,keysym 55 0,keysym ffe1 0,"
                           "keysym ffe3 0,keysym 66 1,keysym 66 0,keysym 63 1,keysym 63 0,"
                           "keysym 20 1,keysym 20 0";
    const struct {
        const char *desktop, *layout;
        std::string syms;  // one "keysym SYM STATE" per event, comma-separated
        const char *named; // what the message names ("" for none)
    } cases[] = {
        // Not GNOME: the layout is the compositor's to know, every keysym goes out.
        {"sway", "de",
         "keysym 4d 1,keysym 4d 0,keysym fc 1,keysym fc 0,keysym ff09 1,keysym ff09 0,"
         "keysym ff0d 1,keysym ff0d 0,keysym 78 1,keysym 78 0," +
             release,
         "U+FDD0"},
        {"GNOME", "de",
         "keysym 4d 1,keysym 4d 0,keysym fc 1,keysym fc 0,keysym ff09 1,keysym ff09 0,"
         "keysym ff0d 1,keysym ff0d 0,keysym 78 1,keysym 78 0," +
             release,
         "U+FDD0"},
        {"GNOME", "us",
         "keysym 4d 1,keysym 4d 0," + ue +
             ",keysym ff09 1,keysym ff09 0,keysym ff0d 1,keysym ff0d 0,keysym 78 1,keysym 78 0," +
             release,
         "U+FDD0"},
        // No Latin letters for the Unicode entry: ü and the letters are named, not typed.
        {"GNOME", "ru", "keysym ff09 1,keysym ff09 0,keysym ff0d 1,keysym ff0d 0",
         "U+00FC \xC3\xBC"},
    };
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + c.layout);
        if (std::string(c.desktop) == "GNOME" && !schema)
            GTEST_SKIP() << "needs GNOME's settings schemas (Debian: gsettings-desktop-schemas)";
        setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        setInputSource(c.layout);
        ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
        size_t before = logLines().size();
        HWND target = ForeignWindowHandle(1);
        SetFocus(target);
        g_boxes.clear();
        typingtext::PostUtf8(target, "M\xC3\xBC\t\r\xEF\xB7\x90x");
        Yield();
        std::vector<std::string> want, got;
        std::istringstream in(c.syms);
        for (std::string sym; std::getline(in, sym, ',');)
            want.push_back(sym);
        waitFor(
            [&] {
                auto lines = logLines();
                got.assign(lines.begin() + std::min(before, lines.size()), lines.end());
                return got.size() >= want.size();
            },
            60);
        EXPECT_EQ(got, want);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find(c.named), std::string::npos) << g_boxes[0];
        EXPECT_EQ(g_logAtBox, before) << "a key went out before the message";
        InputShutdown();
    }
    unsetenv("XDG_CURRENT_DESKTOP");
}

} // namespace

namespace {

const char kShortcutSession[] = "/org/freedesktop/portal/desktop/session/fake/shortcuts";
int g_presses;
bool g_modifierDown;

LRESULT CountHotkey(int, WPARAM vk, LPARAM) {
    datapop::input::HotkeyCombo hotkey = datapop::input::CurrentHotkey();
    if (vk != hotkey.keyVk)
        return 0;
    g_presses++;
    g_modifierDown = true;
    for (const datapop::input::ModifierKey &m : datapop::input::kModifierKeys)
        if ((hotkey.modifiers & m.mod) && GetKeyState(int(m.vk)) >= 0)
            g_modifierDown = false;
    return 1;
}

// The calls that concern the global shortcut, in order.
std::vector<std::string> shortcutCalls() {
    std::vector<std::string> calls;
    for (const auto &line : logLines())
        if (line.rfind("shortcuts ", 0) == 0 || line == std::string("Close ") + kShortcutSession)
            calls.push_back(line);
    return calls;
}

std::string bindLine(const char *trigger) {
    return std::string("shortcuts BindShortcuts session=") + kShortcutSession +
           " parent= popup description=Show the record window preferred_trigger=" + trigger;
}

// Asks the stand-in portal to act as the desktop does (test.FakePortal).
void askPortal(const char *method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                    "/org/freedesktop/portal/desktop",
                                                    "test.FakePortal", method);
    m.setArguments(args);
    QDBusConnection::sessionBus().call(m);
}

// The desktop's user presses the shortcut bound as `id`.
void pressShortcut(const char *id, const char *token) {
    askPortal("Activate", {QString(id), QString(token)});
}

// The shortcut's tests run as on a Wayland session of GNOME or KDE.
class Shortcut : public Portal {
  protected:
    void SetUp() override {
        Portal::SetUp();
        if (IsSkipped())
            return;
        setenv("WAYLAND_DISPLAY", "wayland-none", 1);
        g_presses = 0;
        g_modifierDown = false;
        SetWindowsHook(WH_KEYBOARD, CountHotkey);
    }
    void TearDown() override {
        UnhookWindowsHook(WH_KEYBOARD, CountHotkey);
        InputShutdown();
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_ACTIVATION_TOKEN");
    }
};

// The hotkey set is offered as the shortcut's trigger in the portal's syntax; another hotkey
// binds it anew in a new session, the same one asks nothing; the session ends with the program.
TEST_F(Shortcut, HotkeyIsBoundWithItsTriggerAndRebound) {
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    EXPECT_TRUE(datapop::input::PortalShortcutsUsable());
    InputSetHotkey(VK_SHIFT, VK_INSERT);
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    EXPECT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_PORTAL);
    EXPECT_STREQ(InputHotkeyRefusal(), "");
    const std::vector<std::string> first = {"shortcuts CreateSession app=org.datapop.Datapop",
                                            bindLine("SHIFT+Insert")};
    EXPECT_EQ(shortcutCalls(), first);

    const struct {
        UINT modifiers, key;
        const char *trigger;
    } hotkeys[] = {{MOD_CONTROL, VK_F5, "CTRL+F5"},
                   {MOD_ALT, VK_HOME, "ALT+Home"},
                   {MOD_SHIFT, VK_PRIOR, "SHIFT+Prior"},
                   {MOD_CONTROL, VK_CLEAR, "CTRL+KP_Begin"},
                   {MOD_CONTROL | MOD_ALT, 'K', "CTRL+ALT+k"},
                   {MOD_WIN, VK_F9, "LOGO+F9"},
                   {MOD_SHIFT | MOD_WIN, 0xBD, "SHIFT+LOGO+minus"},
                   {MOD_ALT, VK_F12, "ALT+F12"},
                   {MOD_SHIFT, VK_NEXT, "SHIFT+Next"}};
    std::vector<std::string> want = first;
    for (const auto &h : hotkeys) {
        ASSERT_TRUE(InputSetHotkeyCombo(h.modifiers, h.key)) << InputLastError();
        want.insert(want.end(),
                    {std::string("Close ") + kShortcutSession,
                     "shortcuts CreateSession app=org.datapop.Datapop", bindLine(h.trigger)});
    }
    InputSetHotkey(VK_SHIFT, VK_NEXT);
    EXPECT_EQ(shortcutCalls(), want);
    EXPECT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_PORTAL);

    InputShutdown();
    want.push_back(std::string("Close ") + kShortcutSession);
    EXPECT_EQ(shortcutCalls(), want);
    EXPECT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_KEYS);
}

// Each press of the bound shortcut runs the filter once as the hotkey does, with the token the
// desktop gave for the record window's activation; another id and the release do nothing.
TEST_F(Shortcut, ActivatedShortcutPressesTheHotkeyOnce) {
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    InputSetHotkey(VK_CONTROL, VK_F7);
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    ASSERT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_PORTAL);
    // The signals come in order: once a press's token is seen, all before it were handled.
    auto tokenIs = [](const char *token) {
        return [token] {
            const char *t = getenv("XDG_ACTIVATION_TOKEN");
            return t && std::string(t) == token;
        };
    };
    pressShortcut("other", "token-6");
    pressShortcut("popup", "token-7");
    ASSERT_TRUE(waitFor(tokenIs("token-7"), 60)) << "the shortcut never arrived";
    EXPECT_EQ(g_presses, 1);
    EXPECT_TRUE(g_modifierDown);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "the pressed modifier is let go afterwards";
    pressShortcut("popup", "token-8");
    ASSERT_TRUE(waitFor(tokenIs("token-8"), 60));
    EXPECT_EQ(g_presses, 2);
}

// A binding the user cancels (1) or the portal ends (2) leaves the desktop's own shortcut as
// the way, says why once, closes the session and is not asked again for another hotkey; typing
// through the portal goes on.
TEST_F(Shortcut, RefusedBindingFallsBackToTheDesktopsShortcut) {
    const struct {
        const char *code, *why;
    } cases[] = {{"1", "did not allow"}, {"2", "ended BindShortcuts"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        drvtest::WriteFile(g_log, "");
        ASSERT_TRUE(startPortalWith("FAKEPORTAL_REFUSE_BIND", c.code))
            << "the stand-in portal did not come up";
        ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
        EXPECT_EQ(InputActiveBackend(), INPUT_PORTAL);
        EXPECT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_BINDING);
        EXPECT_NE(std::string(InputHotkeyRefusal()).find(c.why), std::string::npos)
            << InputHotkeyRefusal();
        EXPECT_TRUE(InputSetHotkey(VK_CONTROL, VK_F9));
        const std::vector<std::string> want = {"shortcuts CreateSession app=org.datapop.Datapop",
                                               bindLine("SHIFT+Insert"),
                                               std::string("Close ") + kShortcutSession};
        EXPECT_EQ(shortcutCalls(), want);
        InputShutdown();
        InputSetHotkey(VK_SHIFT, VK_INSERT);
        stop(g_portal);
    }
}

// A portal without GlobalShortcuts is not asked for one; the desktop's shortcut stays the way.
TEST_F(Shortcut, PortalWithoutTheInterfaceIsNotAsked) {
    ASSERT_TRUE(startPortalWith("FAKEPORTAL_NO_SHORTCUTS", "1"))
        << "the stand-in portal did not come up";
    EXPECT_FALSE(datapop::input::PortalShortcutsUsable());
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    EXPECT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_BINDING);
    EXPECT_STREQ(InputHotkeyRefusal(), "");
    EXPECT_EQ(shortcutCalls(), std::vector<std::string>{});
}

// GlobalShortcuts answered only by another desktop's portal installed beside this desktop's (KDE's
// on GNOME 43) binds nothing here: it is not asked, and the message says what this desktop
// offers instead. Each portal as xdg-desktop-portal finds it, in a portals folder.
TEST_F(Shortcut, AnotherDesktopsPortalIsNotAskedAndTheDesktopSaysWhatItOffers) {
    std::string portals = *g_dir / "share/xdg-desktop-portal/portals";
    std::filesystem::create_directories(portals);
    drvtest::WriteFile(portals + "/gnome.portal",
                       "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                       "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=gnome\n");
    drvtest::WriteFile(portals + "/kde.portal",
                       "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                       "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;"
                       "org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=KDE\n");
    setenv("XDG_DATA_DIRS", (*g_dir / "share").c_str(), 1);
    setenv("XDG_DATA_HOME", (*g_dir / "nothing").c_str(), 1);
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    const struct {
        const char *desktop;
        InputHotkeyRoute route;
        const char *said;
        size_t calls; // the shortcut calls made so far (KDE's: create, bind, close)
    } cases[] = {
        {"GNOME", INPUT_HOTKEY_BINDING,
         "GNOME has no global shortcuts: add a custom shortcut. (The kde portal", 0},
        {"KDE", INPUT_HOTKEY_PORTAL, "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
        EXPECT_EQ(InputActiveHotkeyRoute(), c.route);
        EXPECT_EQ(std::string(InputHotkeyRefusal()).substr(0, std::strlen(c.said)), c.said);
        InputShutdown();
        EXPECT_EQ(shortcutCalls().size(), c.calls);
    }
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_DATA_HOME");
}

// The desktop ends the shortcut's session (the binding revoked): the desktop's own shortcut is
// the way from then on, said, and the ended session is not closed again.
TEST_F(Shortcut, SessionEndedByTheDesktopFallsBack) {
    ASSERT_TRUE(startPortal()) << "the stand-in portal did not come up";
    ASSERT_TRUE(InputInit(INPUT_PORTAL)) << InputLastError();
    ASSERT_EQ(InputActiveHotkeyRoute(), INPUT_HOTKEY_PORTAL);
    askPortal("EndShortcuts", {});
    ASSERT_TRUE(waitFor([] { return InputActiveHotkeyRoute() == INPUT_HOTKEY_BINDING; }, 60));
    EXPECT_NE(std::string(InputHotkeyRefusal()).find("ended"), std::string::npos)
        << InputHotkeyRefusal();
    InputShutdown();
    const std::vector<std::string> want = {"shortcuts CreateSession app=org.datapop.Datapop",
                                           bindLine("SHIFT+Insert")};
    EXPECT_EQ(shortcutCalls(), want);
}

} // namespace
