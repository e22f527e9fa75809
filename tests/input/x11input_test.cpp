// The input layer on a real X server (its own Xvfb, no window manager) with a real xterm
// running `cat > FILE` as the other application: typing, the hotkey grab and the filter's
// verdict, key state, focus and the grab conflict.
#include <gtest/gtest.h> // before Xlib (xsession.h), whose macros None and Bool clash with it

#include "datapop/input.h"
#include "typingtext.h"
#include "x11/keyboard.h"
#include "xsession.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace datapop::input {
x11::Keyboard *X11KeyboardForTests();
}

namespace {

xsession::Server *g_server;
std::vector<std::pair<WPARAM, LPARAM>> g_seen;
HOOKPROC g_previous;
bool g_swallow = true;
UINT g_modifier = VK_SHIFT, g_key = VK_INSERT;

// Decides as the program's filter does: the hotkey key while its modifier is down.
LRESULT Filter(int code, WPARAM vk, LPARAM data) {
    g_seen.push_back({vk, data});
    if (g_swallow && code == HC_ACTION && vk == g_key && GetKeyState(g_modifier) < 0)
        return 1;
    return DefHookProc(code, vk, data, &g_previous);
}

// Posts the text as insertion does: three characters, then Yield.
void Type(HWND target, const std::string &ansi) {
    for (size_t i = 0; i < ansi.size(); i += 3) {
        for (size_t j = i; j < ansi.size() && j < i + 3; j++) {
            unsigned char c = ansi[j];
            if (c == '\t' || c == '\r')
                PostMessage(target, WM_KEYDOWN, c, static_cast<LPARAM>(0xC0000001));
            PostMessage(target, WM_CHAR, c, 1);
        }
        Yield();
    }
}

// A stand-in window manager on its own connection and thread: it announces
// _NET_ACTIVE_WINDOW and, asked to activate a window, gives it the focus a little later, as a
// real manager does once it has raised the window.
class FakeManager {
  public:
    explicit FakeManager(const char *display) : thread_([this, display] { Run(display); }) {
        while (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeManager() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<Window> requested{0};

  private:
    void Run(const char *display) {
        Display *d = XOpenDisplay(display);
        Window root = DefaultRootWindow(d);
        Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
        Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
        Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        for (Window on : {root, check})
            XChangeProperty(d, on, checkAtom, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&check), 1);
        XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&active), 1);
        XSelectInput(d, root, SubstructureRedirectMask);
        XSync(d, False);
        ready_ = true;
        while (!stop_) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ClientMessage && e.xclient.message_type == active) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    XSetInputFocus(d, e.xclient.window, RevertToParent, CurrentTime);
                    XFlush(d);
                    requested = e.xclient.window;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        XDeleteProperty(d, root, checkAtom);
        XDeleteProperty(d, root, supported);
        XDestroyWindow(d, check);
        XCloseDisplay(d);
    }
    std::atomic<bool> ready_{false}, stop_{false};
    std::thread thread_;
};

