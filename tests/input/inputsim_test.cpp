// The input layer on its simulated backend: filter chain, routing of key events under the
// hotkey grab, swallowing and passing on, key state, and the foreign-window operations.
#include "backend.h"
#include "datapop/inputsim.h"
#include "session.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    int code;
    WPARAM vk;
    LPARAM data;
};
std::vector<Seen> g_seen;
HOOKPROC g_previous;
LRESULT g_answer; // what the test filter answers; -1: pass on through DefHookProc

LRESULT TestFilter(int code, WPARAM vk, LPARAM data) {
    g_seen.push_back({code, vk, data});
    if (g_answer >= 0)
        return g_answer;
    return DefHookProc(code, vk, data, &g_previous);
}

std::vector<InputSimMessage> Messages(uint64_t w) {
    std::vector<InputSimMessage> out(InputSimMessages(w, nullptr, 0));
    InputSimMessages(w, out.data(), out.size());
    return out;
}

class InputSim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InputInit(INPUT_SIMULATED));
        ASSERT_TRUE(InputSetHotkey(VK_SHIFT, VK_INSERT));
        g_seen.clear();
        g_answer = 1;
        g_previous = SetWindowsHook(WH_KEYBOARD, TestFilter);
        app = InputSimCreateWindow();
        InputSimSetFocus(app);
    }
    void TearDown() override {
        UnhookWindowsHook(WH_KEYBOARD, TestFilter);
        InputShutdown();
    }
    // A full key stroke as the keyboard makes it; answers whether the press was swallowed.
    bool Stroke(UINT vk) {
        bool swallowed = InputSimKeyEvent(vk, FALSE);
        InputSimKeyEvent(vk, TRUE);
        return swallowed;
    }
    uint64_t app = 0;
};

TEST_F(InputSim, HotkeyReachesTheFilterWithCodeVkAndKeyData) {
    InputSimKeyEvent(VK_SHIFT, FALSE);
    EXPECT_TRUE(Stroke(VK_INSERT));
    InputSimKeyEvent(VK_SHIFT, TRUE);

    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].code, HC_ACTION);
    EXPECT_EQ(g_seen[0].vk, WPARAM(VK_INSERT));
    EXPECT_EQ(g_seen[0].data & 0xFFFF, 1);     // repeat count
    EXPECT_EQ(g_seen[0].data & (1u << 31), 0); // press
    EXPECT_NE(g_seen[1].data & (1u << 31), 0); // release
    EXPECT_NE(g_seen[1].data & (1u << 30), 0); // was down
    // The swallowed press and its release never reach the application; Shift does.
    for (const InputSimMessage &m : Messages(app))
        EXPECT_EQ(m.wParam, WPARAM(VK_SHIFT));
}

TEST_F(InputSim, PassedOnHotkeyReachesTheApplicationUnchanged) {
    g_answer = -1; // DefHookProc, end of chain
    InputSimSetKeyDown(VK_SHIFT, TRUE);
    EXPECT_FALSE(Stroke(VK_INSERT));
    auto msgs = Messages(app);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(msgs[0].wParam, WPARAM(VK_INSERT));
    EXPECT_EQ(msgs[0].lParam, g_seen[0].data);
    EXPECT_EQ(msgs[1].msg, UINT(WM_KEYUP));
}

TEST_F(InputSim, OnlyTheHotkeyKeyWithItsModifierIsFiltered) {
    EXPECT_FALSE(Stroke(VK_INSERT)); // Insert alone
    InputSimSetKeyDown(VK_SHIFT, TRUE);
    EXPECT_FALSE(Stroke(VK_HOME)); // Shift with another key
    InputSimSetKeyDown(VK_SHIFT, FALSE);
    InputSimSetKeyDown(VK_CONTROL, TRUE);
    EXPECT_FALSE(Stroke(VK_INSERT)); // the wrong modifier
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Messages(app).size(), 6u);
}

