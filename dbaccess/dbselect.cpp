// dbselect.cpp - the database selection "DBSELECT": the drivers of the start-up directory by
// display name, a walk through the directories, the data files that match the selected
// driver's mask, and the database opened from the chosen file, recorded in "DATABASE" and
// "DRIVER" of the settings.
//
// Paths are POSIX: the data file path is the current directory, a "/" unless that is the root,
// and the name. There are no drive letters, so list 259 holds the subdirectories and "[..]".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbselect.h"

#include "datapop/kernel.h"
#include "hostui.h"
#include "ids.h"
#include "langdialog.h"
#include "search.h"

namespace {

// Text of control 257 that is used; the rest is cut.
constexpr int NAME_FIELD_MAX = 63;
// DlgDirList rewrites the path pattern in place and wants at least this much room.
constexpr size_t PATHSPEC_SIZE = 256;

// The entry of an empty file list when the language module has none of its own.
constexpr const char *kEmptyListEntry = "< leer >";

struct DRIVERENTRY {
    std::string Path; // the driver folder, "/" and the name the directory search found
    std::string Mask; // e.g. "*.TXT"
};

struct DBSELECTSTATE {
    std::vector<DRIVERENTRY> Drivers; // lives while the dialog is open
    int SelectedDriver;               // kept from one opening to the next
    std::string DriverDir;            // the folder of the opening that runs
};
DBSELECTSTATE DbSelect = {{}, 0, {}};

const char *SelectedMask() {
    if (DbSelect.SelectedDriver < 0 || size_t(DbSelect.SelectedDriver) >= DbSelect.Drivers.size())
        return "*";
    return DbSelect.Drivers[size_t(DbSelect.SelectedDriver)].Mask.c_str();
}

// Lists the subdirectories of the current directory (after moving as pattern says).
void ListDirectories(HWND hwnd, const char *pattern) {
    char buf[PATHSPEC_SIZE];
    snprintf(buf, sizeof buf, "%s", pattern);
    DlgDirList(hwnd, buf, IDC_DB_DIRS, IDC_DB_PATH, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
}

// Lists the files matching pattern (moving into its directory part first); an empty list shows
// "< leer >". Answers the mask that remains of pattern, or an empty string when the directory
// cannot be entered.
std::string ListFiles(HWND hwnd, const char *pattern) {
    char buf[PATHSPEC_SIZE];
    snprintf(buf, sizeof buf, "%s", pattern);
    if (!DlgDirList(hwnd, buf, IDC_DB_FILES, IDC_DB_PATH, DDL_READWRITE))
        return std::string();
    if (SendDlgItemMessage(hwnd, IDC_DB_FILES, LB_GETCOUNT, 0, 0) == 0)
        SendDlgItemMessage(hwnd, IDC_DB_FILES, LB_ADDSTRING, 0,
                           LPARAM(DialogString(IDS_EMPTYLIST, kEmptyListEntry).c_str()));
    return buf;
}

void FreeDriverTable() {
    DbSelect.Drivers.clear();
    DbSelect.Drivers.shrink_to_fit();
}

void DriverSelected(HWND hwnd) {
    LRESULT sel = SendDlgItemMessage(hwnd, IDC_DB_DRIVERS, LB_GETCURSEL, 0, 0);
    if (sel < 0)
        return;
    DbSelect.SelectedDriver = int(sel);
    ListDirectories(hwnd, SelectedMask());
    // No control window: the files are listed for the mask without changing directory.
    PostMessage(hwnd, WM_COMMAND, IDC_DB_DIRS, MAKELONG(0, LBN_DBLCLK));
}

void DirectoryChosen(HWND hwnd, LPARAM lParam) {
    if (LOWORD(lParam) != 0) {
        char dir[PATHSPEC_SIZE];
        if (DlgDirSelect(hwnd, dir, IDC_DB_DIRS))
            ListDirectories(hwnd, dir);
    }
    SetDlgItemText(hwnd, IDC_DB_FILENAME, SelectedMask());
    ListFiles(hwnd, SelectedMask());
}

void FileSelected(HWND hwnd) {
    LRESULT sel = SendDlgItemMessage(hwnd, IDC_DB_FILES, LB_GETCURSEL, 0, 0);
    if (sel < 0)
        return;
    char name[PATHSPEC_SIZE] = "";
    LRESULT len = SendDlgItemMessage(hwnd, IDC_DB_FILES, LB_GETTEXTLEN, WPARAM(sel), 0);
    if (len < 0 || size_t(len) >= sizeof name)
        return;
    SendDlgItemMessage(hwnd, IDC_DB_FILES, LB_GETTEXT, WPARAM(sel), LPARAM(name));
    SetDlgItemText(hwnd, IDC_DB_FILENAME, name);
}

// A pattern ("*.DAT", "../*.DBF") lists its files; a directory ("..", "data") is entered and
// listed with the driver's mask.
void ListForText(HWND hwnd, const std::string &text) {
    std::string pattern = text;
    if (pattern.find_first_of("*?") == std::string::npos) {
        if (pattern.back() != '/')
            pattern += '/';
        pattern += SelectedMask();
    }
    std::string mask = ListFiles(hwnd, pattern.c_str());
    if (mask.empty())
        return; // no such directory: everything stays as it was
    ListDirectories(hwnd, mask.c_str());
    SetDlgItemText(hwnd, IDC_DB_FILENAME, mask.c_str());
}

// The name as the directory holds it: a typed name matches case-insensitively, as the
// file list's masks do, so "adressen.dbf" opens ADRESSEN.DBF.
std::string ResolveName(const std::string &dir, const std::string &name) {
    if (name[0] == '/')
        return name; // a whole path typed
    std::string path = dir == "/" ? "/" + name : dir + "/" + name;
    if (DosFileExists(path.c_str()))
        return path;
    FINDDATA found;
    if (DosFind *find = DosFindFirst(path.c_str(), FA_NORMAL, &found)) {
        DosFindClose(find);
        return dir == "/" ? "/" + found.name : dir + "/" + found.name;
    }
    return path;
}

void OkCommand(HWND hwnd) {
    char typed[NAME_FIELD_MAX + 1] = "";
    GetDlgItemText(hwnd, IDC_DB_FILENAME, typed, sizeof typed);
    if (!typed[0])
        return;
    WaitCursor wait;
    std::string text = typed;
    if (text.find_first_of("?*") != std::string::npos || text.find("..") != std::string::npos) {
        ListForText(hwnd, text);
        return;
    }
    if (DbSelect.SelectedDriver < 0 || size_t(DbSelect.SelectedDriver) >= DbSelect.Drivers.size())
        return;
    std::string driver = DbSelect.Drivers[size_t(DbSelect.SelectedDriver)].Path;
    // The current directory is what control 260 shows, in the file system's own bytes.
    std::string database = ResolveName(DosGetCurrentDir(), text);
    FINDDATA entry;
    if (DosGetFileInfo(database.c_str(), &entry) && (entry.attrib & FA_DIREC)) {
        ListForText(hwnd, text); // a directory typed is entered
        return;
    }
    DBHANDLE db = OpenDatabase(driver.c_str(), database.c_str());
    if (!db)
        return; // OpenDatabase has told the user; the dialog stays
    // The hit list belonged to the earlier database; it goes once the new one is open, so
    // that a failed attempt leaves the record window's hits as they were.
    FreeHitList();
    bool saved = WriteProfileString("DATAPOP", "DATABASE", database.c_str());
    saved = WriteProfileString("DATAPOP", "DRIVER", driver.c_str()) && saved;
    if (!saved) // open now, but the next start will not know it
        ShowMessage(IDS_CANTOPEN, ProfilePath().c_str());
    FreeDriverTable();
    EndDialog(hwnd, db);
}

BOOL InitDbSelect(HWND hwnd) {
    CentreWindow(hwnd);
    SendDlgItemMessage(hwnd, IDC_DB_PATH, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), FALSE);
    if (ListDrivers(hwnd) == 0) {
        FreeDriverTable();
        EndDialog(hwnd, 0);
        return TRUE;
    }
    if (size_t(DbSelect.SelectedDriver) >= DbSelect.Drivers.size())
        DbSelect.SelectedDriver = 0;
    HWND drivers = GetDlgItem(hwnd, IDC_DB_DRIVERS);
    SendMessage(drivers, LB_SETCURSEL, WPARAM(DbSelect.SelectedDriver), 0);
    PostMessage(hwnd, WM_COMMAND, IDC_DB_DRIVERS, MAKELONG(HwndToWord(drivers), LBN_SELCHANGE));
    return TRUE;
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kDbSelectColour = {kFaceColour, kWindowColour,  kFaceColour,
                                           kFaceColour, kDefaultColour, kFaceColour};

} // namespace

int ListDrivers(HWND hwnd) {
    DbSelect.Drivers.clear();
    SendDlgItemMessage(hwnd, IDC_DB_DRIVERS, LB_RESETCONTENT, 0, 0);
    std::vector<DriverLibrary> found = ListDriverLibraries(DbSelect.DriverDir);
    for (const DriverLibrary &d : found) {
        if (!d.bound)
            continue; // not a loadable driver: left out
        SendDlgItemMessage(hwnd, IDC_DB_DRIVERS, LB_ADDSTRING, 0, LPARAM(d.name.c_str()));
        DbSelect.Drivers.push_back({d.path, d.mask.empty() ? std::string("*") : d.mask});
    }
    return int(found.size());
}

BOOL DBLOADPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return InitDbSelect(hwnd);
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kDbSelectColour);
    case WM_COMMAND:
        switch (wParam) {
        case IDC_DB_DRIVERS:
            if (HIWORD(lParam) == LBN_SELCHANGE)
                DriverSelected(hwnd);
            return TRUE;
        case IDC_DB_DIRS:
            if (HIWORD(lParam) == LBN_DBLCLK)
                DirectoryChosen(hwnd, lParam);
            return TRUE;
        case IDC_DB_FILES:
            if (HIWORD(lParam) == LBN_SELCHANGE)
                FileSelected(hwnd);
            else if (HIWORD(lParam) == LBN_DBLCLK)
                OkCommand(hwnd);
            return TRUE;
        case IDOK:
            OkCommand(hwnd);
            return TRUE;
        case IDCANCEL:
            FreeDriverTable();
            EndDialog(hwnd, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

DBHANDLE RunDatabaseSelection(HWND owner, const char *driverDir) {
    DbSelect.DriverDir = driverDir;
    return DBHANDLE(RunDialog("DBSELECT", owner, DBLOADPROC));
}
