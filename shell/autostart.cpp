// autostart.cpp - the autostart entry (see autostart.h).
#include "autostart.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "datapop/kernel.h"

namespace {

// Turns starting with the desktop on and off by writing or deleting one .desktop file, whose
// presence is the whole state. AutostartPath gives the query and the change the same path, and
// SetAutostart puts the command, quoted by DesktopExecLine, into the Exec line. A relative
// XDG_CONFIG_HOME is ignored in favour of .config under HOME, or under the current directory when
// HOME is unset or empty.
std::string ConfigHome() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config";
}

// Quoted as the desktop entry format asks: inside double quotes, backslash before '"', '`',
// '$' and '\'; a "%" doubled, since Exec gives it a meaning of its own.
std::string ExecArgument(const std::string &arg) {
    // An empty argument is not plain: it becomes a pair of quotes, so it still counts as an
    // argument. 50% becomes "50%%".
    bool plain = !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
    if (plain)
        return arg;
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    return out + "\"";
}

} // namespace

std::string AutostartPath(const std::string &appId) {
    return ConfigHome() + "/autostart/" + appId + ".desktop";
}

bool AutostartEnabled(const std::string &appId) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as an entry.
    return lstat(AutostartPath(appId).c_str(), &st) == 0;
}

std::string DesktopExecLine(const std::vector<std::string> &command) {
    std::string line;
    for (const std::string &arg : command)
        line += (line.empty() ? "" : " ") + ExecArgument(arg);
    return line;
}

bool SetAutostart(const std::string &appId, bool on, const std::vector<std::string> &command) {
    std::string path = AutostartPath(appId);
    // Removing an entry that is not there counts as success.
    if (!on)
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    std::string folder = path.substr(0, path.rfind('/'));
    // mkdir makes one level only. Its result is not needed: if this folder is still missing, the
    // next mkdir fails with ENOENT.
    mkdir(ConfigHome().c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=DATAPOP\n"
                        "Comment=Types database records into any application on a hotkey\n"
                        "Exec=" +
                        DesktopExecLine(command) +
                        "\n"
                        "Icon=" +
                        appId +
                        "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    return ReplaceFile(path.c_str(), {entry});
}
