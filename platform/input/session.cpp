/* session.cpp - the choice of backend and of the hotkey's route, starting and stopping the
 * backend, and the hotkey setting. */
#include "session.h"

#include "backend.h"
#include "typing.h"

#include "datapop/kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace datapop::input {
namespace {

struct SessionState {
    InputBackend kind = INPUT_AUTO; // the running backend
    std::string error;
    bool fallbackSaid = false;   // the XWayland fallback was said on stderr
    bool fallbackNotice = false; // ... and is yet to be shown once in a message box
    InputHotkeyRoute route = INPUT_HOTKEY_KEYS;
    std::string hotkeyRefusal;
    InputBackend detected = INPUT_AUTO; // what the last probe found by the session, not the setting
} g_Session;

const char kXwaylandOnly[] =
    "typing through the desktop portal is not possible on this desktop, so text is typed "
    "through XWayland: only X11 (XWayland) programs receive it until the portal works.";

void fail(const std::string &text) {
    g_Session.error = text;
    std::fprintf(stderr, "DATAPOP: %s\n", text.c_str());
}

bool set(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}

void noteFallback() {
    if (g_Session.fallbackSaid)
        return;
    g_Session.fallbackSaid = true;
    g_Session.fallbackNotice = true;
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
    if (globals && facts.wayland && !facts.x11Session)
        facts.globals = WaylandGlobals();
    return facts;
}

InputBackend probe() {
    const char *choice = std::getenv("DATAPOP_INPUT");
    if (choice && std::strcmp(choice, "simulated") == 0)
        return g_Session.detected = INPUT_SIMULATED;
    SessionFacts facts = sessionFacts(true);
    BackendChoice chosen = ChooseBackend(facts, PortalTyperUsable);
    if (chosen.xwaylandOnly)
        noteFallback();
    g_Session.detected =
        strcasecmp(facts.setting.c_str(), "auto") == 0 ? chosen.backend : INPUT_AUTO;
    return chosen.backend;
}

void withoutPortalShortcut(const std::string &why) {
    g_Session.hotkeyRefusal = why;
    std::fprintf(stderr, "DATAPOP: %s\n", why.c_str());
    g_Session.route = RouteWithoutPortal(g_Session.kind);
}

// "The gnome portal": the one that answers for the shortcuts, at a sentence's start.
std::string shortcutsPortal() {
    std::string who = PortalImplementation("GlobalShortcuts");
    who[0] = char(std::toupper(static_cast<unsigned char>(who[0])));
    return who;
}

// Binds the hotkey as the portal's shortcut; when the portal will not, the route without it.
void bindPortalShortcut() {
    std::string error;
    auto ended = [] {
        withoutPortalShortcut(shortcutsPortal() +
                              " ended the hotkey's global shortcut; a custom shortcut of "
                              "the desktop running popdb --popup can take its place.");
    };
    if (!StartPortalShortcut(CurrentHotkey(), ended, error)) {
        withoutPortalShortcut(shortcutsPortal() +
                              " did not bind the hotkey as a global shortcut (" + error +
                              "): add a custom shortcut instead.");
    }
}

// The backend of that kind, if this build has it.
bool startBackend(InputBackend kind, std::string &error) {
    const Backend *b = BackendOf(kind);
    if (!b) {
        error = std::string("this build has no ") + InputBackendName(kind) + " input backend";
        return false;
    }
    return StartBackend(*b, error);
}

bool SetHotkey(const HotkeyCombo &hotkey) {
    bool changed = !(hotkey == CurrentHotkey());
    SetFilterHotkey(hotkey);
    if (g_Session.kind == INPUT_AUTO)
        return true;
    // The portal is asked again only for another key: each binding may show its dialog.
    if (changed && g_Session.route == INPUT_HOTKEY_PORTAL)
        bindPortalShortcut();
    std::string error;
    if (!BackendSetHotkey(hotkey, error)) {
        fail(error);
        return false;
    }
    g_Session.error.clear();
    return true;
}

} // namespace

// The backends this build has; DATAPOP_HAS_* come from the CMake options of the same names.
extern const Backend kSimBackend;
#if DATAPOP_HAS_X11
extern const Backend kX11Backend;
#endif
#if DATAPOP_HAS_WAYLAND
extern const Backend kWlrootsBackend;
#endif
#if DATAPOP_HAS_PORTAL
extern const Backend kPortalBackend;
#endif

const Backend *BackendOf(InputBackend kind) {
    switch (kind) {
    case INPUT_SIMULATED:
        return &kSimBackend;
#if DATAPOP_HAS_X11
    case INPUT_X11:
        return &kX11Backend;
#endif
#if DATAPOP_HAS_WAYLAND
    case INPUT_WLROOTS:
        return &kWlrootsBackend;
#endif
#if DATAPOP_HAS_PORTAL
    case INPUT_PORTAL:
        return &kPortalBackend;
#endif
    default:
        return nullptr;
    }
}