class X11Input : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!xsession::HaveProgram("Xvfb") || !xsession::HaveProgram("xterm") ||
            !xsession::HaveProgram("xdotool"))
            return;
        UserInit();
        g_server = new xsession::Server;
        if (!g_server->Start() || !InputInit(INPUT_X11)) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        InputShutdown();
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override {
        if (!g_server)
            GTEST_SKIP() << "needs Xvfb, xterm and xdotool";
        file = std::string(DATAPOP_BINARY_DIR) + "/x11input_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        window = g_server->StartTarget(file);
        ASSERT_NE(window, 0u) << "xterm did not come up";
        target = ForeignWindowHandle(window);
        SetFocus(target);
        ASSERT_EQ(GetFocus(), target);
        SetHotkey(VK_SHIFT, VK_INSERT);
        g_seen.clear();
        g_swallow = true;
        g_previous = SetWindowsHook(WH_KEYBOARD, Filter);
        // What xterm pastes on Shift+Insert when no one owns the selection.
        XStoreBytes(g_server->probe(), "PASTED", 6);
        XSync(g_server->probe(), False);
    }
    void TearDown() override {
        UnhookWindowsHook(WH_KEYBOARD, Filter);
        if (g_server)
            g_server->StopTarget();
    }
    void SetHotkey(UINT modifier, UINT key) {
        g_modifier = modifier;
        g_key = key;
        ASSERT_TRUE(InputSetHotkey(modifier, key));
    }
    // The spare keycodes once held no keysym; whether the server maps `sym` to any key.
    bool ServerMaps(KeySym sym) {
        Display *d = g_server->probe();
        int min, max, per;
        XDisplayKeycodes(d, &min, &max);
        KeySym *map = XGetKeyboardMapping(d, min, max - min + 1, &per);
        bool found = false;
        for (int i = 0; i < (max - min + 1) * per; i++)
            found |= map[i] == sym;
        XFree(map);
        return found;
    }
    // Types `ansi` (ending in Return) and answers the file once it holds `bytes` bytes.
    std::string TypeAndRead(const std::string &ansi, size_t bytes) {
        Type(target, ansi);
        xsession::WaitFor([&] { return xsession::ReadFile(file).size() >= bytes; }, 60);
        return xsession::ReadFile(file);
    }
    bool Xdotool(const std::vector<std::string> &keys) {
        std::vector<std::string> args{"xdotool"};
        args.insert(args.end(), keys.begin(), keys.end());
        return xsession::Run(args) == 0;
    }
    bool KeyDownInServer(KeySym sym) {
        char keys[32];
        XQueryKeymap(g_server->probe(), keys);
        KeyCode kc = XKeysymToKeycode(g_server->probe(), sym);
        return kc && (keys[kc / 8] & (1 << (kc % 8)));
    }
    size_t SeenPresses() const {
        size_t n = 0;
        for (auto &e : g_seen)
            n += !(e.second & (1u << 31));
        return n;
    }

    std::string file;
    Window window = 0;
    HWND target = nullptr;
};

TEST_F(X11Input, TypesUmlautsTabAndReturnExactly) {
    const std::string ansi = "M\xFCller, Stra\xDF"
                             "e 5\tBonn\r";
    const std::string want = "M\xC3\xBCller, Stra\xC3\x9F"
                             "e 5\tBonn\n";
    EXPECT_EQ(TypeAndRead(ansi, want.size()), want);
    EXPECT_FALSE(KeyDownInServer(XK_Shift_L));
    EXPECT_FALSE(KeyDownInServer(XK_Control_L));

    // The spare keycodes that typed ü and ß stay bound for the next insertion (a mapping given
    // back changes the keymap of every client again) and are given back when the layer ends.
    auto *kb = datapop::input::X11KeyboardForTests();
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(kb->boundSpares(), 2u);
    EXPECT_TRUE(ServerMaps(XK_udiaeresis));
    InputShutdown();
    EXPECT_FALSE(ServerMaps(XK_udiaeresis));
    EXPECT_FALSE(ServerMaps(XK_ssharp));
    ASSERT_TRUE(InputInit(INPUT_X11));
}

// A text announced before typing (as insertion announces it) has the keys it lacks bound
// before its first key, so no mapping changes while its keys are on their way.
TEST_F(X11Input, AnnouncedTextHasItsKeysBoundBeforeTheFirstKey) {
    InputPrepareText("M\xC3\xBCller Stra\xC3\x9F"
                     "e \xE2\x82\xAC");
    for (KeySym sym : {XK_udiaeresis, XK_ssharp, XK_EuroSign})
        EXPECT_TRUE(ServerMaps(sym)) << XKeysymToString(sym);
    EXPECT_EQ(TypeAndRead("M\xFCller Stra\xDF"
                          "e \x80\r",
                          20),
              "M\xC3\xBCller Stra\xC3\x9F"
              "e \xE2\x82\xAC\n");
}

TEST_F(X11Input, FiveThousandMixedCharactersArriveCompleteAndInOrder) {
    const std::string ansi = typingtext::Make(5000);
    const std::string want = typingtext::ToFile(ansi);
    std::string got = TypeAndRead(ansi, want.size());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
    EXPECT_FALSE(KeyDownInServer(XK_Shift_L));
}

