// swaysession.h - a private headless sway for the Wayland tests and the typing benchmark:
// the compositor and its programs run as an unprivileged user when the test runs as root
// (sway refuses root), in a runtime folder of their own; a foot terminal running
// `cat > FILE` is the typing target; a stand-in user presses keys through a virtual keyboard
// of its own, with a full keymap, as a keyboard would.
#ifndef DATAPOP_TESTS_SWAYSESSION_H
#define DATAPOP_TESTS_SWAYSESSION_H

#include "drvtest.h"
#include "testfiles.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace swaysession {

constexpr uid_t kNobody = 65534;

inline bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Polls `done` for at most `seconds`, calling `pump` (an event loop to keep running) between.
inline bool WaitFor(const std::function<bool()> &done, double seconds = 20,
                    const std::function<void()> &pump = {}) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs a program as an unprivileged user when the test runs as root, in a clean environment
// (HOME, the runtime folder, a C.UTF-8 locale and `env` added), in `home`, its output to `log`;
// answers its pid, 0 on failure.
inline pid_t SpawnAsUser(const std::string &home, const std::string &run,
                         const std::vector<std::string> &env, const std::vector<std::string> &args,
                         const std::string &log = "/dev/null") {
    std::vector<std::string> argv;
    if (getuid() == 0)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.insert(argv.end(),
                {"env", "-i", "HOME=" + home, "XDG_RUNTIME_DIR=" + run,
                 "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The session's user may not enter the folder the test runs in (a private build tree).
    posix_spawn_file_actions_addchdir_np(&fa, home.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

// The start-up folder `demo` for the session's user: the program, the comma driver and the US
// language module copied from the build (which that user may not be able to enter), `table` as
// TABLE.TXT, one macro of `text`, and the settings, `settings` added to them. Answers the
// settings file, "" on failure.
inline std::string MakeDemo(const std::string &demo, const std::string &table,
                            const std::string &text, const std::string &settings = "") {
    if (mkdir(demo.c_str(), 0755) != 0)
        return "";
    for (const char *file : {"popdb", "DELI.DBD", "US.DLL"})
        std::filesystem::copy_file(std::string(DATAPOP_DIST_DIR) + "/" + file, demo + "/" + file);
    drvtest::WriteFile(demo + "/TABLE.TXT", table);
    // DATAPOP.MCR: the current macro's index, then its 16 name bytes, the text length with
    // its zero, the text, its zero and one more.
    std::string mcr("\0\0", 2);
    mcr += std::string("Alles", 5) + std::string(11, '\0');
    mcr += char((text.size() + 1) & 0xFF);
    mcr += char((text.size() + 1) >> 8);
    mcr += text + std::string(2, '\0');
    drvtest::WriteFile(demo + "/DATAPOP.MCR", mcr);
    std::string ini = demo + "/win.ini";
    drvtest::WriteFile(ini, "[DATAPOP]\nLANGUAGE=US.DLL\nDATABASE=" + demo +
                                "/TABLE.TXT\nDRIVER=" + demo + "/DELI.DBD\n" + settings);
    if (getuid() == 0 &&
        datapop::test::RunCommand("chown -R 65534:65534 '" + demo + "' && echo ok").text != "ok\n")
        return "";
    return ini;
}

class Sway {
  public:
    // The compositor's configuration below the output line (bindings, exec lines).
    bool Start(const std::string &config = "") {
        if (dir_.path().empty())
            return false;
        chmod(dir_.path().c_str(), 0755);
        run_ = dir_ / "run";
        mkdir(run_.c_str(), 0700);
        home_ = dir_ / "home";
        mkdir(home_.c_str(), 0755);
        if (getuid() == 0) {
            chown(run_.c_str(), kNobody, kNobody);
            chown(home_.c_str(), kNobody, kNobody);
        }
        drvtest::WriteFile(dir_ / "config", "output HEADLESS-1 resolution 1024x768\n"
                                            "default_border none\n" +
                                                config);
        sway_ = Spawn({"sway", "-c", dir_ / "config"}, dir_ / "sway.log");
        if (!sway_ || !WaitFor([&] { return access((run_ + "/wayland-1").c_str(), F_OK) == 0; }))
            return false;
        display_ = run_ + "/wayland-1";
        return WaitFor([&] { return !IpcSocket().empty(); });
    }
    ~Sway() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }

    // Runs a program as the session's user, with the session's environment; 0 on failure.
    pid_t Spawn(const std::vector<std::string> &args, const std::string &log = "/dev/null") {
        std::vector<std::string> env = {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                        "WLR_RENDERER=pixman", "XDG_SESSION_TYPE=wayland"};
        if (!display_.empty())
            env.push_back("WAYLAND_DISPLAY=wayland-1");
        pid_t pid = SpawnAsUser(home_, run_, env, args, log);
        if (pid)
            children_.push_back(pid);
        return pid;
    }

    // A foot terminal running `cat > file` with the line discipline off; true once it is
    // mapped and focused and cat runs.
    bool StartTarget(const std::string &file, const std::string &appId = "target") {
        unlink(file.c_str());
        target_ = Spawn({"foot", "--app-id", appId, "sh", "-c",
                         "stty -icanon -echo; exec cat > '" + file + "'"},
                        dir_ / "foot.log");
        if (!target_)
            return false;
        return WaitFor([&] { return access(file.c_str(), F_OK) == 0 && Focused() == appId; });
    }

    // The last target's process (foot itself: setpriv and env exec it).
    pid_t target() const { return target_; }

    // The app id (or, for XWayland, the class) of the focused window; "" for none.
    std::string Focused() {
        std::string out =
            Capture("swaymsg -s '" + IpcSocket() +
                    "' -t get_tree -r | python3 -c \"import json,sys\n"
                    "def walk(n):\n"
                    "  if n.get('focused') and n.get('type') in ('con','floating_con'):\n"
                    "    print(n.get('app_id') or n.get('window_properties',{})"
                    ".get('class',''))\n"
                    "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): "
                    "walk(c)\n"
                    "walk(json.load(sys.stdin))\"");
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
    // Saves a picture of the output (grim), where grim is installed; true once it is written.
    bool Screenshot(const std::string &png) {
        pid_t pid = Have("grim") ? Spawn({"grim", png}) : 0;
        int status = 0;
        return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string IpcSocket() {
        std::string out = Capture("ls " + run_ + "/sway-ipc.*.sock 2>/dev/null | head -1");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The start-up folder path("demo") with `table`, one macro of `text` and `settings` (as
    // MakeDemo); the settings file, "" on failure.
    std::string Demo(const std::string &table, const std::string &text,
                     const std::string &settings = "") {
        return MakeDemo(path("demo"), table, text, settings);
    }
    const std::string &display() const { return display_; }
    // A file in the session user's own folder (the programs there may write it).
    std::string path(const std::string &name) const { return home_ + "/" + name; }

  private:
    static std::string Capture(const std::string &cmd) {
        return datapop::test::RunCommand(cmd).text;
    }

    drvtest::TempDir dir_;
    std::string run_, home_, display_;
    pid_t sway_ = 0, target_ = 0;
    std::vector<pid_t> children_;
};

// The stand-in user: a virtual keyboard with the full "us" keymap, pressing keys as a person
// does (modifier down, key down and up, modifier up), each stroke seen by the compositor
// before the next.
class User {
  public:
    explicit User(const std::string &display) {
        dpy_ = wl_display_connect(display.c_str());
        if (!dpy_)
            return;
        wl_registry *reg = wl_display_get_registry(dpy_);
        static const wl_registry_listener listener = {
            [](void *data, wl_registry *r, uint32_t name, const char *iface, uint32_t) {
                auto *u = static_cast<User *>(data);
                if (!std::strcmp(iface, wl_seat_interface.name) && !u->seat_)
                    u->seat_ =
                        static_cast<wl_seat *>(wl_registry_bind(r, name, &wl_seat_interface, 1));
                if (!std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
                    u->manager_ = static_cast<zwp_virtual_keyboard_manager_v1 *>(
                        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
            },
            [](void *, wl_registry *, uint32_t) {}};
        wl_registry_add_listener(reg, &listener, this);
        wl_display_roundtrip(dpy_);
        if (!seat_ || !manager_)
            return;
        ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(ctx_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char *text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        size_t size = std::strlen(text) + 1;
        int fd = memfd_create("user-keymap", MFD_CLOEXEC);
        if (write(fd, text, size) != ssize_t(size))
            return;
        free(text);
        kb_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        zwp_virtual_keyboard_v1_keymap(kb_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        close(fd);
        wl_display_roundtrip(dpy_);
    }
    ~User() {
        if (kb_)
            zwp_virtual_keyboard_v1_destroy(kb_);
        if (dpy_) {
            wl_display_roundtrip(dpy_);
            wl_display_disconnect(dpy_);
        }
        xkb_keymap_unref(keymap_);
        xkb_context_unref(ctx_);
    }
    bool ok() const { return kb_ != nullptr; }

    // One key by its keysym name ("Insert", "Return", "a"), with Shift held if asked.
    void Press(const char *name, bool shift = false) {
        xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
        unsigned kc = Keycode(sym, shift);
        unsigned shiftKc = Keycode(XKB_KEY_Shift_L, false);
        if (shift)
            Key(shiftKc, true, 1);
        Key(kc, true, shift ? 1 : 0);
        Key(kc, false, shift ? 1 : 0);
        if (shift)
            Key(shiftKc, false, 0);
        wl_display_roundtrip(dpy_);
    }
    // Plain lower-case letters, digits and blanks.
    void Type(const std::string &text) {
        for (char c : text) {
            char name[2] = {c, 0};
            Press(c == ' ' ? "space" : name);
        }
    }

  private:
    unsigned Keycode(xkb_keysym_t sym, bool shift) {
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_);
             kc <= xkb_keymap_max_keycode(keymap_); kc++) {
            const xkb_keysym_t *syms;
            int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, shift ? 1 : 0, &syms);
            if (n == 1 && syms[0] == sym)
                return kc;
            if (shift && xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms) == 1 &&
                syms[0] == sym)
                return kc;
        }
        return 0;
    }
    void Key(unsigned kc, bool down, uint32_t shiftMods) {
        zwp_virtual_keyboard_v1_key(kb_, ++time_, kc - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                         : WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(kb_, shiftMods, 0, 0, 0);
        wl_display_roundtrip(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

    wl_display *dpy_ = nullptr;
    wl_seat *seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager_ = nullptr;
    zwp_virtual_keyboard_v1 *kb_ = nullptr;
    xkb_context *ctx_ = nullptr;
    xkb_keymap *keymap_ = nullptr;
    uint32_t time_ = 0;
};

} // namespace swaysession

#endif
