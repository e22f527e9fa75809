/* input.cpp - the backend-independent part of the input layer: the filter chain, the hotkey,
 * key state and the choice of backend. */
#include "inputbackend.h"
#include "textinput.h"
#include "wlkeyboard.h"

#include "datapop/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace datapop::input {
namespace {

// The one state behind all functions here. The chain, the hotkey and the fallback flags outlive
// InputShutdown, so a later InputInit takes up the same hotkey and filters; backend, kind and
// route belong to one run.
struct InputState {
    const BackendOps *backend = nullptr;
    InputBackend kind = INPUT_AUTO;
    std::vector<HOOKPROC> chain; // head first
    UINT modifierVk = VK_SHIFT;  // the program's default hotkey, Shift+Insert
    UINT keyVk = VK_INSERT;
    std::string error;
    bool pressing = false;       // a hotkey press made by the trigger: its modifier counts as down
    bool fallbackSaid = false;   // the XWayland fallback was said on stderr
    bool fallbackNotice = false; // ... and is yet to be shown once in a message box
    InputHotkeyRoute route = INPUT_HOTKEY_KEYS;
    std::string hotkeyRefusal;
    InputBackend detected = INPUT_AUTO; // what the last probe found by the session, not the setting
} g;

const char kXwaylandOnly[] =
    "typing through the desktop portal is not possible on this desktop, so text is typed "
    "through XWayland: only X11 (XWayland) programs receive it until the portal works.";

void fail(const std::string &text) {
    g.error = text;
    std::fprintf(stderr, "DATAPOP: %s\n", text.c_str());
}

// A variable set to the empty string counts as not set.
bool set(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}

// fallbackSaid is never reset, so probing or starting again neither repeats the line on stderr nor
// raises the message box a second time in this process.
void noteFallback() {
    if (g.fallbackSaid)
        return;
    g.fallbackSaid = true;
    g.fallbackNotice = true;
    std::fprintf(stderr, "DATAPOP: %s\n", kXwaylandOnly);
}

// The compositor's interfaces are asked only when the backend is to be chosen.
SessionFacts sessionFacts(bool globals) {
    SessionFacts facts;
    facts.setting = GetProfileStr("DATAPOP", "INPUT", "auto");
    const char *session = std::getenv("XDG_SESSION_TYPE");
    facts.x11Session = session && std::strcmp(session, "x11") == 0;
    facts.wayland = set("WAYLAND_DISPLAY");
    facts.display = set("DISPLAY");
    // Without this query globals stays empty, which ChooseBackend takes as no Wayland connection.
    // ChooseHotkeyRoute reads only the flags, so its caller passes false and saves the query.
    if (globals && facts.wayland && !facts.x11Session)
        facts.globals = wl::Globals(nullptr);
    return facts;
}

InputBackend probe() {
    const char *choice = std::getenv("DATAPOP_INPUT");
    // The environment outranks the INPUT setting, and it is the only way to the simulated backend
    // from here, since ChooseBackend does not accept that name.
    if (choice && std::strcmp(choice, "simulated") == 0)
        return g.detected = INPUT_SIMULATED;
    SessionFacts facts = sessionFacts(true);
    BackendChoice chosen = ChooseBackend(facts, PortalTyperUsable);
    if (chosen.xwaylandOnly)
        noteFallback();
    // Stays INPUT_AUTO when the setting names a backend. InputInit compares its backend with this,
    // so a portal asked for by name fails with its error instead of giving way to XWayland.
    g.detected = strcasecmp(facts.setting.c_str(), "auto") == 0 ? chosen.backend : INPUT_AUTO;
    return chosen.backend;
}

// Reads g.kind, so the running backend must be recorded before any portal binding is tried. With
// the X11 backend the route falls back to the keys, with the portal backend to the desktop's own
// shortcut.
void withoutPortalShortcut(const std::string &why) {
    g.hotkeyRefusal = why;
    std::fprintf(stderr, "DATAPOP: %s\n", why.c_str());
    g.route = RouteWithoutPortal(g.kind);
}

// Binds the hotkey as the portal's shortcut; when the portal will not, the route without it.
void bindPortalShortcut() {
    std::string error;
    // Captures nothing because StartPortalShortcut takes a plain function pointer. It may run long
    // after this function has returned, so it works on g alone.
    auto ended = [] {
        withoutPortalShortcut("The desktop portal ended the hotkey's global shortcut; the "
                              "desktop's own shortcut running popdb --popup can take its place.");
    };
    if (!StartPortalShortcut(g.modifierVk, g.keyVk, ended, error))
        withoutPortalShortcut("The desktop portal did not bind the hotkey as a global shortcut (" +
                              error + ").");
}

} // namespace