// Characters far outside the layout (Turkish, Polish, Greek, Cyrillic) take spare keycodes,
// more of them than there are spares, and still arrive exactly and in order.
TEST_F(X11Input, FiveThousandCharactersOfFiveScriptsArriveExactly) {
    const std::string utf8 = typingtext::MakeUtf8(5000);
    const std::string want = typingtext::Utf8ToFile(utf8);
    typingtext::PostUtf8(target, utf8);
    xsession::WaitFor([&] { return xsession::ReadFile(file).size() >= want.size(); }, 120);
    std::string got = xsession::ReadFile(file);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
}

TEST_F(X11Input, SwallowedHotkeyReachesTheFilterNotTheApplication) {
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    ASSERT_TRUE(xsession::WaitFor([&] { return g_seen.size() >= 2; }));
    EXPECT_EQ(g_seen[0].first, WPARAM(VK_INSERT));
    EXPECT_EQ(g_seen[0].second & (1u << 31), 0);
    EXPECT_NE(g_seen[1].second & (1u << 31), 0);
    EXPECT_EQ(TypeAndRead("end\r", 4), "end\n");
}

TEST_F(X11Input, PassedOnHotkeyReachesTheApplication) {
    g_swallow = false;
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    // The replayed press ends the grab: its release goes to xterm directly.
    ASSERT_TRUE(xsession::WaitFor([&] { return g_seen.size() >= 1; }));
    EXPECT_EQ(TypeAndRead("end\r", 10), "PASTEDend\n");
}

TEST_F(X11Input, InsertAloneAlwaysReachesTheApplication) {
    ASSERT_TRUE(Xdotool({"key", "Insert"}));
    EXPECT_EQ(TypeAndRead("end\r", 8), "\x1b[2~end\n"); // xterm's sequence for Insert
    EXPECT_TRUE(g_seen.empty());
}

// Lock keys on: the hotkey still fires (each lock state is its own grab) and the text comes
// out as posted, Caps Lock included, since posted characters do not pass through it.
TEST_F(X11Input, LockKeysOnChangeNothing) {
    Display *d = g_server->probe();
    for (const char *lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        unsigned mask = XkbKeysymToModifiers(d, XStringToKeysym(lock));
        auto locked = [&] {
            XkbStateRec st;
            XkbGetState(d, XkbUseCoreKbd, &st);
            return (st.locked_mods & mask) != 0;
        };
        ASSERT_NE(mask, 0u);
        ASSERT_TRUE(Xdotool({"key", lock}));
        ASSERT_TRUE(xsession::WaitFor(locked));

        g_seen.clear();
        ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
        EXPECT_TRUE(xsession::WaitFor([&] { return SeenPresses() >= 1; }));
        const std::string ansi = "M\xFCller, Stra\xDF"
                                 "e 5\tBonn 0123 \xC4\r";
        std::string want = "M\xC3\xBCller, Stra\xC3\x9F"
                           "e 5\tBonn 0123 \xC3\x84\n";
        want = xsession::ReadFile(file) + want;
        EXPECT_EQ(TypeAndRead(ansi, want.size()), want);

        ASSERT_TRUE(Xdotool({"key", lock}));
        EXPECT_TRUE(xsession::WaitFor([&] { return !locked(); }));
    }
}

// A caller that posts without yielding still gets every key released once its work returns
// to the event loop.
TEST_F(X11Input, KeysPostedWithoutYieldAreReleased) {
    for (unsigned char c : std::string("A\xDC\rBC")) // ends on a shifted key
        PostMessage(target, WM_CHAR, c, 1);
    ASSERT_TRUE(xsession::WaitFor([&] { return xsession::ReadFile(file).size() >= 4; }))
        << "got: " << xsession::ReadFile(file);
    EXPECT_EQ(xsession::ReadFile(file), "A\xC3\x9C\n");
    EXPECT_FALSE(KeyDownInServer(XK_Shift_L));
}

