// menu.cpp - menus: the system menu of our windows (Alt+Space, the caption's context menu)
// and the menu functions over the items kept in the object table.
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include "internal.h"

namespace datapop::user {

// Keeps each menu as a plain list of items in the object table and builds a Qt menu from it only
// while it is shown. GetSystemMenu makes a window's system menu on first request and stores the
// handle in the window. ShowSystemMenu gets it the same way, so items the program added or greyed
// show up the next time it opens, and a choice goes back to the window as WM_SYSCOMMAND. The
// editing functions look up the handle, find the item through FindItem and report failure when
// either is missing.
static void FillStandardSystemMenu(MenuObj *m) {
    m->items = {{MF_STRING, SC_RESTORE, "&Restore"},
                {MF_STRING, SC_MOVE, "&Move"},
                {MF_STRING, SC_SIZE, "&Size"},
                {MF_STRING, SC_MINIMIZE, "Mi&nimize"},
                {MF_STRING, SC_MAXIMIZE, "Ma&ximize"},
                {MF_SEPARATOR, 0, ""},
                {MF_STRING, SC_CLOSE, "&Close\tAlt+F4"},
                {MF_SEPARATOR, 0, ""},
                {MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc"}};
}

void ShowSystemMenu(Window *w, const QPoint &globalPos) {
    if (!w || !w->widget)
        return;
    // Going through GetSystemMenu gives a window whose menu was never asked for the standard one.
    HMENU hm = GetSystemMenu(Hwnd(w), FALSE);
    auto *m = static_cast<MenuObj *>(GetObj(hm, ObjType::Menu));
    if (!m)
        return;
    QMenu menu;
    bool minimised = w->widget->isMinimized(), maximised = w->widget->isMaximized();
    for (const MenuItem &it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(ToQt(it.text.c_str()));
        a->setData(it.id);
        // The program's own greying wins: the switch below can take this away but never turns a
        // greyed item on.
        bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
        // The window manager moves and sizes windows; the task list has no twin here.
        switch (it.id) {
        case SC_RESTORE:
            enabled = enabled && (minimised || maximised);
            break;
        case SC_MINIMIZE:
            enabled = enabled && !minimised && (w->style & WS_MINIMIZEBOX);
            break;
        case SC_MAXIMIZE:
            enabled = enabled && !maximised && (w->style & WS_MAXIMIZEBOX);
            break;
        case SC_MOVE:
        case SC_SIZE:
        case SC_TASKLIST:
            enabled = false;
            break;
        default:
            break;
        }
        a->setEnabled(enabled);
        a->setCheckable(it.flags & MF_CHECKED);
        a->setChecked(it.flags & MF_CHECKED);
    }
    // exec runs an event loop of its own, in which the window may be destroyed. Only the number is
    // kept across it and looked up again before sending; w must not be used after this point.
    // Closing the menu without a choice gives null.
    WORD h = w->handle;
    QAction *chosen = menu.exec(globalPos);
    if (chosen && Win(reinterpret_cast<HWND>(uintptr_t(h))))
        SendMessage(reinterpret_cast<HWND>(uintptr_t(h)), WM_SYSCOMMAND, chosen->data().toUInt(),
                    0);
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

// With revert the standard items replace the current ones in the same object, so a handle the
// program already holds stays good, and the answer is null.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    Window *w = Win(hwnd);
    if (!w)
        return nullptr;
    auto *m = static_cast<MenuObj *>(GetObj(w->sysMenu, ObjType::Menu));
    if (!m) {
        m = new MenuObj;
        FillStandardSystemMenu(m);
        w->sysMenu = Handle<HMENU>(AddObject(m));
    } else if (revert) {
        FillStandardSystemMenu(m);
    }
    return revert ? nullptr : w->sysMenu;
}

// Answers an index or -1. By position separators count like any item; by id they are passed over,
// as they are stored with id 0 and could be taken for an item with that id. The first match wins.
static int FindItem(MenuObj *m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < m->items.size() ? int(item) : -1;
    for (size_t i = 0; i < m->items.size(); i++)
        if (!(m->items[i].flags & MF_SEPARATOR) && m->items[i].id == item)
            return int(i);
    return -1;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m)
        return FALSE;
    // MF_BYPOSITION tells how an item is looked up, not what it is, so it is not stored. A
    // separator keeps neither id nor text.
    m->items.push_back({flags & ~MF_BYPOSITION, (flags & MF_SEPARATOR) ? 0 : id,
                        text && !(flags & MF_SEPARATOR) ? text : ""});
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR text) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m)
        return FALSE;
    int at = FindItem(m, position, flags);
    MenuItem it{flags & ~MF_BYPOSITION, (flags & MF_SEPARATOR) ? 0 : id,
                text && !(flags & MF_SEPARATOR) ? text : ""};
    // The new item goes in front of the one found, or to the end when none matches: among 3 items,
    // position 1 makes it the second and position 7 the fourth.
    if (at < 0)
        m->items.push_back(it);
    else
        m->items.insert(m->items.begin() + at, it);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, position, flags) : -1;
    if (at < 0)
        return FALSE;
    m->items.erase(m->items.begin() + at);
    return TRUE;
}

// Items hold no submenu, so there is nothing that removing would have to spare and deleting
// destroy.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return DeleteMenu(menu, position, flags);
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, item, flags) : -1;
    if (at < 0)
        return UINT(-1);
    // Only the two greying bits are replaced, and their old state is the answer; flags with
    // neither of them enable the item. All bits set means there is no such item.
    UINT old = m->items[size_t(at)].flags & (MF_GRAYED | MF_DISABLED);
    m->items[size_t(at)].flags = (m->items[size_t(at)].flags & ~(MF_GRAYED | MF_DISABLED)) |
                                 (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

int GetMenuItemCount(HMENU menu) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return UINT(-1);
    return m->items[size_t(position)].id;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buf, int size, UINT flags) {
    auto *m = static_cast<MenuObj *>(GetObj(menu, ObjType::Menu));
    int at = m ? FindItem(m, item, flags) : -1;
    if (at < 0) {
        // A missing item leaves an empty string where the buffer has room for one. The answer 0 is
        // the same as for an item without text.
        if (buf && size > 0)
            buf[0] = 0;
        return 0;
    }
    return CopyOut(m->items[size_t(at)].text, buf, size);
}

} // extern "C"
