// startup.cpp - the program's start sequence, its message loop and the small services every
// window uses: centring, the dialog runner, the start-up directory and the host seam that the
// database code shows its messages, wait window and wait cursor through.
#include <cstdio>
#include <cstring>

#include "datapop/input.h"
#include "datapop/kernel.h"
#include "dialogs.h"
#include "hostui.h"
#include "instance.h"
#include "langmod.h"
#include "macrolist.h"
#include "shell.h"
#include "startdir.h"

SHELLSTATE Shell = {};

namespace {

constexpr int FONT_UNIT_DIVISOR = 12;

LANGUAGEMODULE Language;

struct HOSTUISTATE {
    int WaitDepth;
    HCURSOR SavedCursor;
    HWND WaitWindow;
};
HOSTUISTATE HostUiState = {};

void UiMessageBox(void *, const char *text) {
    MessageBox(GetFocus(), text, "DATAPOP", MB_OK | MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
}

int UiLoadString(void *, uint16_t id, char *buf, int size) {
    return LoadString(Shell.LanguageModule, id, buf, size);
}

void UiWaitWindowOpen(void *, const char *) {
    HostUiState.WaitWindow = CreateDialog(Shell.LanguageModule, "WAITINDEX", nullptr, nullptr);
    if (HostUiState.WaitWindow) {
        CentreWindow(HostUiState.WaitWindow);
        ShowWindow(HostUiState.WaitWindow, SW_SHOWNORMAL);
        UpdateWindow(HostUiState.WaitWindow);
    }
}

void UiWaitWindowClose(void *) {
    if (HostUiState.WaitWindow)
        DestroyWindow(HostUiState.WaitWindow);
    HostUiState.WaitWindow = nullptr;
}

void UiWaitCursorBegin(void *) {
    if (HostUiState.WaitDepth++ == 0)
        HostUiState.SavedCursor = SetCursor(Shell.WaitCursor);
}

void UiWaitCursorEnd(void *) {
    if (HostUiState.WaitDepth > 0 && --HostUiState.WaitDepth == 0)
        SetCursor(HostUiState.SavedCursor);
}

const HostUi ProgramUi = {UiMessageBox,      UiLoadString,    UiWaitWindowOpen, UiWaitWindowClose,
                          UiWaitCursorBegin, UiWaitCursorEnd, nullptr};

// Shown before the language module exists: stop icon, default caption.
void LanguageMissingBox(const char *text) {
    MessageBox(nullptr, text, nullptr, MB_OK | MB_ICONSTOP);
}

void CopyPath(char *dest, size_t size, const std::string &path) {
    snprintf(dest, size, "%s", path.c_str());
}

// The start-up directory (startdir.h): never the current directory, so that no library of a
// folder the user merely works in is loaded.
void DetermineStartupDirectory(const char *named) {
    CopyPath(Shell.StartupDir, sizeof Shell.StartupDir, StartupDirectory(named ? named : ""));
    CopyPath(Shell.MacroFilePath, sizeof Shell.MacroFilePath, MacroFilePathFor(Shell.StartupDir));
}

// The configured database must open; otherwise the user chooses one. The database is closed
// again: the record window opens it anew from the recorded paths.
bool CheckDatabase() {
    char database[SHELL_PATH_MAX] = "";
    char driver[SHELL_PATH_MAX] = "";
    GetProfileString("DATAPOP", "DATABASE", "", database, sizeof database);
    GetProfileString("DATAPOP", "DRIVER", "", driver, sizeof driver);
    DBHANDLE db = 0;
    if (database[0] && driver[0] && !strchr(driver, '/')) {
        // A driver named by its file name alone is one of the start-up directory's.
        char path[SHELL_PATH_MAX];
        StartupPath(path, sizeof path, driver);
        CopyPath(driver, sizeof driver, path);
    }
    if (database[0] && driver[0])
        db = OpenDatabase(driver, database);
    if (!db)
        db = RunDatabaseSelection(GetFocus(), Shell.StartupDir);
    if (!db)
        return false;
    CloseDatabase(db);
    return true;
}

} // namespace

void StartupPath(char *buf, size_t size, const char *file) {
    snprintf(buf, size, "%s/%s", Shell.StartupDir, file);
}

void ReportSettingsProblem() {
    std::string language = GetProfileStr("DATAPOP", "LANGUAGE", "*");
    if (ProfileRefused() || language.empty() || language[0] == '*')
        ShowMessage(IDS_CANTOPEN, ProfilePath().c_str());
}

// Said once, at the first start (no settings file yet): how to call the program up, since it
// shows nothing but an icon.
void ShowFirstRunMessage() {
    std::string hotkey = HotkeyName("+");
    char format[256] = "";
    LoadString(Shell.LanguageModule, TrayIconShown() ? IDS_FIRSTRUN_TRAY : IDS_FIRSTRUN, format,
               sizeof format);
    std::string text;
    for (const char *p = format; *p; ++p)
        if (p[0] == '%' && p[1] == 's') {
            text += hotkey;
            ++p;
        } else {
            text += *p;
        }
    MessageBox(nullptr, text.c_str(), "DATAPOP", MB_OK | MB_ICONASTERISK);
}

bool StartShell(HINSTANCE instance, const char *startupDir) {
    Shell.Instance = instance;
    bool firstRun = !DosFileExists(ProfilePath().c_str());
    DetermineStartupDirectory(startupDir);
    if (!LoadLanguageModule(&Language, Shell.StartupDir, true, LanguageMissingBox))
        return false;
    // The drivers put a few values in words of the language the user reads.
    SetDriverOption("LANGUAGE", Language.Path.substr(Language.Path.rfind('/') + 1));
    Shell.LanguageModule = RegisterResourceModule(Language.Resources);
    SetHostUi(&ProgramUi);
    std::string lock = InstanceLockPath();
    switch (ClaimInstance(lock)) {
    case InstanceClaim::Taken:
        break;
    case InstanceClaim::Held:
        ShowMessage(IDS_RUNNING, nullptr);
        return false;
    case InstanceClaim::Failed: // running unlocked would let a second instance start
        ShowMessage(IDS_CANTOPEN, lock.c_str());
        return false;
    }

    HDC desktop = GetDC(nullptr);
    Shell.FontUnit = GetDeviceCaps(desktop, LOGPIXELSX) / FONT_UNIT_DIVISOR;
    ReleaseDC(nullptr, desktop);
    Shell.WaitCursor = LoadCursor(nullptr, IDC_WAIT);
    SetDialogModule(Shell.LanguageModule, Shell.WaitCursor);
    ReportSettingsProblem();
    bool refused = false;
    if (!LoadMacroFile(Shell.MacroFilePath, &refused) && refused)
        ShowMessage(IDS_CANTOPEN, Shell.MacroFilePath); // a missing file is no news
    ReadHotkeySettings();
    if (!CheckDatabase())
        return false;

    Shell.RecordWindow = CreateDialog(Shell.LanguageModule, "CTRLX", nullptr, STRUCPROC);
    if (!Shell.RecordWindow)
        return false;
    if (!RecWin.Db) {
        // The reopening failed and was reported; the program ends.
        DestroyWindow(Shell.RecordWindow);
        Shell.RecordWindow = nullptr;
        return false;
    }
    SetClassWord(Shell.RecordWindow, GCW_HICON,
                 WORD(uintptr_t(LoadIcon(Shell.Instance, "DATAPOP"))));
    ShowWindow(Shell.RecordWindow, SW_SHOWMINIMIZED);
    ApplyHotkey();
    Hotkey.PrevFilter = SetWindowsHook(WH_KEYBOARD, KEYBOARDFILTERPROC);
    StartTrayIcon(Shell.RecordWindow);
    if (firstRun)
        ShowFirstRunMessage();
    return true;
}

int RunMessageLoop() {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

void StopShell() {
    TrayIconRemove();
    UnhookWindowsHook(WH_KEYBOARD, KEYBOARDFILTERPROC);
    Hotkey.PrevFilter = nullptr;
}
