// dirlist.cpp - the directory list services of dialogs: a list box filled with the files that
// match a mask and with the subdirectories, the current directory shown in a static text, and
// choosing an entry to change directory. Names are the file system's bytes (UTF-8) throughout.
#include <sys/stat.h>

#include <cstring>

#include "datapop/kernel.h"
#include "internal.h"

namespace datapop::user {

static bool HasWildcard(const std::string &s) {
    return s.find_first_of("*?") != std::string::npos;
}

bool DirEntries(const std::string &dir, const std::string &mask, UINT attrs,
                std::vector<std::string> *out) {
    std::string base = dir.empty() ? "." : dir;
    struct stat st;
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const bool hidden = attrs & DDL_HIDDEN;
    const unsigned findAttrs = hidden ? FA_HIDDEN : 0;
    FINDDATA fd;
    if (attrs & DDL_DIRECTORY) {
        // Every subdirectory is offered, whatever the mask: the mask picks files.
        std::string pattern = (base == "/" ? std::string() : base) + "/*";
        if (DosFind *f = DosFindFirst(pattern.c_str(), findAttrs | FA_DIREC, &fd)) {
            do {
                if (!(fd.attrib & FA_DIREC) || fd.name == ".")
                    continue;
                if (fd.name == ".." && base == "/")
                    continue;
                out->push_back("[" + fd.name + "]");
            } while (DosFindNext(f, &fd));
            DosFindClose(f);
        }
    }
    if (!(attrs & DDL_EXCLUSIVE)) {
        std::string pattern =
            (base == "/" ? std::string() : base) + "/" + (mask.empty() ? std::string("*") : mask);
        if (DosFind *f = DosFindFirst(pattern.c_str(), findAttrs, &fd)) {
            do {
                if (!(fd.attrib & FA_DIREC))
                    out->push_back(fd.name);
            } while (DosFindNext(f, &fd));
            DosFindClose(f);
        }
    }
    return true;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

int DlgDirList(HWND hDlg, LPSTR pathSpec, int idList, int idStatic, UINT fileType) {
    std::string pattern = pathSpec && *pathSpec ? pathSpec : "*";
    std::string dir, mask;
    struct stat st;
    std::string native = pattern;
    if (!HasWildcard(pattern) && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = pattern; // "..", "sub/" or a whole path: move there and list everything
        mask = "*";
    } else {
        size_t slash = pattern.rfind('/');
        if (slash != std::string::npos) {
            dir = slash == 0 ? "/" : pattern.substr(0, slash);
            mask = pattern.substr(slash + 1);
        } else {
            mask = pattern;
        }
        if (mask.empty())
            mask = "*";
    }
    if (!dir.empty() && !DosSetCurrentDir(dir.c_str()))
        return FALSE;
    if (idList) {
        HWND list = GetDlgItem(hDlg, idList);
        if (!list)
            return FALSE;
        std::vector<std::string> entries;
        if (!DirEntries(".", mask, fileType, &entries))
            return FALSE;
        SendMessage(list, WM_SETREDRAW, FALSE, 0);
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (const std::string &e : entries)
            SendMessage(list, LB_ADDSTRING, 0, LPARAM(e.c_str()));
        SendMessage(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
    }
    if (idStatic)
        SetDlgItemText(hDlg, idStatic, DosGetCurrentDir().c_str());
    if (pathSpec)
        memmove(pathSpec, mask.c_str(),
                mask.size() + 1); // never longer than the pattern it came from
    return TRUE;
}

BOOL DlgDirSelect(HWND hDlg, LPSTR buf, int idList) {
    if (buf)
        buf[0] = 0;
    HWND list = GetDlgItem(hDlg, idList);
    int sel = list ? int(SendMessage(list, LB_GETCURSEL, 0, 0)) : LB_ERR;
    if (sel < 0 || !buf)
        return FALSE;
    int len = int(SendMessage(list, LB_GETTEXTLEN, WPARAM(sel), 0));
    std::string text(size_t(std::max(0, len)) + 1, '\0');
    SendMessage(list, LB_GETTEXT, WPARAM(sel), LPARAM(text.data()));
    text.resize(strlen(text.c_str()));
    bool isDir = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    if (isDir)
        text = text.substr(1, text.size() - 2) + "/";
    CopyOut(text, buf, 128); // Windows callers give 128 bytes
    return isDir;
}

} // extern "C"
