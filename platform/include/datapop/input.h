/* input.h - the input layer: the system-wide keyboard filter, key state, and the windows of
 * other applications (their focus, giving it back, and the keys posted to them).
 *
 * Two implementations behind these calls, chosen once by InputInit: X11 (passive grab of the
 * hotkey key, the keymap for key state, XTest for typing) and a simulated twin that tests
 * drive through inputsim.h. Other applications' windows are HWNDs of the windowing layer
 * (ForeignWindowHandle); the layer serves PostMessage, GetFocus, SetFocus and Yield for them
 * through SetForeignWindowOps.
 *
 * The filter sees only the hotkey key's events while the hotkey's modifier is down (the X
 * server routes nothing else through it); it is called with hook code 0, the virtual-key
 * code, and key data with the repeat count in bits 0-15, the scan code in bits 16-23, the
 * previous key state in bit 30 and the transition (set on release) in bit 31. Answering
 * nonzero swallows the event; answering DefHookProc's result passes it on, and the
 * application then gets the event unchanged.
 */
#ifndef DATAPOP_INPUT_H
#define DATAPOP_INPUT_H

#include "datapop/user.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define WH_KEYBOARD 2
#define HC_ACTION 0

/* Virtual-key codes of the hotkey table and of the keys the layer types. */
#ifndef VK_BACK
#define VK_BACK 0x08
#endif
#ifndef VK_TAB
#define VK_TAB 0x09
#endif
#define VK_CLEAR 0x0C
#ifndef VK_RETURN
#define VK_RETURN 0x0D
#endif
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#ifndef VK_ESCAPE
#define VK_ESCAPE 0x1B
#endif
#ifndef VK_SPACE
#define VK_SPACE 0x20
#endif
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B /* Super */
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90

typedef enum InputBackend {
    INPUT_AUTO, /* chosen by InputChooseBackend */
    INPUT_X11,
    INPUT_SIMULATED,
    INPUT_WLROOTS, /* a Wayland compositor with a virtual keyboard (sway, Hyprland, labwc) */
    INPUT_PORTAL   /* the desktop portal's remote desktop (GNOME, KDE) */
} InputBackend;

/* The backend for this session: DATAPOP_INPUT=simulated for tests, else the setting INPUT
 * (auto, x11, wlroots, portal) of [DATAPOP], else a look at the session: a Wayland display
 * offering a virtual keyboard chooses wlroots, one without chooses the portal where its
 * RemoteDesktop offers a keyboard, else X11 through XWayland (said once), an X display
 * X11. Before the windowing layer starts, it also makes Qt speak Wayland for the Wayland
 * backends and X11 (xcb) for the X11 one, unless QT_QPA_PLATFORM asks for offscreen. */
InputBackend InputChooseBackend(void);
/* The name of a backend as the setting spells it. */
const char *InputBackendName(InputBackend backend);

/* Chooses (INPUT_AUTO: as InputChooseBackend) and starts a backend and registers the
 * foreign-window operations. FALSE when it cannot start (no display, no XTest, no virtual
 * keyboard): the reason is written to stderr and kept for InputLastError. Calling it again
 * restarts. */
BOOL InputInit(InputBackend backend);
void InputShutdown(void);
InputBackend InputActiveBackend(void); /* INPUT_AUTO while none runs */

/* The last failure of InputInit or InputSetHotkey as a sentence (UTF-8), "" when none. */
const char *InputLastError(void);

/* Installs proc at the head of the chain and answers the filter it displaced (0 if none),
 * for the new filter to hand to DefHookProc. */
HOOKPROC SetWindowsHook(int idHook, HOOKPROC proc);
/* Passes an event to *next (a filter SetWindowsHook answered); 0 when the chain ends. */
LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HOOKPROC *next);
BOOL UnhookWindowsHook(int idHook, HOOKPROC proc);

/* Which key the filter watches: keyVk while the modifiers (MOD_SHIFT, MOD_CONTROL, MOD_ALT,
 * MOD_WIN, any combination) are held and no other of them. The grab follows at once. FALSE when
 * another program holds that key combination (see InputLastError); the layer then watches
 * nothing until a hotkey is set that it can have. */
BOOL InputSetHotkeyCombo(UINT modifiers, UINT keyVk);
/* The older form: keyVk while modifierVk is down. Shift, Ctrl, Alt and Super are the modifier of
 * that name; any other key (F1, as older settings may name) is held with any modifiers, and
 * every event of keyVk then reaches the filter, which asks the key state. */
BOOL InputSetHotkey(UINT modifierVk, UINT keyVk);

