// gnomesession.h - a private headless GNOME Shell with its desktop portal for the tests: the
// shell, a session bus (which starts the portals, as a login does) and a stand-in system bus
// (the shell's login check needs one) run as an unprivileged user in a folder of their own.
// Settings live in a key file there (GSETTINGS_BACKEND=keyfile), so a test chooses the keyboard
// layout before the shell starts. An extension turns the shell's unsafe mode on, for its Eval
// and screenshot calls. The stand-in user (gnomeuser.py) presses keys and clicks through
// Mutter's own remote-desktop session, finds widgets on the accessibility bus and reads text
// back from a window.
#ifndef DATAPOP_TESTS_GNOMESESSION_H
#define DATAPOP_TESTS_GNOMESESSION_H

#include "swaysession.h"

#include <poll.h>

namespace gnomesession {

// The packages a GNOME session needs here, by a program of each; the first one missing, or "".
inline std::string Missing() {
    for (const char *tool :
         {"gnome-shell", "dbus-daemon", "gnome-text-editor", "/usr/libexec/xdg-desktop-portal",
          "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/python3"})
        if (tool[0] == '/' ? access(tool, X_OK) != 0 : !swaysession::Have(tool))
            return tool;
    if (std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" "
                    ">/dev/null 2>&1") != 0)
        return "python3-gi with gir1.2-atspi-2.0";
    return "";
}

class Gnome {
  public:
    ~Gnome() {
        if (userIn_ >= 0)
            close(userIn_);
        if (userOut_ >= 0)
            close(userOut_);
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
        // What the session bus started (the portals, the accessibility bus) ends with it.
    }