TEST_F(InputSim, HotkeyChangeTakesEffectAtOnce) {
    ASSERT_TRUE(InputSetHotkey(VK_CONTROL, VK_F5));
    InputSimSetKeyDown(VK_SHIFT, TRUE);
    EXPECT_FALSE(Stroke(VK_INSERT));
    InputSimSetKeyDown(VK_SHIFT, FALSE);
    InputSimSetKeyDown(VK_CONTROL, TRUE);
    EXPECT_TRUE(Stroke(VK_F5));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].vk, WPARAM(VK_F5));
}

// A held key that is no X modifier (F1 from "HOTKEY1=0") cannot be part of the grab: every
// event of the key reaches the filter, which asks the key state.
TEST_F(InputSim, NonModifierHeldKeyLetsTheFilterDecideByKeyState) {
    ASSERT_TRUE(InputSetHotkey(VK_F1, VK_INSERT));
    g_answer = -1;
    EXPECT_FALSE(Stroke(VK_INSERT));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_GE(GetKeyState(VK_F1), 0);
    InputSimKeyEvent(VK_F1, FALSE);
    EXPECT_LT(GetKeyState(VK_F1), 0);
    EXPECT_LT(GetAsyncKeyState(VK_F1), 0);
    InputSimKeyEvent(VK_F1, TRUE);
    EXPECT_GE(GetKeyState(VK_F1), 0);
}

TEST_F(InputSim, KeyStateTableCoversTheHotkeyKeys) {
    const UINT keys[] = {VK_F1,  VK_F12,  VK_INSERT, VK_HOME, VK_PRIOR,  VK_CLEAR,
                         VK_END, VK_NEXT, VK_SHIFT,  VK_MENU, VK_CONTROL};
    for (UINT vk : keys) {
        EXPECT_GE(GetKeyState(vk), 0) << vk;
        InputSimSetKeyDown(vk, TRUE);
        EXPECT_LT(GetKeyState(vk), 0) << vk;
    }
    InputSimReleaseAll();
    for (UINT vk : keys)
        EXPECT_GE(GetKeyState(vk), 0) << vk;
    EXPECT_GE(GetKeyState(-1), 0);
    EXPECT_GE(GetKeyState(0x1000), 0);
}

// Chain: the newest filter runs first; DefHookProc hands on to the one it displaced, and a
// filter removed meanwhile is no longer called.
LRESULT g_firstCalls;
LRESULT First(int, WPARAM, LPARAM) {
    return ++g_firstCalls, 7;
}

TEST(InputHooks, ChainAndUnhook) {
    ASSERT_TRUE(InputInit(INPUT_SIMULATED));
    g_seen.clear();
    g_answer = -1;
    g_firstCalls = 0;
    EXPECT_EQ(SetWindowsHook(WH_KEYBOARD, First), nullptr);
    g_previous = SetWindowsHook(WH_KEYBOARD, TestFilter);
    EXPECT_EQ(g_previous, &First);
    uint64_t app = InputSimCreateWindow();
    InputSimSetFocus(app);
    InputSimSetKeyDown(VK_SHIFT, TRUE);
    EXPECT_TRUE(InputSimKeyEvent(VK_INSERT, FALSE)); // First answers 7: swallowed
    InputSimKeyEvent(VK_INSERT, TRUE);
    EXPECT_EQ(g_firstCalls, 2);

    EXPECT_TRUE(UnhookWindowsHook(WH_KEYBOARD, First));
    EXPECT_FALSE(UnhookWindowsHook(WH_KEYBOARD, First));
    EXPECT_FALSE(InputSimKeyEvent(VK_INSERT, FALSE)); // chain ends at TestFilter: passed on
    EXPECT_EQ(g_firstCalls, 2);
    EXPECT_EQ(SetWindowsHook(3, First), nullptr); // only WH_KEYBOARD
    UnhookWindowsHook(WH_KEYBOARD, TestFilter);
    EXPECT_EQ(DefHookProc(0, VK_INSERT, 0, &g_previous), 0);
    InputShutdown();
}

