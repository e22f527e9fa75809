// cacheprune.cpp - keeps the cache folder from growing without end.
//
// The folder collects a file for every database ever opened: the host's index files, the vCard
// driver's kept tables, the CardDAV driver's cards. Their names hold a hash of the data file's
// path or the address book's URL, not the path, so a database that is gone cannot be told from
// one on a disk not mounted today: an entry goes when it was not used for kUnusedDays. Using
// one (reading it) marks its access time explicitly, which holds under noatime too; writing it
// moves its modification time. Only names of ours are touched, only regular files of the
// user's own, never through a link; everything else in the folder stays.
#include "dbaccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr int64_t kDay = 24 * 60 * 60;
constexpr int64_t kUnusedDays = 90;
// A temporary a writer died over: no writer takes this long.
constexpr int64_t kTemporaryDays = 1;
// Its modification time tells when the folder was last pruned (at most once a day).
constexpr char kPruned[] = "pruned";

bool Hex16(std::string_view s) {
    if (s.size() < 16)
        return false;
    for (size_t i = 0; i < 16; i++)
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
            std::isupper(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// KEY-NAME.NBX (index files), vcf-KEY-NAME (kept vCard tables), carddav-KEY (CardDAV cards).
bool Entry(std::string_view name) {
    if (Hex16(name) && name.size() > 21 && name[16] == '-' &&
        name.substr(name.size() - 4) == ".NBX")
        return true;
    if (StartsWith(name, "vcf-") && Hex16(name.substr(4)) && name.size() > 21 && name[20] == '-')
        return true;
    return StartsWith(name, "carddav-") && Hex16(name.substr(8)) && name.size() == 24;
}

// What a writer of ours leaves while it writes: ".ENTRY.XXXXXX" (the host), "ENTRY.XXXXXX" (the
// vCard driver: an entry by its name too, never used, so it goes as unused), "carddav-KEY.new".
bool Temporary(std::string_view name) {
    if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
        return Entry(name.substr(1, name.size() - 8));
    return StartsWith(name, "carddav-") && name.size() == 28 && name.substr(24) == ".new" &&
           Entry(name.substr(0, 24));
}

} // namespace

void PruneCacheFolder(bool always) {
    std::string folder = CacheFolder();
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    struct stat st;
    time_t now = time(nullptr);
    bool ours = fstat(dir, &st) == 0 && st.st_uid == geteuid();
    bool due = always || fstatat(dir, kPruned, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
               !S_ISREG(st.st_mode) || st.st_mtime > now || now - st.st_mtime >= kDay;
    DIR *d = ours && due ? fdopendir(dup(dir)) : nullptr;
    if (!d) {
        close(dir);
        return;
    }
    // Marked first: a second program starting now does not scan too.
    int mark = openat(dir, kPruned, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark >= 0) {
        futimens(mark, nullptr);
        close(mark);
    }
    while (dirent *e = readdir(d)) {
        std::string_view name = e->d_name;
        bool temporary = Temporary(name);
        if (!temporary && !Entry(name))
            continue;
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // The name itself goes: a link put there since the check, not the file it names.
        time_t used = st.st_atime > st.st_mtime ? st.st_atime : st.st_mtime;
        if (now - used >= (temporary ? kTemporaryDays : kUnusedDays) * kDay)
            unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
    close(dir);
}

void MarkCacheFileUsed(int fd) {
    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    futimens(fd, times);
}