bool offers(const std::vector<std::string> &globals, const char *interface) {
    return std::find(globals.begin(), globals.end(), interface) != globals.end();
}

// Example: with setting "auto", WAYLAND_DISPLAY and DISPLAY set, and interfaces that lack the
// virtual keyboard, portalUsable() is asked. If it says no, the answer is X11 with xwaylandOnly
// true, and probe() then notes the fallback. A session marked x11, or one whose interface list is
// empty, gets plain X11 without the portal being asked.
BackendChoice ChooseBackend(const SessionFacts &facts, bool (*portalUsable)()) {
    for (InputBackend b : {INPUT_X11, INPUT_WLROOTS, INPUT_PORTAL})
        if (strcasecmp(facts.setting.c_str(), InputBackendName(b)) == 0)
            return {b, false};
    if (facts.wayland && !facts.x11Session && !facts.globals.empty()) {
        if (offers(facts.globals, "zwp_virtual_keyboard_manager_v1"))
            return {INPUT_WLROOTS, false};
        if (portalUsable())
            return {INPUT_PORTAL, false};
        // Without a display either, the portal backend refuses with the reason.
        if (facts.display)
            return {INPUT_X11, true};
        return {INPUT_PORTAL, false};
    }
    return {INPUT_X11, false};
}

InputHotkeyRoute RouteWithoutPortal(InputBackend backend) {
    return backend == INPUT_WLROOTS || backend == INPUT_PORTAL ? INPUT_HOTKEY_BINDING
                                                               : INPUT_HOTKEY_KEYS;
}

InputHotkeyRoute ChooseHotkeyRoute(const SessionFacts &facts, InputBackend backend,
                                   bool (*shortcutsUsable)()) {
    // A wlroots compositor binds the key itself, in the line --setup-hotkey prints.
    if (backend == INPUT_SIMULATED || backend == INPUT_WLROOTS)
        return RouteWithoutPortal(backend);
    // Tests the session, not the backend, so X11 typing through XWayland can still take its hotkey
    // from the portal.
    if (facts.wayland && !facts.x11Session && shortcutsUsable())
        return INPUT_HOTKEY_PORTAL;
    return RouteWithoutPortal(backend);
}

LRESULT RunKeyboardFilter(UINT vk, LPARAM keyData) {
    if (g.chain.empty())
        return 0;
    // Only the head is called. A filter passes the event on itself through DefHookProc, so one
    // that does not do so hides it from the rest.
    return g.chain.front()(HC_ACTION, vk, keyData);
}

// Keeps the low eight bits of the scan code, in bits 16 to 23. Example: scan code 0x6E, released
// after being down, gives 1 + 0x6E0000 + 0x40000000 + 0x80000000 = 0xC06E0001.
LPARAM MakeKeyData(unsigned scanCode, bool release, bool wasDown) {
    uint32_t data = 1u | ((scanCode & 0xFFu) << 16);
    if (wasDown)
        data |= 1u << 30;
    if (release)
        data |= 1u << 31;
    return static_cast<LPARAM>(data);
}

void SetInputError(const std::string &text) {
    fail(text);
}

void PressHotkey() {
    // GetKeyState reads this flag, so it must be up for the whole filter call and down again
    // straight after, or the modifier would go on reading as held.
    g.pressing = true;
    RunKeyboardFilter(g.keyVk, MakeKeyData(0, false, false));
    g.pressing = false;
}

