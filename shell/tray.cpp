// tray.cpp - the record window's icon in the desktop's notification area, where the desktop
// offers one: a click calls the record window up as the hotkey does; the menu names the
// database and offers its selection, the hotkey dialog, the information, starting with the
// desktop and Quit. Without a tray the program is as it always was: an icon of its own.
#include <cstring>
#include <string>
#include <vector>

#include "autostart.h"
#include "datapop/kernel.h"
#include "dbaccess.h"
#include "dialogs.h"
#include "hostui.h"
#include "ids.h"
#include "shell.h"

namespace {

std::vector<std::string> StartCommand; // how popdb was started, for the autostart entry
HMENU TrayMenu = nullptr;
bool TrayShown = false;

std::string Text(UINT id) {
    char buf[256] = "";
    LoadString(Shell.LanguageModule, id, buf, sizeof buf);
    return buf;
}

std::string BaseName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

void SetStartCommand(const std::vector<std::string> &command) {
    StartCommand = command;
}

bool StartTrayIcon(HWND recordWindow) {
    TrayMenu = CreatePopupMenu();
    TrayIconShow(recordWindow, WM_TRAYICON, LoadIcon(Shell.Instance, "DATAPOP"), "DATAPOP",
                 TrayMenu);
    TrayShown = TrayIconAvailable();
    return TrayShown;
}

bool TrayIconShown() {
    return TrayShown;
}

void FillTrayMenu(HMENU menu) {
    while (GetMenuItemCount(menu) > 0)
        DeleteMenu(menu, 0, MF_BYPOSITION);
    std::string database = BaseName(CurrentDatabasePath());
    AppendMenu(menu, MF_STRING | MF_GRAYED, IDM_TRAYDATABASE, database.c_str());
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, IDC_DATABASE, Text(IDS_TRAY_DATABASE).c_str());
    AppendMenu(menu, MF_STRING, IDM_DBSELECT, Text(IDS_DBSELECT).c_str());
    AppendMenu(menu, MF_STRING, IDM_HOTKEY, Text(IDS_TRAY_HOTKEY).c_str());
    AppendMenu(menu, MF_STRING, IDM_INFO, "Info");
    AppendMenu(menu, MF_STRING | (AutostartEnabled(DATAPOP_APP_ID) ? MF_CHECKED : 0), IDM_AUTOSTART,
               Text(IDS_TRAY_AUTOSTART).c_str());
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, IDM_QUIT, Text(IDS_TRAY_QUIT).c_str());
}

void ToggleAutostart() {
    bool on = !AutostartEnabled(DATAPOP_APP_ID);
    if (!SetAutostart(DATAPOP_APP_ID, on, StartCommand))
        ShowMessage(IDS_CANTOPEN, AutostartPath(DATAPOP_APP_ID).c_str());
}