    // Starts the shell with the keyboard layout `layout` ("us", "de") and the stand-in user.
    bool Start(const std::string &layout) {
        if (dir_.path().empty())
            return false;
        chmod(dir_.path().c_str(), 0755);
        run_ = dir_ / "run";
        home_ = dir_ / "home";
        std::string ext = home_ + "/.local/share/gnome-shell/extensions/unsafe@datapop.test";
        std::string settings = home_ + "/.config/glib-2.0/settings";
        std::filesystem::create_directories(ext);
        std::filesystem::create_directories(settings);
        mkdir(run_.c_str(), 0700);
        drvtest::WriteFile(ext + "/metadata.json",
                           "{\"uuid\": \"unsafe@datapop.test\", \"name\": \"unsafe mode\", "
                           "\"description\": \"Eval for the tests\", \"shell-version\": [\"43\", "
                           "\"44\", \"45\", \"46\", \"47\", \"48\"]}\n");
        drvtest::WriteFile(ext + "/extension.js",
                           "function init() {\n  return { enable() { global.context.unsafe_mode = "
                           "true; }, disable() {} };\n}\n");
        drvtest::WriteFile(settings + "/keyfile",
                           "[org/gnome/shell]\nenabled-extensions=['unsafe@datapop.test']\n"
                           "welcome-dialog-last-shown-version='9999'\n"
                           "[org/gnome/desktop/input-sources]\nsources=[('xkb', '" +
                               layout + "')]\n");
        if (getuid() == 0 && datapop::test::RunCommand("chown -R 65534:65534 '" + run_ + "' '" +
                                                       home_ + "' && echo ok")
                                     .text != "ok\n")
            return false;
        std::string sysbus = run_ + "/system_bus", bus = run_ + "/bus";
        if (!Spawn({"dbus-daemon", "--session", "--address=unix:path=" + sysbus, "--nofork",
                    "--nopidfile"}) ||
            !Spawn({"dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork",
                    "--nopidfile"},
                   path("bus.log")) ||
            !swaysession::WaitFor([&] {
                return access(sysbus.c_str(), F_OK) == 0 && access(bus.c_str(), F_OK) == 0;
            }))
            return false;
        env_ = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + sysbus};
        if (!Spawn({"gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x800"},
                   path("shell.log")) ||
            !swaysession::WaitFor([&] { return access((run_ + "/wayland-0").c_str(), F_OK) == 0; },
                                  60))
            return false;
        env_.push_back("WAYLAND_DISPLAY=wayland-0");
        // The shell opens in the overview once its start-up is over; a user's first step is
        // leaving it.
        return StartUser() &&
               swaysession::WaitFor(
                   [&] { return Eval("Main.layoutManager._startingUp") == "false"; }, 60) &&
               swaysession::WaitFor(
                   [&] { return Eval("Main.overview.hide(), Main.overview.visible") == "false"; });
    }

    // Runs a program as the session's user, in the session; 0 on failure.
    pid_t Spawn(const std::vector<std::string> &args, const std::string &log = "/dev/null") {
        std::vector<std::string> env = env_;
        // Qt's programs show themselves on the accessibility bus as GTK's do.
        env.insert(env.end(), {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME",
                               "GSETTINGS_BACKEND=keyfile", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
        pid_t pid = swaysession::SpawnAsUser(home_, run_, env, args, log);
        if (pid)
            children_.push_back(pid);
        return pid;
    }

    // One command to the stand-in user (see gnomeuser.py), its one-line answer; "" when it has
    // gone.
    std::string Ask(const std::string &command) {
        std::string line = command + "\n";
        if (userIn_ < 0 || write(userIn_, line.data(), line.size()) != ssize_t(line.size()))
            return "";
        std::string answer;
        char c;
        pollfd p{userOut_, POLLIN, 0};
        while (poll(&p, 1, 60000) == 1 && read(userOut_, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }

    // The shell's Eval of `js`, as JSON text.
    std::string Eval(const std::string &js) { return Ask("eval " + js); }
    // The window class of the window that has the focus, "" for none.
    std::string Focused() {
        std::string out = Eval("(global.display.focus_window || {get_wm_class: () => ''})"
                               ".get_wm_class() || ''");
        return out.size() >= 2 ? out.substr(1, out.size() - 2) : out;
    }
    // Keys by their evdev codes, pressed in order and released in reverse (a chord).
    void Keys(const std::string &codes) { Ask("keys " + codes); }
    // Clicks the widget of `role` named `name` in application `app`; true when it was shown.
    bool Click(const std::string &app, const std::string &role, const std::string &name) {
        return Ask("click " + app + "|" + role + "|" + name).rfind("ok", 0) == 0;
    }
    bool Shows(const std::string &app, const std::string &role, const std::string &name) {
        return Ask("has " + app + "|" + role + "|" + name) == "ok";
    }
    // The text of the first text widget of `app`, "" when there is none.
    std::string Text(const std::string &app) {
        std::string hex = Ask("text " + app), text;
        if (hex.rfind("ok ", 0) != 0)
            return "";
        for (size_t i = 3; i + 1 < hex.size(); i += 2)
            text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return text;
    }
    // Saves a picture of the screen (the shell's own screenshot call) for a failure's log.
    void Screenshot(const std::string &png) { Ask("shot " + png); }

    // A file in the session user's own folder.
    std::string path(const std::string &name) const { return home_ + "/" + name; }
    const std::vector<std::string> &env() const { return env_; }

  private:
    bool StartUser() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        std::vector<std::string> argv;
        if (getuid() == 0)
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {"env", "-i", "HOME=" + home_, "XDG_RUNTIME_DIR=" + run_,
                                 "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
        argv.insert(argv.end(), env_.begin(), env_.end());
        // A copy the session's user may read (the source tree may be closed to it).
        std::string script = path("gnomeuser.py");
        std::filesystem::copy_file(GNOMEUSER, script);
        chown(script.c_str(), swaysession::kNobody, swaysession::kNobody);
        argv.insert(argv.end(), {"/usr/bin/python3", script});
        std::vector<char *> cargv;
        for (std::string &a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::string log = path("user.log");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addchdir_np(&fa, home_.c_str());
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        userIn_ = in[1];
        userOut_ = out[0];
        if (rc != 0)
            return false;
        children_.push_back(pid);
        // Its first line comes once the shell answers and the remote-desktop session runs.
        std::string hello;
        char c;
        pollfd p{userOut_, POLLIN, 0};
        while (poll(&p, 1, 90000) == 1 && read(userOut_, &c, 1) == 1 && c != '\n')
            hello += c;
        return hello == "ok";
    }

    drvtest::TempDir dir_;
    std::string run_, home_;
    std::vector<std::string> env_;
    std::vector<pid_t> children_;
    int userIn_ = -1, userOut_ = -1;
};

} // namespace gnomesession

#endif