void CurrentHotkey(UINT &modifierVk, UINT &keyVk) {
    modifierVk = g.modifierVk;
    keyVk = g.keyVk;
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

const char *InputBackendName(InputBackend backend) {
    switch (backend) {
    case INPUT_X11:
        return "x11";
    case INPUT_SIMULATED:
        return "simulated";
    case INPUT_WLROOTS:
        return "wlroots";
    case INPUT_PORTAL:
        return "portal";
    default:
        return "auto";
    }
}

// To be called before the Qt application is made, because Qt reads QT_QPA_PLATFORM at that point.
// The offscreen and minimal platforms are kept; another value is overwritten to match the backend,
// and the simulated backend leaves the variable alone.
InputBackend InputChooseBackend(void) {
    InputBackend backend = probe();
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    bool keep = qpa && (std::strcmp(qpa, "offscreen") == 0 || std::strcmp(qpa, "minimal") == 0);
    if (!keep && backend == INPUT_X11)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    else if (!keep && (backend == INPUT_WLROOTS || backend == INPUT_PORTAL))
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    return backend;
}

BOOL InputInit(InputBackend backend) {
    // Makes a second InputInit a restart. If the new start fails, no backend is left running.
    InputShutdown();
    g.error.clear();
    if (backend == INPUT_AUTO)
        backend = probe();
    // Detected (here or by InputChooseBackend), not asked for by the setting: a portal that will
    // not type may give way.
    bool chosen = backend == g.detected;
    if (backend == INPUT_X11 && !set("DISPLAY") && set("WAYLAND_DISPLAY")) {
        fail("this Wayland session offers no X11 (XWayland) display, so the hotkey cannot be seen "
             "and no text can be typed into other programs. Use `datapop expand` to reach the "
             "macros from a terminal.");
        return FALSE;
    }
    const BackendOps *ops = backend == INPUT_SIMULATED ? &kSimBackend
                            : backend == INPUT_WLROOTS ? &kWlrootsBackend
                            : backend == INPUT_PORTAL  ? &kPortalBackend
                                                       : &kX11Backend;
    std::string error;
    bool started = ops->start(error);
    // Giving way takes all of this: the portal failed to start, it was detected rather than set,
    // and there is a display for X11 to open.
    if (!started && backend == INPUT_PORTAL && chosen && set("DISPLAY")) {
        // The portal is there but would not type (refused, say): XWayland's X11 instead.
        std::fprintf(stderr, "DATAPOP: %s\n", error.c_str());
        // Also arms fallbackNotice, so the message box further down appears when X11 then starts.
        noteFallback();
        backend = INPUT_X11;
        ops = &kX11Backend;
        started = ops->start(error);
    }
    if (!started) {
        if ((backend == INPUT_X11 || backend == INPUT_PORTAL) && set("WAYLAND_DISPLAY"))
            error +=
                ". On a Wayland session without XWayland, use `datapop expand` to reach the macros";
        fail("the keyboard layer cannot start: " + error + ".");
        return FALSE;
    }
    // Recorded only once start() has succeeded, and before the hotkey steps, which rely on g.kind.
    // After a failure g.backend stays null and InputShutdown has nothing to stop.
    g.backend = ops;
    g.kind = backend;
    SetForeignWindowOps(ops->foreign);
    // A refused hotkey does not undo the start: typing still works, InputInit answers TRUE, and
    // the reason is left for InputLastError.
    if (!ops->setHotkey(g.modifierVk, g.keyVk, error))
        fail(error);
    // Cleared before the binding, which may fill it again at once. The route is likewise set
    // first, because a refusal replaces it.
    g.hotkeyRefusal.clear();
    g.route = ChooseHotkeyRoute(sessionFacts(false), backend, PortalShortcutsUsable);
    if (g.route == INPUT_HOTKEY_PORTAL)
        bindPortalShortcut();
    if (backend == INPUT_X11 && g.fallbackNotice) {
        g.fallbackNotice = false;
        // The profile entry keeps the box from coming back in later runs, while fallbackNotice
        // does so within this one.
        if (!GetProfileInt("DATAPOP", "XWAYLANDNOTICE", 0)) {
            MessageBox(nullptr, (std::string("DATAPOP: ") + kXwaylandOnly).c_str(), "DATAPOP",
                       MB_OK | MB_ICONASTERISK);
            WriteProfileString("DATAPOP", "XWAYLANDNOTICE", "1");
        }
    }
    return TRUE;
}

void InputShutdown(void) {
    // Lets InputInit call this unconditionally, and makes a repeated shutdown harmless.
    if (!g.backend)
        return;
    // The foreign-window operations belong to the backend, so they are withdrawn before its
    // stop().
    SetForeignWindowOps(nullptr);
    StopPortalShortcut();
    g.route = INPUT_HOTKEY_KEYS;
    g.backend->stop();
    g.backend = nullptr;
    g.kind = INPUT_AUTO;
}

InputHotkeyRoute InputActiveHotkeyRoute(void) {
    return g.route;
}

const char *InputHotkeyRefusal(void) {
    return g.hotkeyRefusal.c_str();
}

InputBackend InputActiveBackend(void) {
    return g.kind;
}

const char *InputLastError(void) {
    // The pointer is good only until g.error next changes; copy the text to keep it.
    return g.error.c_str();
}

HOOKPROC SetWindowsHook(int idHook, HOOKPROC proc) {
    if (idHook != WH_KEYBOARD || !proc)
        return nullptr;
    // The caller keeps the former head as its `next` for DefHookProc. It is null for the first
    // filter, which ends the chain there.
    HOOKPROC previous = g.chain.empty() ? nullptr : g.chain.front();
    g.chain.insert(g.chain.begin(), proc);
    return previous;
}

LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HOOKPROC *next) {
    // A filter removed meanwhile is not called through a stale pointer.
    if (!next || !*next || std::find(g.chain.begin(), g.chain.end(), *next) == g.chain.end())
        return 0;
    return (*next)(code, wParam, lParam);
}

