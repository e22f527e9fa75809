/* trigger.cpp - the trigger socket: `popdb --popup` and `popdb --quit` handed to the running
 * program over a Unix socket of the user's own, for sessions whose hotkey the compositor owns
 * (a Wayland compositor runs the command; no client sees other programs' keys there).
 *
 * One line per connection, "popup TOKEN\n" (TOKEN the sender's XDG_ACTIVATION_TOKEN, "-" for
 * none) or "quit\n", answered "ok\n" once handled. A popup runs the keyboard filter as the
 * hotkey does, so busy flag, target and WM_POPUP are the filter's own. */
#include "backend.h"
#include "datapop/kernel.h"
#include "session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace datapop::input {
namespace {

constexpr int kAnswerTimeoutMs = 10000; // the program may be busy with a dialog meanwhile

struct TriggerState {
    int fd = -1;
    std::string path;
    std::unique_ptr<QSocketNotifier> notifier;
} t;

bool fillAddress(const std::string &path, sockaddr_un &addr, std::string &error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = "the trigger socket's path is too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The path must be a socket of this user, or nothing at all.
enum class PathState { Missing, Ours, Refused };
PathState checkPath(const std::string &path, std::string &error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? PathState::Missing
                               : (error = std::strerror(errno), PathState::Refused);
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " is not a socket; remove it if no popdb runs";
        return PathState::Refused;
    }
    if (st.st_uid != getuid()) {
        error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return PathState::Refused;
    }
    return PathState::Ours;
}

// Connects to the socket at path: the fd, -1 when nobody listens there.
int connectTo(const std::string &path) {
    sockaddr_un addr;
    std::string ignored;
    if (!fillAddress(path, addr, ignored))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readLine(int fd, std::string &line, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    while (line.size() < 4096) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1)
            return false;
        char c;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

bool writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void serve(int client) {
    // Only this user's programs may pop the window up or end it.
    ucred peer{};
    socklen_t len = sizeof peer;
    std::string line;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid() ||
        !readLine(client, line, 2000)) {
        close(client);
        return;
    }
    if (line.compare(0, 6, "popup ") == 0) {
        PopupFromOutside(line.substr(6) == "-" ? "" : line.substr(6));
    } else if (line == "quit") {
        PostQuitMessage(0);
    } else {
        close(client);
        return;
    }
    writeAll(client, "ok\n");
    close(client);
}

} // namespace

void PopupFromOutside(const std::string &activationToken) {
    // The windowing layer activates the record window with the token it finds there.
    if (!activationToken.empty())
        setenv("XDG_ACTIVATION_TOKEN", activationToken.c_str(), 1);
    PressHotkey();
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

const char *InputTriggerPath(void) {
    static std::string path;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *display = std::getenv("DISPLAY");
    std::string key = wayland && *wayland ? wayland : display && *display ? display : "none";
    for (char &c : key)
        if (c == '/' || c == ' ')
            c = '_';
    std::string dir = UserRuntimeFolder();
    path = dir.empty() ? "" : dir + "/datapop-" + std::to_string(getuid()) + "-" + key + ".sock";
    return path.c_str();
}

BOOL InputListenTrigger(void) {
    InputStopTrigger();
    std::string path = InputTriggerPath(), error;
    if (path.empty()) {
        SetInputError(
            "the trigger socket has no folder: $XDG_RUNTIME_DIR is not a private folder of "
            "the user's and the cache folder's datapop-run is not the user's own");
        return FALSE;
    }
    switch (checkPath(path, error)) {
    case PathState::Refused:
        SetInputError("the trigger socket cannot be set up: " + error);
        return FALSE;
    case PathState::Ours: {
        int fd = connectTo(path);
        if (fd >= 0) {
            close(fd);
            SetInputError("another popdb answers on " + path);
            return FALSE;
        }
        unlink(path.c_str()); // left by a program that ended without removing it
        break;
    }
    case PathState::Missing:
        break;
    }
    sockaddr_un addr;
    if (!fillAddress(path, addr, error)) {
        SetInputError(error);
        return FALSE;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The socket is created 0600: no moment in which another user could connect.
    mode_t old = umask(0177);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || listen(fd, 8) != 0) {
        SetInputError("the trigger socket " + path + " cannot be set up: " + std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return FALSE;
    }
    t.fd = fd;
    t.path = path;
    t.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(t.notifier.get(), &QSocketNotifier::activated, [] {
        int client;
        while ((client = accept4(t.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
            serve(client);
    });
    return TRUE;
}

void InputStopTrigger(void) {
    t.notifier.reset();
    if (t.fd >= 0) {
        close(t.fd);
        unlink(t.path.c_str());
    }
    t.fd = -1;
    t.path.clear();
}

int InputSendTrigger(InputTriggerCommand command) {
    std::string path = InputTriggerPath(), error;
    if (path.empty())
        return 0;
    PathState state = checkPath(path, error);
    if (state == PathState::Refused) {
        SetInputError("the trigger socket is refused: " + error);
        return -1;
    }
    int fd = state == PathState::Ours ? connectTo(path) : -1;
    if (fd < 0)
        return 0;
    std::string line = "quit\n";
    if (command == INPUT_TRIGGER_POPUP) {
        const char *token = std::getenv("XDG_ACTIVATION_TOKEN");
        std::string word = token && *token ? token : "-";
        for (char &c : word)
            if (c == '\n' || c == ' ')
                c = '_';
        line = "popup " + word + "\n";
    }
    std::string answer;
    bool ok = writeAll(fd, line) && readLine(fd, answer, kAnswerTimeoutMs) && answer == "ok";
    close(fd);
    if (!ok) {
        SetInputError("the running popdb did not answer on " + path);
        return -1;
    }
    return 1;
}

} // extern "C"
