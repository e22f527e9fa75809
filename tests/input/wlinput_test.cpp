// The wlroots backend on a private headless sway with a foot terminal running cat as the
// other program: the text posted as insertion posts it arrives exactly, characters the
// keymap lacks included, and the keymap the virtual keyboard hands the seat stays the
// user's own.
#include "datapop/input.h"
#include "datapop/kernel.h"
#include "swaysession.h"
#include "typingtext.h"
#include "wayland/keyboard.h"
#include "wlfocus.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace datapop::input {
wl::Keyboard *WlKeyboardForTests();
}

namespace {

swaysession::Sway *g_sway;

void Pump() {
    QCoreApplication::processEvents();
}

class WlInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!swaysession::Have("sway") || !swaysession::Have("foot"))
            return;
        g_sway = new swaysession::Sway;
        setenv("WAYLAND_DISPLAY", "", 1);
        if (!g_sway->Start()) {
            delete g_sway;
            g_sway = nullptr;
            return;
        }
        setenv("WAYLAND_DISPLAY", g_sway->display().c_str(), 1);
        UserInit();
        if (!InputInit(INPUT_WLROOTS)) {
            delete g_sway;
            g_sway = nullptr;
        }
    }
    static void TearDownTestSuite() {
        InputShutdown();
        delete g_sway;
        g_sway = nullptr;
        unsetenv("WAYLAND_DISPLAY");
    }
    void SetUp() override {
        if (!g_sway)
            GTEST_SKIP() << "needs sway and foot";
        file = g_sway->path("typed.txt");
        ASSERT_TRUE(g_sway->StartTarget(file)) << "foot did not come up with the focus";
        target = ForeignWindowHandle(1); // the window that had the focus before ours
        SetFocus(target);
    }
    std::string TypeAndRead(const std::string &utf8, size_t bytes) {
        typingtext::PostUtf8(target, utf8);
        swaysession::WaitFor([&] { return drvtest::ReadFile(file).size() >= bytes; }, 120, Pump);
        return drvtest::ReadFile(file);
    }
    std::string file;
    HWND target = nullptr;
};

TEST_F(WlInput, TableOfTextsArrivesExactly) {
    const struct {
        const char *what, *text, *want;
    } cases[] = {
        {"umlauts and sharp s", "Müller, Straße, Öl, Ärger", "Müller, Straße, Öl, Ärger"},
        {"euro sign", "€12,50", "€12,50"},
        {"tab and return as keys", "Name\tVorname\r", "Name\tVorname\n"},
        {"characters no layout here has", "Yılmaz Łukasz Ωμέγα Жуков", "Yılmaz Łukasz Ωμέγα Жуков"},
        {"upper case and shifted signs", "ABC !\"#$%&/()=?", "ABC !\"#$%&/()=?"},
        {"ANSI bytes", "M\xFCller \x80", "Müller €"},
    };
    std::string want;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        want += c.want;
        EXPECT_EQ(TypeAndRead(c.text, want.size()), want);
    }
    // Characters posted one by one with no word ahead (as an ANSI host posts) get their keys
    // as they come.
    for (uint32_t c : {0x11Eu, 0x11Fu, 0x20u, 0xD1u, 0x416u, 0xFCu})
        PostMessage(target, WM_CHAR, c, 1);
    Yield();
    want += "Ğğ ÑЖü";
    swaysession::WaitFor([&] { return drvtest::ReadFile(file).size() >= want.size(); }, 60, Pump);
    EXPECT_EQ(drvtest::ReadFile(file), want);
    // The keymap the seat got is the user's own with the spare keys added, not a few keys.
    datapop::wl::Keyboard *kb = datapop::input::WlKeyboardForTests();
    ASSERT_NE(kb, nullptr);
    for (const char *key : {"<AE01>", "<AC01>", "<RTRN>", "<LFSH>"})
        EXPECT_NE(kb->keymapText().find(key), std::string::npos) << key;
    EXPECT_GT(kb->boundSpares(), 10u);
}

TEST_F(WlInput, FiveThousandCharactersOfFiveScriptsArriveExactly) {
    const std::string utf8 = typingtext::MakeUtf8(5000);
    const std::string want = typingtext::Utf8ToFile(utf8);
    std::string got = TypeAndRead(utf8, want.size());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
}

// A target that stops reading for most of a second (a busy machine) keeps its connection,
// which the compositor ends once a socket's worth of events waits unread, and gets every key.
TEST_F(WlInput, ATargetThatStopsReadingAWhileGetsEveryKey) {
    const std::string utf8 = typingtext::MakeUtf8(3000);
    const std::string want = typingtext::Utf8ToFile(utf8);
    pid_t foot = g_sway->target();
    ASSERT_EQ(kill(foot, SIGSTOP), 0);
    std::thread waker([foot] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        kill(foot, SIGCONT);
    });
    std::string got = TypeAndRead(utf8, want.size());
    waker.join();
    EXPECT_EQ(kill(foot, 0), 0) << "foot is gone";
    EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes";
}

// A window of ours still holds the compositor's focus when typing begins (the toolkit's own
// view says otherwise: offscreen, it has no windows): no key may reach it, and the text goes
// to the target once the compositor has handed the focus back.
TEST_F(WlInput, KeysWaitUntilTheCompositorHasTakenTheFocusFromOurWindow) {
    std::string ours = g_sway->path("ours.txt");
    ASSERT_TRUE(g_sway->StartTarget(ours, datapop::input::wlfocus::OurAppId()))
        << "the window with our app id did not come up with the focus";
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string kill = "swaymsg -s '" + g_sway->IpcSocket() + "' '[app_id=\"" +
                           datapop::input::wlfocus::OurAppId() + "\"] kill' >/dev/null";
        EXPECT_EQ(std::system(kill.c_str()), 0);
    });
    std::string got = TypeAndRead("Müller\r", 8);
    closer.join();
    EXPECT_EQ(got, "Müller\n");
    EXPECT_EQ(drvtest::ReadFile(ours), "");
}

} // namespace

namespace {

// The session decides unless the setting does: a compositor with a virtual keyboard is
// wlroots, an X session is X11 even with a Wayland display about, INPUT= overrides both.
TEST_F(WlInput, SessionAndSettingChooseTheBackend) {
    drvtest::TempDir dir;
    std::string ini = dir / "win.ini";
    SetProfilePath(ini);
    EXPECT_EQ(InputChooseBackend(), INPUT_WLROOTS);
    EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "offscreen") << "a test's platform stays";
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_EQ(InputChooseBackend(), INPUT_X11);
    unsetenv("XDG_SESSION_TYPE");
    drvtest::WriteFile(ini, "[DATAPOP]\nINPUT=x11\n");
    EXPECT_EQ(InputChooseBackend(), INPUT_X11);
    drvtest::WriteFile(ini, "[DATAPOP]\nINPUT=Wlroots\n");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_EQ(InputChooseBackend(), INPUT_WLROOTS);
    unsetenv("XDG_SESSION_TYPE");
    SetProfilePath("");
}

} // namespace