TEST_F(InputSim, ForeignWindowsRecordPostsAndFocus) {
    uint64_t other = InputSimCreateWindow();
    HWND target = InputSimWindow(app);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(GetFocus(), target);
    SetFocus(InputSimWindow(other));
    EXPECT_EQ(InputSimFocus(), other);

    PostMessage(target, WM_KEYDOWN, VK_RETURN, 0xC0000001);
    PostMessage(target, WM_CHAR, 13, 1);
    PostMessage(target, WM_CHAR, 0xFC, 1); // ANSI ü, unchanged
    Yield();
    auto msgs = Messages(app);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(msgs[0].lParam, LPARAM(0xC0000001));
    char text[8];
    EXPECT_EQ(InputSimText(app, text, sizeof text), 2u);
    EXPECT_STREQ(text, "\r\xFC");
    EXPECT_EQ(InputSimYieldCount(), 1u);
    EXPECT_TRUE(Messages(other).empty());
}

// UTF-8 goes out as code points, a byte that is no UTF-8 as its CP1252 character, Tab and
// Return with their key-down first, and no more characters than asked for.
TEST_F(InputSim, Utf8TextIsPostedAsCodePoints) {
    HWND target = InputSimWindow(app);
    const char text[] = "\tı\xFC€\x80\rЖ";
    size_t used = InputPostUtf8(target, text, 6);
    EXPECT_EQ(used, sizeof text - 1 - 2); // all but Ж
    EXPECT_EQ(InputPostUtf8(target, text + used, 6), 2u);
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const auto &m : Messages(app))
        got.push_back({m.msg, m.wParam});
    const std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_KEYDOWN, 9},   {WM_CHAR, 9},     {WM_CHAR, 0x131}, {WM_CHAR, 0xFC}, {WM_CHAR, 0x20AC},
        {WM_CHAR, 0x20AC}, {WM_KEYDOWN, 13}, {WM_CHAR, 13},    {WM_CHAR, 0x416}};
    EXPECT_EQ(got, want);
}

