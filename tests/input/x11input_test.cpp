// The input layer on a real X server (its own Xvfb, no window manager) with a real xterm
// running `cat > FILE` as the other application: typing, the hotkey grab and the filter's
// verdict, key state, focus and the grab conflict.
#include <gtest/gtest.h>  // before Xlib (xsession.h), whose macros None and Bool clash with it

#include "datapop/input.h"
#include "typingtext.h"
#include "x11keyboard.h"
#include "xsession.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <string>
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
LRESULT Filter(int code, WPARAM vk, LPARAM data)
{
    g_seen.push_back({vk, data});
    if (g_swallow && code == HC_ACTION && vk == g_key && GetKeyState(g_modifier) < 0)
        return 1;
    return DefHookProc(code, vk, data, &g_previous);
}

// Posts the text as insertion does: three characters, then Yield.
void Type(HWND target, const std::string &ansi)
{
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

class X11Input : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!xsession::HaveProgram("Xvfb") || !xsession::HaveProgram("xterm") || !xsession::HaveProgram("xdotool"))
            return;
        UserInit();
        g_server = new xsession::Server;
        if (!g_server->Start() || !InputInit(INPUT_X11)) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        InputShutdown();
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override
    {
        if (!g_server)
            GTEST_SKIP() << "needs Xvfb, xterm and xdotool";
        file = std::string(DATAPOP_BINARY_DIR) + "/x11input_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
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
    void TearDown() override
    {
        UnhookWindowsHook(WH_KEYBOARD, Filter);
        if (g_server)
            g_server->StopTarget();
    }
    void SetHotkey(UINT modifier, UINT key)
    {
        g_modifier = modifier;
        g_key = key;
        ASSERT_TRUE(InputSetHotkey(modifier, key));
    }
    // The spare keycodes once held no keysym; whether the server maps `sym` to any key.
    bool ServerMaps(KeySym sym)
    {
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
    std::string TypeAndRead(const std::string &ansi, size_t bytes)
    {
        Type(target, ansi);
        xsession::WaitFor([&] { return xsession::ReadFile(file).size() >= bytes; }, 60);
        return xsession::ReadFile(file);
    }
    bool Xdotool(const std::vector<std::string> &keys)
    {
        std::vector<std::string> args{"xdotool"};
        args.insert(args.end(), keys.begin(), keys.end());
        return xsession::Run(args) == 0;
    }
    bool KeyDownInServer(KeySym sym)
    {
        char keys[32];
        XQueryKeymap(g_server->probe(), keys);
        KeyCode kc = XKeysymToKeycode(g_server->probe(), sym);
        return kc && (keys[kc / 8] & (1 << (kc % 8)));
    }
    size_t SeenPresses() const
    {
        size_t n = 0;
        for (auto &e : g_seen)
            n += !(e.second & (1u << 31));
        return n;
    }

    std::string file;
    Window window = 0;
    HWND target = nullptr;
};

TEST_F(X11Input, TypesUmlautsTabAndReturnExactly)
{
    const std::string ansi = "M\xFCller, Stra\xDF" "e 5\tBonn\r";
    const std::string want = "M\xC3\xBCller, Stra\xC3\x9F" "e 5\tBonn\n";
    EXPECT_EQ(TypeAndRead(ansi, want.size()), want);
    EXPECT_FALSE(KeyDownInServer(XK_Shift_L));
    EXPECT_FALSE(KeyDownInServer(XK_Control_L));

    // The spare keycodes that typed ü and ß are given back once typing has been quiet.
    auto *kb = datapop::input::X11KeyboardForTests();
    ASSERT_NE(kb, nullptr);
    EXPECT_TRUE(xsession::WaitFor([&] { return kb->boundSpares() == 0; }, 10));
    EXPECT_FALSE(ServerMaps(XK_udiaeresis));
    EXPECT_FALSE(ServerMaps(XK_ssharp));
}

TEST_F(X11Input, FiveThousandMixedCharactersArriveCompleteAndInOrder)
{
    const std::string ansi = typingtext::Make(5000);
    const std::string want = typingtext::ToFile(ansi);
    std::string got = TypeAndRead(ansi, want.size());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte " << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    EXPECT_FALSE(KeyDownInServer(XK_Shift_L));
}

TEST_F(X11Input, SwallowedHotkeyReachesTheFilterNotTheApplication)
{
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    ASSERT_TRUE(xsession::WaitFor([&] { return g_seen.size() >= 2; }));
    EXPECT_EQ(g_seen[0].first, WPARAM(VK_INSERT));
    EXPECT_EQ(g_seen[0].second & (1u << 31), 0);
    EXPECT_NE(g_seen[1].second & (1u << 31), 0);
    EXPECT_EQ(TypeAndRead("end\r", 4), "end\n");
}

TEST_F(X11Input, PassedOnHotkeyReachesTheApplication)
{
    g_swallow = false;
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    // The replayed press ends the grab: its release goes to xterm directly.
    ASSERT_TRUE(xsession::WaitFor([&] { return g_seen.size() >= 1; }));
    EXPECT_EQ(TypeAndRead("end\r", 10), "PASTEDend\n");
}

TEST_F(X11Input, InsertAloneAlwaysReachesTheApplication)
{
    ASSERT_TRUE(Xdotool({"key", "Insert"}));
    EXPECT_EQ(TypeAndRead("end\r", 8), "\x1b[2~end\n");  // xterm's sequence for Insert
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(X11Input, NumLockOnChangesNothing)
{
    Display *d = g_server->probe();
    auto numLockOn = [&] {
        XkbStateRec st;
        XkbGetState(d, XkbUseCoreKbd, &st);
        return st.locked_mods & XkbKeysymToModifiers(d, XK_Num_Lock);
    };
    ASSERT_TRUE(Xdotool({"key", "Num_Lock"}));
    ASSERT_TRUE(xsession::WaitFor([&] { return numLockOn() != 0; }));

    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    EXPECT_TRUE(xsession::WaitFor([&] { return SeenPresses() >= 1; }));
    const std::string ansi = "M\xFCller, Stra\xDF" "e 5\tBonn\r";
    const std::string want = "M\xC3\xBCller, Stra\xC3\x9F" "e 5\tBonn\n";
    EXPECT_EQ(TypeAndRead(ansi, want.size()), want);

    ASSERT_TRUE(Xdotool({"key", "Num_Lock"}));
    EXPECT_TRUE(xsession::WaitFor([&] { return numLockOn() == 0; }));
}

// The Shift of Shift+Insert still held when typing starts must not turn the text upper case.
TEST_F(X11Input, ModifierTheUserHoldsDoesNotChangeTheText)
{
    ASSERT_TRUE(Xdotool({"keydown", "shift"}));
    EXPECT_EQ(TypeAndRead("abc 1\r", 6), "abc 1\n");
    ASSERT_TRUE(Xdotool({"keyup", "shift"}));
}

TEST_F(X11Input, KeyStateFollowsTheKeyboard)
{
    const struct {
        const char *key;
        int vk;
    } keys[] = {{"F1", VK_F1},     {"F12", VK_F12},     {"Insert", VK_INSERT}, {"Home", VK_HOME},
                {"Prior", VK_PRIOR}, {"End", VK_END},     {"Next", VK_NEXT},     {"KP_Begin", VK_CLEAR},
                {"shift", VK_SHIFT}, {"ctrl", VK_CONTROL}, {"alt", VK_MENU}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(Xdotool({"keydown", k.key}));
        EXPECT_LT(GetKeyState(k.vk), 0);
        ASSERT_TRUE(Xdotool({"keyup", k.key}));
        EXPECT_GE(GetKeyState(k.vk), 0);
    }
}

TEST_F(X11Input, HotkeyFollowsAChangeAtOnce)
{
    SetHotkey(VK_CONTROL, VK_F5);
    ASSERT_TRUE(Xdotool({"key", "shift+Insert"}));
    ASSERT_TRUE(Xdotool({"key", "ctrl+F5"}));
    ASSERT_TRUE(xsession::WaitFor([&] { return !g_seen.empty(); }));
    EXPECT_EQ(g_seen[0].first, WPARAM(VK_F5));
    EXPECT_EQ(TypeAndRead("end\r", 10), "PASTEDend\n");  // Shift+Insert went to xterm
}

TEST_F(X11Input, GrabHeldByAnotherClientIsReported)
{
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

}  // namespace
