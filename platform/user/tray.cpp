// tray.cpp - the program's icon in the desktop's notification area (QSystemTrayIcon: the
// StatusNotifierItem of current desktops, the XEmbed tray of older ones).
#include <QMenu>
#include <QSystemTrayIcon>

#include "internal.h"

namespace datapop::user {
namespace {

struct Tray {
    QSystemTrayIcon *icon = nullptr;
    QMenu *menu = nullptr;
    WORD owner = 0;
    UINT message = 0;
    HMENU entries = nullptr;
};
Tray g_tray;

HWND Owner() {
    return reinterpret_cast<HWND>(uintptr_t(g_tray.owner));
}

// The menu as the owner has it now: it may change the entries on WM_INITMENUPOPUP first.
void FillMenu() {
    g_tray.menu->clear();
    if (!Win(Owner()))
        return;
    SendMessage(Owner(), WM_INITMENUPOPUP, WPARAM(g_tray.entries), 0);
    auto *m = static_cast<MenuObj *>(GetObj(g_tray.entries, ObjType::Menu));
    if (!m)
        return;
    for (const MenuItem &it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            g_tray.menu->addSeparator();
            continue;
        }
        QAction *a = g_tray.menu->addAction(ToQt(it.text.c_str()));
        a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        a->setCheckable(it.flags & MF_CHECKED);
        a->setChecked(it.flags & MF_CHECKED);
        UINT id = it.id;
        QObject::connect(a, &QAction::triggered, a, [id] {
            if (Win(Owner()))
                PostMessage(Owner(), WM_COMMAND, WPARAM(id), 0);
        });
    }
}

} // namespace
} // namespace datapop::user

using namespace datapop::user;

extern "C" {

BOOL TrayIconAvailable(void) {
    EnsureApp();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

BOOL TrayIconShow(HWND owner, UINT message, HICON icon, LPCSTR tip, HMENU menu) {
    EnsureApp();
    if (!Win(owner))
        return FALSE;
    TrayIconRemove();
    g_tray.owner = HwndToWord(owner);
    g_tray.message = message;
    g_tray.entries = menu;
    g_tray.icon = new QSystemTrayIcon(IconOf(icon));
    g_tray.icon->setToolTip(ToQt(tip ? tip : ""));
    g_tray.menu = new QMenu;
    QObject::connect(g_tray.menu, &QMenu::aboutToShow, g_tray.menu, [] { FillMenu(); });
    FillMenu(); // a menu with entries from the start: some trays show no empty one
    g_tray.icon->setContextMenu(g_tray.menu);
    QObject::connect(g_tray.icon, &QSystemTrayIcon::activated, g_tray.icon,
                     [](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && Win(Owner()))
                             PostMessage(Owner(), g_tray.message, TRAY_CLICK, 0);
                     });
    // Shown where the tray is now, and added by Qt when one appears later (a panel started
    // after the program at login).
    g_tray.icon->show();
    return TRUE;
}

void TrayIconRemove(void) {
    delete g_tray.icon;
    delete g_tray.menu;
    g_tray = Tray{};
}

HMENU CreatePopupMenu(void) {
    return Handle<HMENU>(AddObject(new MenuObj));
}

} // extern "C"
