// xdesktop.h - the real program on a private desktop (Xvfb with openbox), driven by keys
// through xdotool as a user would: the programs started and ended by the test, waits that poll
// what is shown.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace datapop::test {

inline bool Have(const std::string &tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of these programs that is not installed, "" when all are.
inline std::string Missing(std::initializer_list<const char *> tools) {
    for (const char *tool : tools)
        if (!Have(tool))
            return tool;
    return "";
}

// popdb's start-up folder: the built drivers and language modules, linked.
inline void StartFolder(const std::filesystem::path &start) {
    std::filesystem::create_directories(start);
    for (const auto &entry : std::filesystem::directory_iterator(DATAPOP_DIST_DIR))
        if (entry.path().extension() == ".DBD" || entry.path().extension() == ".DLL")
            std::filesystem::create_symlink(entry.path(), start / entry.path().filename());
}

// Output of a shell command, its last line end taken off.
inline std::string Output(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Polls until done, for at most a minute (a loaded machine starts windows slowly).
inline bool WaitUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 600; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The program started with its standard output and error to `output` when not empty.
inline pid_t Spawn(const std::vector<std::string> &args, const std::string &output = "") {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Folders and environment of the test's own: runtime folder, settings and home under `root`,
// the X display the test starts (no Wayland, Qt's own platform choice).
inline void PrivateSession(const std::string &root) {
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
}

inline void Key(const std::string &keys) {
    std::system(("xdotool key --delay 60 " + keys).c_str());
}

inline void Type(const std::string &text) {
    std::system(("xdotool type --delay 60 '" + text + "'").c_str());
}

inline std::string ActiveWindow() {
    return Output("xdotool getactivewindow 2>/dev/null");
}

// The window of program `pid` titled `title` (shown or not) once it is there; "" when it does
// not come.
inline std::string WindowOf(pid_t pid, const std::string &title) {
    std::string id;
    WaitUntil([&] {
        id = Output("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title +
                    "$' 2>/dev/null | head -1");
        return !id.empty();
    });
    return id;
}

// popdb takes the hotkey after its record window shows (the database is read in between) and
// opens its trigger socket in the runtime folder last: a key pressed before then goes elsewhere.
inline bool HotkeyTaken() {
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && WaitUntil([&] {
               std::error_code ec;
               for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
                   std::string name = entry.path().filename().string();
                   if (name.starts_with("datapop-") && name.ends_with(".sock"))
                       return true;
               }
               return false;
           });
}

// The programs a test starts, ended in the reverse order at its end.
class Programs {
  public:
    ~Programs() {
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }
    pid_t Start(const std::vector<std::string> &args, const std::string &output = "") {
        pid_t pid = Spawn(args, output);
        if (pid)
            pids_.push_back(pid);
        return pid;
    }
    // Xvfb on a display of its own choosing (DISPLAY set to it), then openbox with its default
    // settings or with `openboxConfig`; false when either does not come up.
    bool StartDesktop(const std::string &openboxConfig = "") {
        int fds[2];
        if (pipe(fds) != 0 || !Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                      "tcp", "-screen", "0", "1024x768x24"}))
            return false;
        close(fds[1]);
        std::string display;
        for (char c; read(fds[0], &c, 1) == 1 && c != '\n';)
            display += c;
        close(fds[0]);
        if (display.empty())
            return false;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        std::vector<std::string> wm = {"openbox"};
        if (!openboxConfig.empty())
            wm.insert(wm.end(), {"--config-file", openboxConfig});
        auto up = [] {
            return Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                   std::string::npos;
        };
        // A window manager that ended before it took the screen is started once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            pid_t pid = Start(wm);
            if (!pid)
                return false;
            bool ended = false;
            if (WaitUntil([&] {
                    ended = waitpid(pid, nullptr, WNOHANG) == pid;
                    return ended || up();
                }) &&
                !ended)
                return true;
            if (!ended)
                return false;
            pids_.erase(std::find(pids_.begin(), pids_.end(), pid)); // reaped: not to be ended
            std::fprintf(stderr, "openbox ended at start\n");
        }
        return false;
    }

    // An xterm titled `title` running cat into `file` (each key arrives at once), active: its
    // window id, "" when it does not come up.
    std::string StartTerminal(const std::string &title, const std::string &file,
                              const std::string &geometry = "80x24+0+0",
                              const std::string &windowClass = "") {
        std::vector<std::string> args = {"xterm", "-geometry", geometry, "-title", title};
        if (!windowClass.empty())
            args.insert(args.end(), {"-class", windowClass});
        args.insert(args.end(), {"-e", "sh", "-c", "stty -icanon; exec cat > '" + file + "'"});
        if (!Start(args))
            return "";
        std::string id;
        WaitUntil([&] {
            id = Output("xdotool search --onlyvisible --name '^" + title +
                        "$' 2>/dev/null | head -1");
            return !id.empty() &&
                   std::system(("xdotool windowactivate --sync " + id + " 2>/dev/null").c_str()) ==
                       0;
        });
        return id;
    }

  private:
    std::vector<pid_t> pids_;
};

} // namespace datapop::test
