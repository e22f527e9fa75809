// instance.cpp - the second-instance lock (see instance.h).
#include "instance.h"

#include "datapop/kernel.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps one running instance per user and display by holding an exclusive flock on a file named
// after both. The claim lasts as long as the descriptor kept here stays open, so the kernel drops
// it even after a crash. A repeated claim in the holding process succeeds at once.
int LockFd = -1;

std::string Parent(const std::string &path) {
    size_t slash = path.find_last_of('/');
    // "/x.lock" gives "/", not an empty string; a bare name gives ".".
    return slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
}

} // namespace

std::string InstanceLockPath() {
    std::string dir = UserRuntimeFolder();
    if (dir.empty()) // ClaimInstance then fails on the folder
        dir = std::string(getenv("HOME") ? getenv("HOME") : ".") + "/.cache/datapop-run";
    const char *display = getenv("DISPLAY");
    std::string key = (display && *display) ? display : "none";
    // A display name such as "localhost:10.0" or "/tmp/launch-x/org.x:0" becomes one file name.
    for (char &c : key)
        if (c == '/' || c == ' ')
            c = '_';
    // User 1000 on display ":0" gets "datapop-1000-:0.lock".
    return dir + "/datapop-" + std::to_string(getuid()) + "-" + key + ".lock";
}

InstanceClaim ClaimInstance(const std::string &path) {
    if (LockFd >= 0)
        return InstanceClaim::Taken;
    if (!PrivateFolder(Parent(path), true))
        return InstanceClaim::Failed;
    // O_NONBLOCK keeps a FIFO at this path from stalling the open; O_CLOEXEC keeps programs
    // started later from inheriting the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return InstanceClaim::Failed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return InstanceClaim::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may overwrite it.
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? InstanceClaim::Held : InstanceClaim::Failed;
    }
    LockFd = fd;
    return InstanceClaim::Taken;
}

void ReleaseInstance() {
    if (LockFd >= 0) {
        // The file stays on disk: unlinking it could let two processes lock different files under
        // one name.
        close(LockFd);
        LockFd = -1;
    }
}