TEST(InputInitChoice, WaylandWithoutXNamesTheCommandLineTool) {
    const char *display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    for (InputBackend b : {INPUT_X11, INPUT_PORTAL}) {
        EXPECT_FALSE(InputInit(b));
        EXPECT_NE(std::string(InputLastError()).find("datapop expand"), std::string::npos);
        EXPECT_EQ(InputActiveBackend(), INPUT_AUTO);
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("DATAPOP_INPUT", "simulated", 1);
    EXPECT_TRUE(InputInit(INPUT_AUTO));
    EXPECT_EQ(InputActiveBackend(), INPUT_SIMULATED);
    InputShutdown();
    unsetenv("DATAPOP_INPUT");
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

// GNOME and KDE offer no virtual keyboard: the portal where it can type, else XWayland's X11
// (said, as only X11 programs get the text), else the portal, which refuses with the reason. The
// hotkey comes through the portal's global shortcut on Wayland sessions that offer it, except on
// wlroots, whose compositor binds it; else the desktop's own shortcut, or the X11 grab.
TEST(InputInitChoice, DesktopWithoutVirtualKeyboardFallsBackToXwayland) {
    using datapop::input::ChooseBackend;
    using datapop::input::ChooseHotkeyRoute;
    const std::vector<std::string> gnome = {"wl_compositor", "wl_seat", "xdg_wm_base"};
    const std::vector<std::string> sway = {"wl_seat", "zwp_virtual_keyboard_manager_v1"};
    constexpr InputHotkeyRoute keys = INPUT_HOTKEY_KEYS, binding = INPUT_HOTKEY_BINDING,
                               shortcut = INPUT_HOTKEY_PORTAL;
    const struct {
        const char *what, *setting;
        bool x11Session, wayland, display, portal, shortcuts;
        std::vector<std::string> globals;
        InputBackend want;
        bool xwaylandOnly;
        InputHotkeyRoute hotkey;
    } cases[] = {
        {"portal can type", "auto", false, true, true, true, false, gnome, INPUT_PORTAL, false,
         binding},
        {"portal types, shortcut", "auto", false, true, true, true, true, gnome, INPUT_PORTAL,
         false, shortcut},
        {"no portal, XWayland", "auto", false, true, true, false, false, gnome, INPUT_X11, true,
         keys},
        {"XWayland, shortcut", "auto", false, true, true, false, true, gnome, INPUT_X11, true,
         shortcut},
        {"no portal, no XWayland", "auto", false, true, false, false, false, gnome, INPUT_PORTAL,
         false, binding},
        {"virtual keyboard wins", "auto", false, true, true, true, false, sway, INPUT_WLROOTS,
         false, binding},
        {"compositor binds, not the portal", "auto", false, true, true, true, true, sway,
         INPUT_WLROOTS, false, binding},
        {"no compositor answers",
         "auto",
         false,
         true,
         true,
         false,
         false,
         {},
         INPUT_X11,
         false,
         keys},
        {"X only", "auto", false, false, true, false, true, {}, INPUT_X11, false, keys},
        {"X session beside a Wayland display", "auto", true, true, true, true, true, gnome,
         INPUT_X11, false, keys},
        {"setting x11 is no fallback", "x11", false, true, true, false, false, gnome, INPUT_X11,
         false, keys},
        {"setting portal stays", "portal", false, true, true, false, false, gnome, INPUT_PORTAL,
         false, binding},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        datapop::input::SessionFacts facts;
        facts.setting = c.setting;
        facts.x11Session = c.x11Session;
        facts.wayland = c.wayland;
        facts.display = c.display;
        facts.globals = c.globals;
        auto yes = +[] { return true; };
        auto no = +[] { return false; };
        auto choice = ChooseBackend(facts, c.portal ? yes : no);
        EXPECT_EQ(choice.backend, c.want);
        EXPECT_EQ(choice.xwaylandOnly, c.xwaylandOnly);
        EXPECT_EQ(ChooseHotkeyRoute(facts, choice.backend, c.shortcuts ? yes : no), c.hotkey);
    }
}

} // namespace

namespace {

// The line each desktop needs for its own shortcut to run the popup, for the hotkey chosen.
TEST(HotkeySetup, EachDesktopGetsItsOwnLine) {
    const struct {
        const char *var, *value;
        UINT modifiers, key;
        const char *line;
    } cases[] = {
        {"SWAYSOCK", "/run/sway.sock", MOD_SHIFT, VK_INSERT,
         "bindsym Shift+Insert exec popdb --popup\n"},
        {"SWAYSOCK", "/run/sway.sock", MOD_CONTROL | MOD_ALT, 'K',
         "bindsym Ctrl+Alt+k exec popdb --popup\n"},
        {"SWAYSOCK", "/run/sway.sock", MOD_WIN, VK_F9, "bindsym Mod4+F9 exec popdb --popup\n"},
        {"HYPRLAND_INSTANCE_SIGNATURE", "x", MOD_CONTROL, VK_F5,
         "bind = CTRL, F5, exec, popdb --popup\n"},
        {"HYPRLAND_INSTANCE_SIGNATURE", "x", MOD_WIN | MOD_SHIFT, VK_PRIOR,
         "bind = SHIFT SUPER, Prior, exec, popdb --popup\n"},
        {"XDG_CURRENT_DESKTOP", "labwc:wlroots", MOD_ALT, VK_HOME,
         "<keybind key=\"A-Home\"><action name=\"Execute\" command=\"popdb --popup\"/>"},
        {"XDG_CURRENT_DESKTOP", "labwc:wlroots", MOD_CONTROL | MOD_WIN, '1', "key=\"C-W-1\""},
        {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME", MOD_SHIFT, VK_INSERT, "binding '<Shift>Insert'\n"},
        {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME", MOD_CONTROL | MOD_ALT, 'K',
         "binding '<Control><Alt>k'\n"},
        {"XDG_CURRENT_DESKTOP", "KDE", MOD_SHIFT, VK_INSERT,
         "\"popdb --popup\", shortcut Shift+Insert"},
        {"XDG_CURRENT_DESKTOP", "KDE", MOD_WIN, VK_F9, "shortcut Meta+F9."},
        {"XDG_CURRENT_DESKTOP", "Unknown", MOD_CONTROL | MOD_ALT, 'K', "Bind Ctrl+Alt+K in"},
    };
    for (const char *v :
         {"SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "LABWC_PID", "XDG_CURRENT_DESKTOP"})
        unsetenv(v);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv(c.var, c.value, 1);
        std::string text = InputHotkeySetup(c.modifiers, c.key, "popdb --popup");
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        unsetenv(c.var);
    }
}

} // namespace