#if !DATAPOP_HAS_WAYLAND
// Without wayland-client the compositor cannot be asked: a Wayland display is taken as there,
// with no virtual keyboard, so the portal or XWayland serves it.
std::vector<std::string> WaylandGlobals() {
    return {"wl_compositor"};
}
#endif

#if !DATAPOP_HAS_PORTAL
bool PortalTyperUsable() {
    return false;
}
bool PortalShortcutsUsable() {
    return false;
}
bool StartPortalShortcut(const HotkeyCombo &, void (*)(), std::string &error) {
    error = "this build has no desktop portal";
    return false;
}
void StopPortalShortcut() {}
std::string PortalImplementation(const char *) {
    return "the desktop portal";
}
std::string DesktopWithoutShortcuts() {
    return "";
}
#endif

bool offers(const std::vector<std::string> &globals, const char *interface) {
    return std::find(globals.begin(), globals.end(), interface) != globals.end();
}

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
    if (facts.wayland && !facts.x11Session && shortcutsUsable())
        return INPUT_HOTKEY_PORTAL;
    return RouteWithoutPortal(backend);
}

void SetInputError(const std::string &text) {
    fail(text);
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
    InputShutdown();
    g_Session.error.clear();
    if (backend == INPUT_AUTO)
        backend = probe();
    // Detected (here or by InputChooseBackend), not asked for by the setting: a portal that will
    // not type may give way.
    bool chosen = backend == g_Session.detected;
    if (backend == INPUT_X11 && !set("DISPLAY") && set("WAYLAND_DISPLAY")) {
        fail("this Wayland session offers no X11 (XWayland) display, so the hotkey cannot be seen "
             "and no text can be typed into other programs. Use `datapop expand` to reach the "
             "macros from a terminal.");
        return FALSE;
    }
    std::string error;
    bool started = startBackend(backend, error);
    if (!started && backend == INPUT_PORTAL && chosen && set("DISPLAY")) {
        // The portal is there but would not type (refused, say): XWayland's X11 instead.
        std::fprintf(stderr, "DATAPOP: %s\n", error.c_str());
        noteFallback();
        backend = INPUT_X11;
        error.clear();
        started = startBackend(backend, error);
    }
    if (!started) {
        if ((backend == INPUT_X11 || backend == INPUT_PORTAL) && set("WAYLAND_DISPLAY"))
            error +=
                ". On a Wayland session without XWayland, use `datapop expand` to reach the macros";
        fail("the keyboard layer cannot start: " + error + ".");
        return FALSE;
    }
    g_Session.kind = backend;
    StartTyping();
    if (!BackendSetHotkey(CurrentHotkey(), error))
        fail(error);
    g_Session.hotkeyRefusal.clear();
    g_Session.route = ChooseHotkeyRoute(sessionFacts(false), backend, PortalShortcutsUsable);
    if (g_Session.route == INPUT_HOTKEY_PORTAL)
        bindPortalShortcut();
    else if (g_Session.route == INPUT_HOTKEY_BINDING && backend == INPUT_PORTAL &&
             !(g_Session.hotkeyRefusal = DesktopWithoutShortcuts()).empty())
        std::fprintf(stderr, "DATAPOP: %s\n", g_Session.hotkeyRefusal.c_str());
    if (backend == INPUT_X11 && g_Session.fallbackNotice) {
        g_Session.fallbackNotice = false;
        if (!GetProfileInt("DATAPOP", "XWAYLANDNOTICE", 0)) {
            MessageBox(nullptr, (std::string("DATAPOP: ") + kXwaylandOnly).c_str(), "DATAPOP",
                       MB_OK | MB_ICONASTERISK);
            WriteProfileString("DATAPOP", "XWAYLANDNOTICE", "1");
        }
    }
    return TRUE;
}

void InputShutdown(void) {
    if (g_Session.kind == INPUT_AUTO)
        return;
    StopTyping();
    StopPortalShortcut();
    g_Session.route = INPUT_HOTKEY_KEYS;
    StopBackend();
    g_Session.kind = INPUT_AUTO;
}

InputHotkeyRoute InputActiveHotkeyRoute(void) {
    return g_Session.route;
}

const char *InputHotkeyRefusal(void) {
    return g_Session.hotkeyRefusal.c_str();
}

InputBackend InputActiveBackend(void) {
    return g_Session.kind;
}

const char *InputLastError(void) {
    return g_Session.error.c_str();
}

BOOL InputSetHotkeyCombo(UINT modifiers, UINT keyVk) {
    return SetHotkey({modifiers, 0, keyVk});
}

BOOL InputSetHotkey(UINT modifierVk, UINT keyVk) {
    return SetHotkey(ComboOfHeldKey(modifierVk, keyVk));
}

} // extern "C"
