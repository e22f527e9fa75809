// openfile.cpp - opening a database as desktops do: the desktop's own file chooser with a filter
// of every type the drivers read, a file dropped on the record window, the driver chosen by the
// file's content before its name, and for a file of several tables or views (SQLite, a server's
// description) the list of them to choose from, the choice kept for that file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "hostui.h"
#include "search.h"
#include "shell.h"

namespace {

struct TABLESDLG {
    std::vector<std::string> Names;
    int Chosen; // index into Names
};
TABLESDLG TablesDlg;

BOOL TABLEPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        CentreWindow(hwnd);
        for (const std::string &name : TablesDlg.Names)
            SendDlgItemMessage(hwnd, IDC_TABLELIST, LB_ADDSTRING, 0, LPARAM(name.c_str()));
        SendDlgItemMessage(hwnd, IDC_TABLELIST, LB_SETCURSEL, WPARAM(TablesDlg.Chosen), 0);
        SetFocus(GetDlgItem(hwnd, IDC_TABLELIST));
        return FALSE;
    case WM_COMMAND:
        if (wParam == IDOK || (wParam == IDC_TABLELIST && HIWORD(lParam) == LBN_DBLCLK)) {
            LRESULT sel = SendDlgItemMessage(hwnd, IDC_TABLELIST, LB_GETCURSEL, 0, 0);
            EndDialog(hwnd, sel < 0 ? 0 : int(sel) + 1);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(hwnd, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// The open file's tables and views as the driver lists them (SVC_TABLENAME).
std::vector<std::string> TableNames(DBHANDLE db) {
    std::vector<std::string> names;
    char name[256];
    for (int32_t i = 0; i < 10000; ++i) {
        name[0] = 0;
        if (CallDriver(db, SVC_TABLENAME, 0, i, name, sizeof name - 1) != 1)
            break;
        names.push_back(name);
    }
    return names;
}

// Messages kept back while drivers are tried: only the first driver's refusal is shown, and
// only when no driver opens the file.
struct HELDMESSAGES {
    std::vector<std::string> Texts;
    HostUi Ui;
};
HELDMESSAGES Held;

void HoldMessage(void *, const char *text) {
    Held.Texts.push_back(text);
}

// Opens path with the first of its drivers that takes it.
DBHANDLE OpenWithItsDriver(const std::string &path) {
    std::vector<DriverLibrary> drivers = ListDriverLibraries(Shell.StartupDir);
    std::vector<const DriverLibrary *> order = DriversForPath(drivers, path);
    if (order.empty()) {
        ShowMessage(IDS_NODRIVERFOR, path.c_str());
        return 0;
    }
    const HostUi &shown = GetHostUi();
    Held.Texts.clear();
    Held.Ui = shown;
    Held.Ui.messageBox = HoldMessage;
    DBHANDLE db = 0;
    for (const DriverLibrary *driver : order) {
        size_t before = Held.Texts.size();
        SetHostUi(&Held.Ui);
        db = OpenDatabase(driver->path.c_str(), path.c_str());
        SetHostUi(&shown);
        if (db) {
            // What the driver that took the file had to say (an index it could not save).
            for (size_t i = before; i < Held.Texts.size(); ++i)
                if (shown.messageBox)
                    shown.messageBox(shown.ctx, Held.Texts[i].c_str());
            return db;
        }
    }
    if (!Held.Texts.empty() && shown.messageBox)
        shown.messageBox(shown.ctx, Held.Texts.front().c_str());
    return 0;
}

// For a file of several tables or views: the user picks one (the one opened is chosen in the
// list), and the file is opened again on it when it is another. Answers the database to use,
// 0 when the user cancelled.
DBHANDLE ChooseTable(HWND owner, DBHANDLE db, const std::string &path) {
    std::vector<std::string> names = TableNames(db);
    if (names.size() < 2)
        return db;
    std::string current = FileTable(path.c_str());
    auto at = std::find(names.begin(), names.end(), current);
    TablesDlg.Names = names;
    TablesDlg.Chosen = at == names.end() ? 0 : int(at - names.begin());
    int chosen = int(RunDialog("TABLES", owner, TABLEPROC)) - 1;
    if (chosen < 0) {
        CloseDatabase(db);
        return 0;
    }
    bool opened = chosen == TablesDlg.Chosen; // the table the file is open on now
    if ((!opened || at == names.end()) &&
        !SetFileTable(path.c_str(), names[size_t(chosen)].c_str()))
        ShowMessage(IDS_CANTOPEN, ProfilePath().c_str());
    if (opened)
        return db;
    std::string driver = CurrentDriverPath();
    CloseDatabase(db);
    return OpenDatabase(driver.c_str(), path.c_str());
}

} // namespace

DBHANDLE OpenDatabaseFile(HWND owner, const std::string &path) {
    if (IsFolder(path.c_str())) {
        ShowMessage(IDS_ISFOLDER, path.c_str());
        return 0;
    }
    if (!DosFileExists(path.c_str())) {
        ShowMessage(IDS_NODATABASE, path.c_str());
        return 0;
    }
    DBHANDLE db = OpenWithItsDriver(path);
    if (db)
        db = ChooseTable(owner, db, path);
    if (!db)
        return 0;
    FreeHitList();
    bool saved = WriteProfileString("DATAPOP", "DATABASE", CurrentDatabasePath());
    saved = WriteProfileString("DATAPOP", "DRIVER", CurrentDriverPath()) && saved;
    if (!saved) // open now, but the next start will not know it
        ShowMessage(IDS_CANTOPEN, ProfilePath().c_str());
    return db;
}

DBHANDLE ChooseDatabaseFile(HWND owner) {
    std::vector<DriverLibrary> drivers = ListDriverLibraries(Shell.StartupDir);
    // Each mask in both cases: the chooser's filters may tell case on a Linux file system.
    std::string every, each;
    for (const DriverLibrary &d : drivers) {
        if (!d.bound || d.mask.empty())
            continue;
        std::string patterns;
        size_t start = 0;
        while (start <= d.mask.size()) {
            size_t end = std::min(d.mask.find(';', start), d.mask.size());
            std::string mask = d.mask.substr(start, end - start), lower = mask;
            for (char &c : lower)
                c = char(std::tolower((unsigned char)c));
            if (!mask.empty())
                patterns +=
                    (patterns.empty() ? "" : " ") + lower + (lower == mask ? "" : " " + mask);
            start = end + 1;
        }
        every += (every.empty() ? "" : " ") + patterns;
        each += ";;" + d.name + " (" + patterns + ")";
    }
    std::string filters = DialogString(IDS_ALLDATABASES, "Databases") + " (" + every + ")" + each +
                          ";;" + DialogString(IDS_ALLFILES, "All files") + " (*)";
    std::string folder = CurrentDatabasePath();
    folder = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    char path[SHELL_PATH_MAX];
    if (!ChooseOpenFile(owner, DialogString(IDS_CHOOSEFILE, "DATAPOP").c_str(), filters.c_str(),
                        folder.c_str(), path, sizeof path))
        return 0;
    return OpenDatabaseFile(owner, path);
}

void ShowTableInTitle(HWND recordWindow, DBHANDLE db) {
    const DBINFO *info = GetDbInfo(db);
    std::vector<std::string> names = info ? TableNames(db) : std::vector<std::string>();
    std::string title = "DATAPOP";
    if (names.size() >= 2) {
        std::string table = FileTable(info->DataFilePath);
        if (std::find(names.begin(), names.end(), table) == names.end())
            table = names.front(); // the driver's default
        title += " - " + table;
    }
    SetWindowText(recordWindow, title.c_str());
}
