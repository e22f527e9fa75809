// drvtest.h - helpers for tests that drive a driver library the way the host does: load a
// .DBD with dlopen, call its service entry, work in a temporary folder, and prove that a data
// file was neither written nor left open.
#pragma once

#include "svcproto.h"
#include "testfiles.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drvtest {

// One loaded driver library. Two loads of one path share the driver's static data, as the
// host relies on.
class Driver {
  public:
    Driver() = default;
    explicit Driver(const std::string &path) { Load(path); }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;
    ~Driver() {
        if (handle_)
            dlclose(handle_);
    }

    bool Load(const std::string &path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ = dlerror();
            return false;
        }
        libmain_ = reinterpret_cast<LIBMAINPROC>(dlsym(handle_, DRV_LIBMAIN_NAME));
        proc_ = reinterpret_cast<SERVICEPROC>(dlsym(handle_, DRV_SERVICEPROC_NAME));
        if (!libmain_ || !proc_)
            error_ = "missing export";
        return libmain_ && proc_;
    }
    bool ok() const { return libmain_ && proc_; }
    const std::string &error() const { return error_; }
    LIBMAINPROC libmain() const { return libmain_; }

    intptr_t operator()(uint16_t message, uint16_t field = 0, int32_t index = 0,
                        char *buffer = nullptr, uint16_t count = 0) const {
        return proc_(message, field, index, buffer, count);
    }
    intptr_t Open(const std::string &path) const {
        std::string copy = path;
        return proc_(SVC_OPEN, 0, 0, copy.data(), 0);
    }
    std::string Text(uint16_t message) const {
        auto p = reinterpret_cast<const char *>(proc_(message, 0, 0, nullptr, 0));
        return p ? p : "";
    }
    // The text a name or field service stored; empty and false when it answered 0.
    bool Get(uint16_t message, uint16_t field, int32_t index, std::string &out,
             uint16_t count = 250) const {
        std::vector<char> buf(count + 1u, '\x55');
        intptr_t r = proc_(message, field, index, buf.data(), count);
        out = r == 1 ? std::string(buf.data(), strnlen(buf.data(), buf.size())) : std::string();
        return r == 1;
    }

  private:
    void *handle_ = nullptr;
    LIBMAINPROC libmain_ = nullptr;
    SERVICEPROC proc_ = nullptr;
    std::string error_;
};

// The reason a refresh gives when it cannot read the changed data (answer 3, no records left);
// empty when it answers otherwise.
inline std::string RefreshFailure(const Driver &d) {
    std::string why;
    if (d(SVC_REFRESH, 0, 1) == 3 && d(SVC_RECORDCOUNT) == 0 && !d.Get(SVC_READERROR, 0, 0, why))
        why = "(no reason)";
    return why;
}

inline std::string DistDriver(const std::string &lib) {
    return std::string(DATAPOP_DIST_DIR) + "/" + lib + ".DBD";
}

using datapop::test::ReadFile;
using datapop::test::TempDir;
using datapop::test::WriteFile;

// A file's bytes and last-write time, to show that a driver left it as it was.
struct FileSnapshot {
    std::string bytes;
    long long sec = -1, nsec = -1;

    static FileSnapshot Take(const std::string &path) {
        FileSnapshot s;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            s.sec = st.st_mtim.tv_sec;
            s.nsec = st.st_mtim.tv_nsec;
        }
        s.bytes = ReadFile(path);
        return s;
    }
    bool operator==(const FileSnapshot &o) const {
        return bytes == o.bytes && sec == o.sec && nsec == o.nsec;
    }
};

// The access modes (O_RDONLY, O_WRONLY, O_RDWR) of every descriptor this process holds on
// path; empty when none is open.
inline std::vector<int> OpenModesOf(const std::string &path) {
    std::vector<int> modes;
    struct stat want;
    if (stat(path.c_str(), &want) != 0)
        return modes;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return modes;
    int self = dirfd(d);
    while (dirent *e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == self)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
            int fl = fcntl(fd, F_GETFL);
            if (fl >= 0)
                modes.push_back(fl & O_ACCMODE);
        }
    }
    closedir(d);
    return modes;
}

} // namespace drvtest
