/* session.h - which backend runs and how the hotkey reaches the program, from what the session
 * shows at start-up. */
#ifndef DATAPOP_INPUT_SESSION_H
#define DATAPOP_INPUT_SESSION_H

#include "datapop/input.h"
#include "keys.h"

#include <string>
#include <vector>

namespace datapop::input {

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
bool offers(const std::vector<std::string> &globals, const char *interface);

// The portal's side of the session (portal/; answers "no" in a build without it). Its
// RemoteDesktop can type here (a keyboard offered on the session bus).
bool PortalTyperUsable();
// The portal offers GlobalShortcuts (its version property answers) through the desktop's own
// portal: another desktop's, installed beside it, may answer but binds nothing there.
bool PortalShortcutsUsable();
// "the gnome portal": the portal that answers `interface` here (portal/request.cpp).
std::string PortalImplementation(const char *interface);
// What the desktop offers instead, in plain words ("GNOME 43 has no global shortcuts: add a
// custom shortcut."); "" when the desktop does not say who it is.
std::string DesktopWithoutShortcuts();
// Binds the hotkey as the portal's global shortcut in a session of its own, replacing one bound
// before; false with `error` when the portal does not (refused, no answer). `ended` is called
// when the desktop ends the session later (the binding revoked, the portal gone).
bool StartPortalShortcut(const HotkeyCombo &hotkey, void (*ended)(), std::string &error);
void StopPortalShortcut();
// The hotkey in the portal's trigger syntax (SHIFT+Insert, CTRL+ALT+k, LOGO+F9).
std::string PortalTrigger(const HotkeyCombo &hotkey);

// The compositor's interfaces (wayland/; empty in a build without it or when none answers).
std::vector<std::string> WaylandGlobals();

} // namespace datapop::input

#endif
