// The WIN.INI profile over a real INI file.
//
// The file is read whole at every call (it is small and others may change it between calls).
// Writing edits the list of lines in place, so that every section, key, comment and blank
// line the user wrote stays byte for byte, and then replaces the file atomically.
#include "datapop/kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kProfileMax = 1 << 20; // far beyond any WIN.INI

struct Line {
    std::string text; // without the line end
    std::string eol;  // "\n", "\r\n" or "" for a last line without one
};

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Section header "[name]": answers true and the trimmed name.
bool SectionName(const std::string &text, std::string *name) {
    std::string t = Trim(text);
    if (t.size() < 2 || t[0] != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// Key line "key=value" (comments start with ";" or "#").
bool KeyValue(const std::string &text, std::string *key, std::string *value) {
    std::string t = Trim(text);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(std::string_view(t).substr(0, eq));
    if (value)
        *value = Trim(std::string_view(t).substr(eq + 1));
    return !key->empty();
}

// The settings file's bytes. A name that is not a regular file (a FIFO would block, /dev/zero
// never end), a file past kProfileMax or one that cannot be read is refused: its settings
// count as missing. A file that does not exist is not refused.
bool ReadProfileBytes(const std::string &path, std::string *all, bool *exists, bool *refused) {
    *exists = false;
    *refused = false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *refused = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kProfileMax) {
        close(fd);
        *refused = true;
        return false;
    }
    *exists = true;
    all->resize(static_cast<size_t>(st.st_size));
    long got = DosRead(fd, all->data(), all->size());
    close(fd);
    all->resize(got < 0 ? 0 : static_cast<size_t>(got));
    return true;
}

std::vector<Line> ReadLines(const std::string &path, bool *exists, bool *refused) {
    std::vector<Line> lines;
    std::string all;
    if (!ReadProfileBytes(path, &all, exists, refused))
        return lines;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        Line l;
        if (nl == std::string::npos) {
            l.text = all.substr(pos);
            pos = all.size();
        } else {
            size_t end = nl;
            l.eol = "\n";
            if (end > pos && all[end - 1] == '\r') {
                --end;
                l.eol = "\r\n";
            }
            l.text = all.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

int CopyOut(const std::string &s, char *buf, int size) {
    if (!buf || size <= 0)
        return 0;
    size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

// A list of zero-terminated names ended by a second zero byte, cut to fit as Windows does.
int CopyList(const std::vector<std::string> &names, char *buf, int size) {
    if (!buf || size <= 0)
        return 0;
    if (size == 1) {
        buf[0] = 0;
        return 0;
    }
    size_t room = static_cast<size_t>(size) - 1, at = 0;
    for (const auto &n : names) {
        if (at >= room)
            break;
        if (at + n.size() + 1 > room) {
            size_t part = room > at + 1 ? room - at - 1 : 0;
            std::memcpy(buf + at, n.data(), part);
            at += part;
            buf[at++] = 0;
            break;
        }
        std::memcpy(buf + at, n.data(), n.size());
        at += n.size();
        buf[at++] = 0;
    }
    buf[at] = 0;
    return static_cast<int>(at);
}

} // namespace

namespace {
std::string g_profileOverride; // SetProfilePath
} // namespace

void SetProfilePath(const std::string &path) {
    g_profileOverride = path;
}

std::string UserConfigFolder() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/datapop";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/datapop";
}

std::string ProfilePath() {
    if (!g_profileOverride.empty())
        return g_profileOverride;
    const char *env = std::getenv("DATAPOP_WININI");
    if (env && *env)
        return env;
    return UserConfigFolder() + "/win.ini";
}

bool PrepareUserFileFolder(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string dir = path.substr(0, slash);
    // Our own folder is closed to others (it holds settings and macros), an older one tightened;
    // a folder the user named elsewhere is made if missing and otherwise left as it is.
    if (dir == UserConfigFolder())
        return PrivateFolder(dir, true, true);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : PrivateFolder(dir, true);
}

bool ProfileRefused() {
    std::string all;
    bool exists, refused;
    ReadProfileBytes(ProfilePath(), &all, &exists, &refused);
    return refused;
}

int GetProfileString(const char *app, const char *key, const char *def, char *buf, int size) {
    bool exists, refused;
    std::vector<Line> lines = ReadLines(ProfilePath(), &exists, &refused);
    std::vector<std::string> names;
    bool inSection = false;
    for (const Line &l : lines) {
        std::string name, k, v;
        if (SectionName(l.text, &name)) {
            if (!app)
                names.push_back(name);
            inSection = app && SameName(name, app);
            continue;
        }
        if (!inSection || !KeyValue(l.text, &k, &v))
            continue;
        if (!key)
            names.push_back(k);
        else if (SameName(k, key))
            return CopyOut(v, buf, size);
    }
    if (!app || !key)
        return CopyList(names, buf, size);
    return CopyOut(def ? def : "", buf, size);
}

std::string GetProfileStr(const char *app, const char *key, const char *def) {
    std::vector<char> buf(4096);
    int n = GetProfileString(app, key, def, buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), static_cast<size_t>(n));
}

int GetProfileInt(const char *app, const char *key, int def) {
    std::string v = GetProfileStr(app, key, "");
    if (v.empty())
        return def;
    const char *p = v.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > INT_MAX)
            n = INT_MAX; // saturate rather than overflow
    }
    return static_cast<int>(neg ? -n : n);
}

bool WriteProfileString(const char *app, const char *key, const char *value) {
    if (!app || !*app)
        return false;
    std::string path = ProfilePath();
    bool exists, refused;
    std::vector<Line> lines = ReadLines(path, &exists, &refused);
    if (refused)
        return false; // never replace what could not be read: its settings would be lost
    std::string eol = "\n";
    for (const Line &l : lines)
        if (!l.eol.empty()) {
            eol = l.eol;
            break;
        }
    if (!lines.empty() && lines.back().eol.empty())
        lines.back().eol = eol;

    // Locate the section: [first, end) are its lines after the header.
    size_t head = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!SectionName(lines[i].text, &name))
            continue;
        if (head != lines.size()) {
            end = i;
            break;
        }
        if (SameName(name, app))
            head = i;
    }
    if (!key) { // remove the whole section
        if (head == lines.size())
            return true;
        lines.erase(lines.begin() + static_cast<long>(head),
                    lines.begin() + static_cast<long>(end));
    } else if (head == lines.size()) {
        if (!value)
            return true;
        if (!lines.empty() && !Trim(lines.back().text).empty())
            lines.push_back({"", eol});
        lines.push_back({"[" + std::string(app) + "]", eol});
        lines.push_back({std::string(key) + "=" + value, eol});
    } else {
        size_t found = lines.size(), lastKey = head;
        for (size_t i = head + 1; i < end; ++i) {
            std::string k;
            if (KeyValue(lines[i].text, &k, nullptr)) {
                lastKey = i;
                if (found == lines.size() && SameName(k, key))
                    found = i;
            }
        }
        if (found != lines.size()) {
            if (value) {
                std::string k;
                KeyValue(lines[found].text, &k, nullptr);
                lines[found].text = k + "=" + value; // keep the user's spelling of the key
            } else {
                lines.erase(lines.begin() + static_cast<long>(found));
            }
        } else if (value) {
            lines.insert(lines.begin() + static_cast<long>(lastKey) + 1,
                         {std::string(key) + "=" + value, eol});
        } else {
            return true;
        }
    }
    std::string data;
    for (const Line &l : lines)
        data += l.text + l.eol;
    return PrepareUserFileFolder(path) && ReplacePrivateFile(path.c_str(), {data});
}
