// Directory search with DOS masks and attributes, over opendir/stat.
#include "datapop/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ASCII only, whatever the locale: bytes from 0x80 up pass unchanged, so accented UTF-8 letters
// match only in the same case.
unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// After a mismatch the last star swallows one more byte and the mask resumes just behind it. With
// "*.db" and "a.b.db", the ".b" try fails at "d", the star grows to "a.b", and ".db" then fits. A
// "?" takes one byte, not one UTF-8 character.
bool Match(const unsigned char *m, const unsigned char *n) {
    // Iterative glob with one backtrack point: linear for "*" masks.
    const unsigned char *starM = nullptr, *starN = nullptr;
    while (*n) {
        if (*m == '*') {
            starM = ++m;
            starN = n;
        } else if (*m == '?' || (*m && Lower(*m) == Lower(*n))) {
            ++m;
            ++n;
        } else if (starM) {
            m = starM;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up here, and trailing stars may stand for nothing: "a*" matches "a".
    while (*m == '*')
        ++m;
    return *m == 0;
}

// Writes to out only after the checks have passed, so a false return leaves it untouched.
bool FillInfo(const std::string &path, const char *name, FINDDATA *out) {
    struct stat st;
    // stat follows links: a link reports its target's type, size and time, and a dangling one is
    // rejected.
    if (stat(path.c_str(), &st) != 0)
        return false;
    uint8_t attrib;
    if (S_ISDIR(st.st_mode))
        attrib = FA_DIREC;
    else if (S_ISREG(st.st_mode))
        attrib = FA_ARCH;
    else
        return false; // devices, sockets, pipes have no DOS twin
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (name[0] == '.' && !dots)
        attrib |= FA_HIDDEN;
    if (access(path.c_str(), W_OK) != 0)
        attrib |= FA_RDONLY;
    out->name = name;
    out->attrib = attrib;
    out->size = static_cast<int64_t>(st.st_size);
    // Nanoseconds since the Unix epoch; the cast comes first so that the product is computed in 64
    // bits.
    out->writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool LessNoCase(const FINDDATA &a, const FINDDATA &b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
            return Lower(static_cast<unsigned char>(x)) < Lower(static_cast<unsigned char>(y));
        });
}

} // namespace

// A snapshot of the matching entries, taken whole by DosFindFirst; next is the index of the entry
// to hand out. The caller owns it until DosFindClose.
struct DosFind {
    std::vector<FINDDATA> found;
    size_t next = 0;
};

// Returns the zero-based place of the first mask that fits: "x.db3" against "*.SQLITE;*.DB3" gives
// 1. No match or a null argument gives -1.
int DosMaskPlace(const char *mask, const char *name) {
    if (!mask || !name)
        return -1;
    // A list "*.SQLITE;*.DB3" matches what any of its masks matches.
    for (int place = 0;; ++place) {
        const char *end = std::strchr(mask, ';');
        std::string one = end ? std::string(mask, size_t(end - mask)) : std::string(mask);
        // "*.*" means every name, as in DOS; Match alone would demand a dot and miss "README".
        if (one == "*.*" || Match(reinterpret_cast<const unsigned char *>(one.c_str()),
                                  reinterpret_cast<const unsigned char *>(name)))
            return place;
        if (!end)
            return -1;
        mask = end + 1;
    }
}

bool DosMaskMatch(const char *mask, const char *name) {
    return DosMaskPlace(mask, name) >= 0;
}

DosFind *DosFindFirst(const char *pathMask, unsigned attrs, FINDDATA *out) {
    if (!pathMask || !*pathMask || !out)
        return nullptr;
    const char *slash = std::strrchr(pathMask, '/');
    std::string dir = slash ? std::string(pathMask, static_cast<size_t>(slash - pathMask) + 1)
                            : std::string("./");
    const char *mask = slash ? slash + 1 : pathMask;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return nullptr;
    auto *find = new DosFind;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || !DosMaskMatch(mask, e->d_name))
            continue;
        FINDDATA fd;
        if (!FillInfo(dir + e->d_name, e->d_name, &fd))
            continue;
        // attrs widens the search: folders and hidden entries appear only when asked for, while
        // ordinary files are listed regardless.
        if ((fd.attrib & FA_DIREC) && !(attrs & FA_DIREC))
            continue;
        if ((fd.attrib & FA_HIDDEN) && !(attrs & FA_HIDDEN))
            continue;
        find->found.push_back(std::move(fd));
    }
    closedir(d);
    std::sort(find->found.begin(), find->found.end(), LessNoCase);
    // The first entry goes out through the same path as later ones. An empty result frees the
    // search, so a non-null handle means out was filled.
    if (!DosFindNext(find, out)) {
        delete find;
        return nullptr;
    }
    return find;
}

bool DosFindNext(DosFind *find, FINDDATA *out) {
    if (!find || !out || find->next >= find->found.size())
        return false;
    *out = find->found[find->next++];
    return true;
}

void DosFindClose(DosFind *find) {
    delete find;
}

bool DosGetFileInfo(const char *path, FINDDATA *out) {
    if (!path || !*path || !out)
        return false;
    std::string p(path);
    // Without this "/data/db/" would yield an empty name; the size test keeps the root "/" intact.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return FillInfo(p, name.c_str(), out);
}

std::string DosGetCurrentDir() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        // Only a too small buffer is worth another try. Doubling from 4096 ends once a buffer
        // above 1 MiB has failed too.
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool DosSetCurrentDir(const char *path) {
    return path && *path && chdir(path) == 0;
}

std::string ProgramDirectory() {
    std::vector<char> buf(4096);
    // readlink adds no terminator, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string()
                                      : (slash == 0 ? std::string("/") : exe.substr(0, slash));
}
