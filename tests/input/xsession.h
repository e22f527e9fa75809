// xsession.h - a private X server (Xvfb, no window manager) with an xterm running
// `cat > FILE` as the typing target, for the X11 input tests and the typing benchmark.
// Every wait is a bounded poll that keeps Qt's event loop (and so the input layer) running.
#ifndef DATAPOP_TESTS_XSESSION_H
#define DATAPOP_TESTS_XSESSION_H

#include <QCoreApplication> // before Xlib, whose macros (None, Bool, Status) clash with Qt

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testfiles.h"

extern char **environ;

namespace xsession {

inline bool HaveProgram(const char *name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline pid_t Spawn(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

inline void Pump() {
    QCoreApplication::processEvents();
}

// Polls `done` with the event loop running, for at most `seconds`.
inline bool WaitFor(const std::function<bool()> &done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs a program to its end while the event loop keeps running (xdotool's keys pass
// through the layer's grab, which must answer them).
inline int Run(const std::vector<std::string> &args) {
    pid_t pid = Spawn(args);
    if (!pid)
        return -1;
    int status = 0;
    WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using datapop::test::ReadFile;

class Server {
  public:
    // Starts Xvfb on a display number it picks itself (-displayfd) and points DISPLAY at it.
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                      "0", "1024x768x24"});
        close(fds[1]);
        if (!pid_) {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return false;
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        probe_ = XOpenDisplay(display_.c_str());
        return probe_ != nullptr;
    }
    void Stop() {
        StopTarget();
        if (probe_)
            XCloseDisplay(probe_);
        probe_ = nullptr;
        if (pid_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    ~Server() { Stop(); }

    Display *probe() const { return probe_; }

    // An xterm running `cat > file`; answers its top-level window once it is mapped and cat
    // runs, 0 on failure.
    // Ends the targets started before unless `keepOthers`.
    Window StartTarget(const std::string &file, bool keepOthers = false) {
        if (!keepOthers)
            StopTarget();
        unlink(file.c_str());
        setenv("LC_ALL", "C.UTF-8", 1);
        pid_t pid = Spawn({"xterm", "-u8", "-geometry", "80x24+0+0", "-e", "sh", "-c",
                           "exec cat > '" + file + "'"});
        if (!pid)
            return 0;
        xterms_.push_back(pid);
        Window found = 0;
        WaitFor(
            [&] { return (found = FindWindowOf(pid)) != 0 && access(file.c_str(), F_OK) == 0; });
        return found;
    }
    void StopTarget() {
        for (pid_t pid : xterms_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        xterms_.clear();
    }

    Window FindWindowOf(pid_t pid) {
        Window root = DefaultRootWindow(probe_), r, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        Atom pidAtom = XInternAtom(probe_, "_NET_WM_PID", False);
        if (!XQueryTree(probe_, root, &r, &parent, &kids, &n))
            return 0;
        for (unsigned i = 0; i < n && !found; i++) {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(probe_, kids[i], &wa) || wa.map_state != IsViewable)
                continue;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(probe_, kids[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data && items == 1 &&
                static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data)) == pid)
                found = kids[i];
            if (data)
                XFree(data);
        }
        if (kids)
            XFree(kids);
        return found;
    }

  private:
    pid_t pid_ = 0;
    std::vector<pid_t> xterms_;
    std::string display_;
    Display *probe_ = nullptr;
};

} // namespace xsession

#endif
