// startdir.cpp - the start-up directory and the macro file's place (see startdir.h).
#include "startdir.h"

#include "datapop/kernel.h"

namespace {

// Decides which folder the program takes its code from and where the macro file lies.
// StartupDirectory tries its candidates in order and returns the first that fits; MacroFilePathFor
// then takes that result and compares it with InstalledLibraryDirectory.
constexpr const char *kMacroFileName = "DATAPOP.MCR";

// Goes by file name alone; no driver is loaded.
bool HoldsDriver(const std::string &dir) {
    FINDDATA found;
    DosFind *find = DosFindFirst((dir + "/*.DBD").c_str(), FA_NORMAL, &found);
    DosFindClose(find);
    return find != nullptr;
}

bool IsDirectory(const std::string &path) {
    FINDDATA entry;
    return DosGetFileInfo(path.c_str(), &entry) && (entry.attrib & FA_DIREC);
}

std::string Parent(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string InstalledLibraryDirectory() {
    std::string own = ProgramDirectory();
    if (own.size() < 4 || own.compare(own.size() - 4, 4, "/bin") != 0)
        return {};
    std::string prefix = Parent(own);
    // /usr/bin gives /usr/lib/datapop. For /bin the prefix is "/", which is dropped so that the
    // path doesn't start with two slashes.
    std::string lib = (prefix == "/" ? std::string() : prefix) + "/lib/datapop";
    return IsDirectory(lib) ? lib : std::string();
}

std::string StartupDirectory(const std::string &named) {
    if (!named.empty())
        return named;
    std::string setting = GetProfileStr("DATAPOP", "DIRECTORY", "");
    // A relative setting is passed over, not completed.
    if (!setting.empty() && setting[0] == '/')
        return setting;
    std::string own = ProgramDirectory();
    if (!own.empty() && HoldsDriver(own))
        return own;
    std::string installed = InstalledLibraryDirectory();
    if (!installed.empty())
        return installed;
    return own.empty() ? std::string("/") : own;
}

std::string MacroFilePathFor(const std::string &startupDir) {
    std::string installed = InstalledLibraryDirectory();
    // Compares text, so startupDir must be spelled just as InstalledLibraryDirectory returns it.
    if (!installed.empty() && startupDir == installed) {
        std::string beside = Parent(ProfilePath());
        return (beside.empty() ? std::string(".") : beside) + "/" + kMacroFileName;
    }
    return (startupDir == "/" ? std::string() : startupDir) + "/" + kMacroFileName;
}
