// instance.cpp - the second-instance lock (see instance.h).
#include "instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
int LockFd = -1;
}

std::string InstanceLockPath() {
    const char *dir = getenv("XDG_RUNTIME_DIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    const char *display = getenv("DISPLAY");
    std::string key = (display && *display) ? display : "none";
    // A display name such as "localhost:10.0" or "/tmp/launch-x/org.x:0" becomes one file name.
    for (char &c : key)
        if (c == '/' || c == ' ')
            c = '_';
    return path + "/datapop-" + std::to_string(getuid()) + "-" + key + ".lock";
}

bool ClaimInstance(const std::string &path) {
    if (LockFd >= 0)
        return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    LockFd = fd;
    return true;
}

void ReleaseInstance() {
    if (LockFd >= 0) {
        close(LockFd);
        LockFd = -1;
    }
}
