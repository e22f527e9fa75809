// shell.h - the program's shared state and the services its windows use.
//
// One thread owns all of it. The keyboard filter runs inside the input layer's event handling
// in that same thread and touches only the busy flag, the target window and the two hotkey
// indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapop/input.h"
#include "datapop/user.h"
#include "dbaccess.h"
#include "ids.h"
#include "insert.h"
#include "langdialog.h"
#include "search.h"

// Private messages of the record window, no parameters.
constexpr UINT WM_RECORDREFRESH = 0x600;
// WM_TYPECHARS = 0x601: insert.h.
constexpr UINT WM_POPUP = 0x602;
// From the tray icon: a click (wParam TRAY_CLICK).
constexpr UINT WM_TRAYICON = 0x603;
// The record window lost the keyboard to another program: it is put away
// (0x604 is WM_QUICKHITS, quickpane.h).
constexpr UINT WM_PUTAWAY = 0x605;
// Whether the record window is up (shown, not put away) and takes commands (no dialog of its own
// is open over it).
bool RecordWindowUp();

// System menu entries appended to the record window's menu: IDM_HOTKEY, IDM_INFO (ids.h).

// Buffers for directories and paths; the start-up directory is the current directory at start.
constexpr size_t SHELL_PATH_MAX = 1024;

struct SHELLSTATE {
    HINSTANCE Instance;       // the program
    HINSTANCE LanguageModule; // US.DLL or GERMAN.DLL, held for the whole run
    HWND RecordWindow;
    HCURSOR WaitCursor; // the hourglass, loaded once
    int FontUnit;       // horizontal dots per inch / 12
    char StartupDir[SHELL_PATH_MAX];
    char MacroFilePath[SHELL_PATH_MAX];
};
extern SHELLSTATE Shell;

// Hotkey key table: 21 virtual-key codes addressed by the "HOTKEY1"/"HOTKEY2" indices, which
// older versions read and write; "HOTKEY" names any combination ("Ctrl+Alt+K").
constexpr int HOTKEY_KEYS = 21;
constexpr uint16_t HOTKEY_DEFAULT_MODIFIER = 18; // Shift
constexpr uint16_t HOTKEY_DEFAULT_KEY = 12;      // Insert
extern const UINT HotkeyTable[HOTKEY_KEYS];

struct HOTKEYSTATE {
    UINT Modifiers;      // MOD_ flags held together (Shift, Ctrl, Alt, Super)
    UINT HeldVk;         // or a key of the table held instead ("HOTKEY1=0": F1), else 0
    UINT KeyVk;          // the key pressed
    uint16_t Busy;       // set when the hotkey fires; cleared by Cancel, minimise, end of typing
    HWND Target;         // focus window when the hotkey fired: typing goes there
    HOOKPROC PrevFilter; // the filter displaced by ours, for DefHookProc
};
extern HOTKEYSTATE Hotkey;

// Record window state (one copy).
struct RECORDWINDOW {
    bool ListView;
    int CurrentField; // -1 when the structure view has no selection
    char SearchText[SEARCH_TEXT_MAX + 1];
    std::vector<std::string> FieldNames; // cache of the driver's names, UTF-8, every field
    bool FieldNamesFilled;
    HFONT ItalicFont;
    DBHANDLE Db;
};
extern RECORDWINDOW RecWin;

// --- services of the start-up module -------------------------------------------------------

// "<start-up directory>/<file>" into buf.
void StartupPath(char *buf, size_t size, const char *file);

// Reads "HOTKEY", else (or when an older version changed "HOTKEY1"/"HOTKEY2" since: they no
// longer agree with it) "HOTKEY1" and "HOTKEY2", whose values outside the table give the
// defaults.
void ReadHotkeySettings();
// The hotkey in the language module's key names, joined by `join` ("Strg + Alt + K").
std::string HotkeyName(const char *join);
// Tells the input layer which keys to watch (after reading or changing the indices); false when
// another program holds them (InputLastError says so).
bool ApplyHotkey();

// Message 4097 with the settings file when it is not read (not a regular file, too large) or
// did not take the language chosen at start-up: the program then runs on the defaults, and
// what it would save is lost.
void ReportSettingsProblem();
// The start sequence up to the message loop. Answers false when the program is to end (the
// user has been told where there was something to tell). The window is Shell.RecordWindow.
// startupDir, when not empty, is the start-up directory (an absolute path).
bool StartShell(HINSTANCE instance, const char *startupDir = nullptr);
// The message loop until the quit message; answers its parameter.
int RunMessageLoop();
// Removes the keyboard filter.
void StopShell();

// --- the tray icon (tray.cpp) ------------------------------------------------------------

// How popdb was started (its absolute path and options), for the autostart entry.
void SetStartCommand(const std::vector<std::string> &command);
// Shows the icon in the desktop's tray, now or once there is one; false when there is none
// yet (the program is then called up by the hotkey alone, as ever).
bool StartTrayIcon(HWND recordWindow);
bool TrayIconShown();
// The menu's entries as they are now: the database's name, the autostart entry's state.
void FillTrayMenu(HMENU menu);
// Writes or removes the autostart entry; a failure is shown.
void ToggleAutostart();

// --- window procedures ---------------------------------------------------------------------

BOOL STRUCPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL HOTKEYPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SEARCHPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KEYBOARDFILTERPROC(int code, WPARAM vk, LPARAM keyData);

// After a database change: frees the earlier database's handle, locator table and library
// load; SVC_CLOSE only when another driver serves the new database.
void ReleaseEarlierDatabase(DBHANDLE earlier, DBHANDLE current);

// The desktop's file chooser with every type the drivers read; the chosen file opened as
// OpenDatabaseFile does. 0 when cancelled or not opened (the user has been told why).
DBHANDLE ChooseDatabaseFile(HWND owner);
// Opens a data file with the driver its content, else its name, calls for (a folder, a missing
// file and one no driver takes are shown); a file of several tables asks which one, kept for the
// file. The choice is recorded in the settings; the hit list of the earlier database is gone.
DBHANDLE OpenDatabaseFile(HWND owner, const std::string &path);
// The record window's title: the program's name, and the table of a file of several.
void ShowTableInTitle(HWND recordWindow, DBHANDLE db);

// When no macro of the list fits the open database, offers the macros made from its field
// names (once a run for each database); true when the user kept them (they are saved, the first
// is current and the record window's macro box shows them).
bool OfferStarterMacros(HWND recordWindow);
// The macro last used over the target window's application (its window class, where the
// session tells it) becomes current again when the hotkey is pressed over it; the macro used is
// remembered for it ([APPMACROS] of the settings).
void ChooseMacroForTarget(HWND recordWindow);
void RememberMacroForTarget();
// While no macro is chosen, the macro box says why OK is disabled.
void ShowMacroHint(HWND recordWindow);

// The record window's search: SearchRecords with the search window drawing its progress.
int RunSearch(HWND recordWindow, char *text, uint16_t field);
