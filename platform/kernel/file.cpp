// Files with DOS meaning over POSIX descriptors.
#include "datapop/kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

// mode packs two fields: access in the low three bits, sharing in bits 4 to 6. A value not listed
// in either switch fails before anything is opened.
HFILE DosOpen(const char *path, unsigned mode) {
    if (!path || !*path)
        return HFILE_ERROR;
    int flags;
    switch (mode & 0x07) {
    case OF_READ:
        flags = O_RDONLY;
        break;
    case OF_WRITE:
        flags = O_WRONLY;
        break;
    case OF_READWRITE:
        flags = O_RDWR;
        break;
    default:
        return HFILE_ERROR;
    }
    int lock;
    // Sharing is mapped to flock, which is advisory: it binds only openers that take a lock too.
    // Deny-read has no flock twin and gets the exclusive lock; the last two modes take none and so
    // open a locked file as well.
    switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE:
    case OF_SHARE_DENY_READ:
        lock = LOCK_EX;
        break;
    case OF_SHARE_DENY_WRITE:
        lock = LOCK_SH;
        break;
    case OF_SHARE_COMPAT:
    case OF_SHARE_DENY_NONE:
        lock = 0;
        break;
    default:
        return HFILE_ERROR;
    }
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return HFILE_ERROR;
    struct stat st;
    // The type is checked on the open descriptor, so it concerns the very file opened. LOCK_NB
    // makes a sharing conflict fail at once instead of waiting.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (lock && flock(fd, lock | LOCK_NB) != 0)) {
        close(fd);
        return HFILE_ERROR;
    }
    return fd;
}

// An existing file is emptied, and no lock is taken. Permissions for a new one are 0666 less the
// umask.
HFILE DosCreate(const char *path) {
    if (!path || !*path)
        return HFILE_ERROR;
    int fd;
    do
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? HFILE_ERROR : fd;
}

// Loops over short reads, so fewer than n bytes means end of file or an error after some data. -1
// is returned only if nothing was read before the error.
long DosRead(HFILE fd, void *buf, size_t n) {
    // Keeps the byte count within the range of the return type.
    if (n > LONG_MAX)
        n = LONG_MAX;
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, static_cast<char *>(buf) + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<long>(done) : -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

// Same contract as DosRead: a failure after partial output returns the bytes written so far, so
// callers must compare the result with n.
long DosWrite(HFILE fd, const void *buf, size_t n) {
    if (n > LONG_MAX)
        n = LONG_MAX;
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, static_cast<const char *>(buf) + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<long>(done) : -1;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

int64_t DosSeek(HFILE fd, int64_t offset, int whence) {
    // Maps whence 0, 1, 2 to start, current position and end; other values are refused before
    // indexing.
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        return -1;
    off_t r = lseek(fd, static_cast<off_t>(offset), whences[whence]);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool DosClose(HFILE fd) {
    return fd >= 0 && close(fd) == 0; // the descriptor is gone even on EINTR (Linux)
}

bool DosFileExists(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Writes the pieces with as few calls as the kernel allows (one, for up to IOV_MAX of them).
bool WritePieces(int fd, std::initializer_list<std::string_view> pieces) {
    // The entries point into the callers' memory, which is neither copied nor changed; only
    // pointers and lengths advance.
    std::vector<iovec> parts;
    for (std::string_view piece : pieces)
        if (!piece.empty())
            parts.push_back({const_cast<char *>(piece.data()), piece.size()});
    size_t at = 0;
    while (at < parts.size()) {
        int n = static_cast<int>(std::min<size_t>(parts.size() - at, IOV_MAX));
        ssize_t r = writev(fd, parts.data() + at, n);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero progress counts as failure, since retrying it could loop forever.
        if (r <= 0)
            return false;
        // A short write: skip what went out, go on with the rest.
        for (auto done = static_cast<size_t>(r); done > 0;) {
            // With pieces of 5 and 10 bytes and 8 written, the first step uses up 5 and moves on;
            // the second takes 3 and leaves 7 for the next call.
            size_t step = std::min(done, parts[at].iov_len);
            parts[at].iov_base = static_cast<char *>(parts[at].iov_base) + step;
            parts[at].iov_len -= step;
            done -= step;
            if (parts[at].iov_len == 0)
                ++at;
        }
        while (at < parts.size() && parts[at].iov_len == 0)
            ++at;
    }
    return true;
}

bool Replace(const char *path, std::initializer_list<std::string_view> pieces, bool toDisk,
             bool isPrivate = false) {
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    std::string target = path;
    struct stat st;
    bool exists = lstat(path, &st) == 0;
    char real[PATH_MAX];
    // A link of our own (settings kept elsewhere) is honoured; anyone else's is replaced.
    if (exists && S_ISLNK(st.st_mode) && st.st_uid == geteuid() && realpath(path, real)) {
        target = real;
        exists = lstat(real, &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = EINVAL; // a FIFO, device or folder is not replaced by a file
        return false;
    }
    mode_t mode;
    if (exists && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        mode = st.st_mode & (isPrivate ? 07700 : 07777);
    } else if (isPrivate) {
        mode = 0600;
    } else {
        mode_t mask = umask(022);
        umask(mask);
        mode = 0666 & ~mask;
    }
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp =
        (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." + name + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0 && WritePieces(fd, pieces);
    ok = ok && (!toDisk || fsync(fd) == 0);
    int error = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        error = ok ? errno : error;
        unlink(temp.c_str());
        errno = error ? error : EIO;
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dfd = toDisk ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace

bool ReplaceFile(const char *path, std::initializer_list<std::string_view> pieces) {
    return Replace(path, pieces, true);
}

// Skips both fsyncs, so it returns sooner, but a system crash may lose the new content. The
// replacement by rename is the same.
bool ReplaceCacheFile(const char *path, std::initializer_list<std::string_view> pieces) {
    return Replace(path, pieces, false);
}

bool ReplacePrivateFile(const char *path, std::initializer_list<std::string_view> pieces) {
    return Replace(path, pieces, true, true);
}

bool ReplacePrivateCacheFile(const char *path, std::initializer_list<std::string_view> pieces) {
    return Replace(path, pieces, false, true);
}

bool PrivateFolder(const std::string &dir, bool create, bool tighten) {
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno == ENOENT) {
        size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos || slash == 0 ||
            !PrivateFolder(dir.substr(0, slash), true, false))
            return false;
        mkdir(dir.c_str(), 0700);
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    return tighten && chmod(dir.c_str(), st.st_mode & 07700) == 0;
}

std::string UserRuntimeFolder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime, false))
        return runtime;
    const char *cache = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    std::string dir = cache && cache[0] == '/'
                          ? std::string(cache)
                          : std::string(home && *home ? home : ".") + "/.cache";
    dir += "/datapop-run";
    return PrivateFolder(dir, true) ? dir : std::string();
}
