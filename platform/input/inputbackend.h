/* inputbackend.h - what the two input backends provide to the common part (input.cpp). */
#ifndef DATAPOP_INPUTBACKEND_H
#define DATAPOP_INPUTBACKEND_H

#include "datapop/input.h"

#include <string>
#include <vector>

namespace datapop::input {

struct BackendOps {
    bool (*start)(std::string &error);
    void (*stop)();
    bool (*setHotkey)(UINT modifierVk, UINT keyVk, std::string &error);
    bool (*keyDown)(UINT vk);
    const ForeignWindowOps *foreign;
    void (*prepare)(const char *utf8); // optional: a text about to be typed
};

extern const BackendOps kX11Backend;
extern const BackendOps kSimBackend;
extern const BackendOps kWlrootsBackend;
extern const BackendOps kPortalBackend;

// What the session shows at start-up, for the choice of backend.
struct SessionFacts {
    std::string setting;              // INPUT= of [DATAPOP]
    bool x11Session = false;          // XDG_SESSION_TYPE=x11
    bool wayland = false;             // WAYLAND_DISPLAY set
    bool display = false;             // DISPLAY set (XWayland on a Wayland session)
    std::vector<std::string> globals; // the compositor's interfaces; empty: no connection
};
struct BackendChoice {
    InputBackend backend;
    bool xwaylandOnly; // X11 through XWayland for want of the portal: only X11 programs get text
};
// The setting decides, else the session: a virtual keyboard is wlroots; GNOME, KDE and the like
// get the portal when portalUsable() says so, else XWayland's X11 where there is a display.
BackendChoice ChooseBackend(const SessionFacts &facts, bool (*portalUsable)());
// How the hotkey reaches the program with that backend: a wlroots compositor binds it itself;
// other Wayland sessions take the portal's global shortcut when shortcutsUsable() says so, else
// the desktop's own shortcut for the portal typer and the grab for X11 (through XWayland).
InputHotkeyRoute ChooseHotkeyRoute(const SessionFacts &facts, InputBackend backend,
                                   bool (*shortcutsUsable)());
// The route a backend has without the portal's shortcut.
InputHotkeyRoute RouteWithoutPortal(InputBackend backend);
// The portal's RemoteDesktop can type here (its keyboard offered on the session bus).
bool PortalTyperUsable();
// The portal offers GlobalShortcuts (its version property answers).
bool PortalShortcutsUsable();
// Binds the hotkey as the portal's global shortcut in a session of its own, replacing one bound
// before; false with `error` when the portal does not (refused, no answer). `ended` is called
// when the desktop ends the session later (the binding revoked, the portal gone).
bool StartPortalShortcut(UINT modifierVk, UINT keyVk, void (*ended)(), std::string &error);
void StopPortalShortcut();
// The hotkey in the portal's trigger syntax (SHIFT+Insert, CTRL+F5).
std::string PortalTrigger(UINT modifierVk, UINT keyVk);
bool offers(const std::vector<std::string> &globals, const char *interface);

// Runs the installed filter chain on one key event; answers nonzero when it was swallowed.
LRESULT RunKeyboardFilter(UINT vk, LPARAM keyData);
// Key data as a keyboard filter receives it: repeat count 1, scan code, previous state and
// transition bits.
LPARAM MakeKeyData(unsigned scanCode, bool release, bool wasDown);
// Kept for InputLastError and said on stderr.
void SetInputError(const std::string &text);
// Runs the filter chain as a press of the hotkey does, its modifier down meanwhile.
void PressHotkey();
// A popup from outside (the trigger socket, the portal's shortcut): the activation token the
// desktop gave it ("" for none) for the record window to take the focus with, then the press.
void PopupFromOutside(const std::string &activationToken);
// The hotkey the filter watches (for the twin's routing).
void CurrentHotkey(UINT &modifierVk, UINT &keyVk);

} // namespace datapop::input

#endif