// Keys for a window that went away are lost; they do not land in the program that has the
// focus now.
TEST_F(X11Input, KeysForAClosedWindowAreLost) {
    HWND closed = target;
    const std::string other = file + ".other";
    Window w = g_server->StartTarget(other, true); // while the first runs: its own window id
    ASSERT_NE(w, 0u);
    SetFocus(ForeignWindowHandle(w));
    XKillClient(g_server->probe(), window);
    XSync(g_server->probe(), False);
    Type(closed, "lost\r");
    EXPECT_EQ(GetFocus(), ForeignWindowHandle(w));
    Type(ForeignWindowHandle(w), "ok\r");
    ASSERT_TRUE(xsession::WaitFor([&] { return xsession::ReadFile(other).size() >= 3; }));
    EXPECT_EQ(xsession::ReadFile(other), "ok\n");
}

// The Shift of Shift+Insert still held when typing starts must not turn the text upper case.
TEST_F(X11Input, ModifierTheUserHoldsDoesNotChangeTheText) {
    ASSERT_TRUE(Xdotool({"keydown", "shift"}));
    EXPECT_EQ(TypeAndRead("abc 1\r", 6), "abc 1\n");
    ASSERT_TRUE(Xdotool({"keyup", "shift"}));
}

TEST_F(X11Input, KeyStateFollowsTheKeyboard) {
    const struct {
        const char *key;
        int vk;
    } keys[] = {{"F1", VK_F1},        {"F12", VK_F12},        {"Insert", VK_INSERT},
                {"Home", VK_HOME},    {"Prior", VK_PRIOR},    {"End", VK_END},
                {"Next", VK_NEXT},    {"KP_Begin", VK_CLEAR}, {"shift", VK_SHIFT},
                {"ctrl", VK_CONTROL}, {"alt", VK_MENU}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(Xdotool({"keydown", k.key}));
        EXPECT_LT(GetKeyState(k.vk), 0);
        ASSERT_TRUE(Xdotool({"keyup", k.key}));
        EXPECT_GE(GetKeyState(k.vk), 0);
    }
}

TEST_F(X11Input, HotkeyFollowsAChangeAtOnce) {
    SetHotkey(VK_CONTROL, VK_F5);
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    ASSERT_TRUE(Xdotool({"key", "ctrl+F5"}));
    ASSERT_TRUE(xsession::WaitFor([&] { return !g_seen.empty(); }));
    EXPECT_EQ(g_seen[0].first, WPARAM(VK_F5));
    EXPECT_EQ(TypeAndRead("end\r", 10), "PASTEDend\n"); // Shift+Insert went to xterm
}

TEST_F(X11Input, GrabHeldByAnotherClientIsReported) {
    Display *d = g_server->probe();
    KeyCode f7 = XKeysymToKeycode(d, XK_F7);
    XGrabKey(d, f7, ControlMask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    EXPECT_FALSE(InputSetHotkey(VK_CONTROL, VK_F7));
    EXPECT_NE(std::string(InputLastError()).find("Ctrl+F7"), std::string::npos) << InputLastError();
    XUngrabKey(d, f7, ControlMask, DefaultRootWindow(d));
    XSync(d, False);
    SetHotkey(VK_CONTROL, VK_F7);
    EXPECT_STREQ(InputLastError(), "");
}

// Giving the focus back goes through the window manager where there is one, and waits for it.
TEST_F(X11Input, FocusReturnsThroughTheWindowManager) {
    Display *d = g_server->probe();
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(GetFocus(), nullptr);
    {
        FakeManager wm(getenv("DISPLAY"));
        SetFocus(target);
        // The stand-in manager runs in a thread of its own: on a busy machine it may record the
        // request only after the layer has stopped waiting for it.
        xsession::WaitFor([&] { return wm.requested.load() != 0; });
        EXPECT_EQ(wm.requested.load(), window);
        EXPECT_EQ(GetFocus(), target);
    }
    EXPECT_EQ(TypeAndRead("wm\r", 3), "wm\n");
}

} // namespace