BOOL UnhookWindowsHook(int idHook, HOOKPROC proc) {
    if (idHook != WH_KEYBOARD)
        return FALSE;
    auto it = std::find(g.chain.begin(), g.chain.end(), proc);
    if (it == g.chain.end())
        return FALSE;
    // Removes one entry, the newest, if the same filter was installed twice.
    g.chain.erase(it);
    return TRUE;
}

BOOL InputSetHotkey(UINT modifierVk, UINT keyVk) {
    bool changed = modifierVk != g.modifierVk || keyVk != g.keyVk;
    // Stored even when no backend runs or the backend refuses the key; InputInit hands the stored
    // pair to the next backend it starts.
    g.modifierVk = modifierVk;
    g.keyVk = keyVk;
    if (!g.backend)
        return TRUE;
    // The portal is asked again only for another key: each binding may show its dialog.
    if (changed && g.route == INPUT_HOTKEY_PORTAL)
        bindPortalShortcut();
    std::string error;
    if (!g.backend->setHotkey(modifierVk, keyVk, error)) {
        fail(error);
        return FALSE;
    }
    g.error.clear();
    return TRUE;
}

void InputPrepareText(const char *utf8) {
    // prepare is the one function in BackendOps tested for null here; a backend's table has to
    // fill in the others this file calls.
    if (g.backend && g.backend->prepare && utf8)
        g.backend->prepare(utf8);
}

// Answers the bytes consumed, not the characters or messages, so a caller can go on from utf8 plus
// the result. Example: "a\tbc" with maxChars 3 posts four messages (a, the Tab key, the Tab
// character, b) and answers 3, leaving "c". A null text posts nothing and answers 0.
size_t InputPostUtf8(HWND target, const char *utf8, size_t maxChars) {
    const char *p = utf8;
    for (size_t n = 0; p && *p && n < maxChars; n++) {
        uint32_t cp;
        const char *next = NextChar(p, cp);
        // VK_TAB and VK_RETURN have the values of the characters.
        if (cp == '\t' || cp == '\r')
            PostMessage(target, WM_KEYDOWN, cp, static_cast<LPARAM>(0xC0000001u));
        PostMessage(target, WM_CHAR, cp, 1);
        p = next;
    }
    return static_cast<size_t>(p - utf8);
}

void InputPressHotkey(void) {
    PressHotkey();
}

short GetKeyState(int vk) {
    // While the trigger presses the hotkey nobody holds the modifier, so it is reported down
    // without asking the backend. Other keys still show their real state.
    if (g.pressing && static_cast<UINT>(vk) == g.modifierVk)
        return static_cast<short>(0x8000);
    return g.backend && vk > 0 && g.backend->keyDown(static_cast<UINT>(vk))
               ? static_cast<short>(0x8000)
               : 0;
}

short GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

} // extern "C"