/* Key names, as settings spell them: "Ctrl", "Super", "K", "F9", "Page Up", "Insert", ";" (the
 * key, not what it types with Shift). InputKeyName answers "" for a key without one;
 * InputKeyOfName takes any case and a few other spellings ("Control", "Win", "PgUp"), 0 for
 * none. */
const char *InputKeyName(UINT vk);
UINT InputKeyOfName(const char *name);
/* A hotkey as text, its modifiers in the order Ctrl, Alt, Shift, Super and joined by '+'
 * ("Ctrl+Alt+K", "Super+F9"; heldVk, when not 0, a held key of the older form: "F1+Insert"),
 * and back: FALSE for a text that is no hotkey (an unknown name, no key, a modifier as the key,
 * no modifier). Blanks around the names are ignored. */
size_t InputHotkeyText(UINT modifiers, UINT heldVk, UINT keyVk, char *buf, size_t size);
BOOL InputParseHotkey(const char *text, UINT *modifiers, UINT *heldVk, UINT *keyVk);

/* Typing into a foreign window: WM_CHAR's wParam is a Unicode code point (0x80-0x9F, C1
 * controls nobody types, are taken as the CP1252 characters an ANSI host sends there).
 * InputPostUtf8 posts at most maxChars characters of a UTF-8 text that way, WM_KEYDOWN
 * before Tab and Return as insertion does, and answers the bytes it took; a byte that begins
 * no valid UTF-8 sequence counts as one CP1252 character. */
size_t InputPostUtf8(HWND target, const char *utf8, size_t maxChars);
/* The UTF-8 text about to be typed, for a backend to make the keys its layout lacks ready in
 * one go (on Wayland each keymap change is passed on to the target program separately). */
void InputPrepareText(const char *utf8);

/* The trigger socket, for sessions whose compositor owns the hotkey and runs `popdb --popup`:
 * a Unix socket of mode 0600 in $XDG_RUNTIME_DIR (else ${XDG_CACHE_HOME:-~/.cache}/datapop-run,
 * 0700 and the user's own) named after the user and the display. InputListenTrigger serves it in
 * the event loop: a stale socket of this user is replaced; a file that is no socket, another user's
 * socket or one that a running program answers is refused (FALSE, InputLastError says why). A popup
 * received runs the keyboard filter as a press of the hotkey does (InputPressHotkey) and makes the
 * sender's activation token the process's XDG_ACTIVATION_TOKEN; a quit posts the quit message.
 * InputSendTrigger answers 1 once the running program has handled the command, 0 when none listens,
 * -1 when the socket is refused or nobody answers (InputLastError). */
typedef enum InputTriggerCommand {
    INPUT_TRIGGER_POPUP = 1,
    INPUT_TRIGGER_QUIT
} InputTriggerCommand;
const char *InputTriggerPath(void);
BOOL InputListenTrigger(void);
void InputStopTrigger(void);
int InputSendTrigger(InputTriggerCommand command);
void InputPressHotkey(void);
/* How the hotkey reaches the program: the backend sees the keys (the X11 grab, also through
 * XWayland, and the simulated twin); the desktop's own shortcut runs `popdb --popup` (wlroots
 * compositors, GNOME and KDE without the portal's global shortcuts); or the desktop portal's
 * GlobalShortcuts, where a Wayland session offers them (not on wlroots, whose compositor binds
 * the key). InputInit binds the portal's shortcut with the hotkey set so far (the user may be
 * asked), InputSetHotkey binds it anew when the hotkey changes; the session is kept until
 * InputShutdown. When the portal does not bind it, the route is the one without it and
 * InputHotkeyRefusal says why (a sentence; "" otherwise). */
typedef enum InputHotkeyRoute {
    INPUT_HOTKEY_KEYS,
    INPUT_HOTKEY_BINDING,
    INPUT_HOTKEY_PORTAL
} InputHotkeyRoute;
InputHotkeyRoute InputActiveHotkeyRoute(void);
const char *InputHotkeyRefusal(void);
/* What the user adds once so that the desktop runs `command` on the hotkey, for the desktop
 * this session runs (sway, Hyprland, labwc, GNOME, KDE; a general sentence otherwise). */
const char *InputHotkeySetup(UINT modifiers, UINT keyVk, const char *command);

/* Negative while the key is down, from the keyboard's real state: every key InputKeyName names
 * (Shift, Ctrl, Alt, Super, letters, digits, F-keys, the navigation keys...). */
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);

#ifdef __cplusplus
}
#endif

#endif
