// Language module loading and its string table.
#include "langmod.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLanguageKeySize = 127; // bytes read of the "LANGUAGE" key

// An empty dir yields the bare name, not "/name", which would point at the root directory.
std::string Join(const std::string &dir, const char *name) {
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The locale's language as the C library reads it: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty. "de", "de_AT.UTF-8", "de_CH@euro" are German.
bool LocaleIsGerman() {
    // The first variable with a value decides alone: LC_ALL=C with LANG=de_DE is not German.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (!value || !*value)
            continue;
        // The tests run left to right, so a value of just "d" fails at its zero byte before
        // value[2] is read. "den" fails too, as 'n' is no separator.
        return (value[0] == 'd' || value[0] == 'D') && (value[1] == 'e' || value[1] == 'E') &&
               std::strchr("_.@", value[2]) != nullptr; // value[2] may be the end: strchr finds it
    }
    return false;
}

std::string FindIn(const std::string &dir, const char *name) {
    std::string exact = Join(dir, name);
    if (DosFileExists(exact.c_str()))
        return exact;
    FINDDATA fd;
    // The search matches without regard to case; the path is then built from fd.name, the spelling
    // on disk, since a case-sensitive file system would not open the one asked for.
    DosFind *find = DosFindFirst(Join(dir.empty() ? "." : dir, name).c_str(), 0, &fd);
    std::string found = find ? Join(dir, fd.name.c_str()) : std::string();
    DosFindClose(find);
    return found;
}

} // namespace

std::string FindLanguageFile(const char *dir, const char *name) {
    if (!name || !*name)
        return {};
    // A name with a slash is a path: it is checked as it stands, with neither the directory search
    // nor the case-insensitive match.
    if (std::strchr(name, '/'))
        return DosFileExists(name) ? std::string(name) : std::string();
    std::string found = FindIn(dir ? dir : "", name);
    if (found.empty()) {
        std::string own = ProgramDirectory();
        if (!own.empty())
            found = FindIn(own, name);
    }
    return found;
}

std::string ChooseLanguageFile(const char *dir, bool writeChoice) {
    char name[kLanguageKeySize + 1];
    GetProfileString("DATAPOP", "LANGUAGE", "*", name, sizeof name);
    // Just the first character is tested. An empty key is therefore returned as an empty name, for
    // which FindLanguageFile finds nothing.
    if (name[0] != '*')
        return name;
    // The locale's language when its module is there, else the other one.
    const char *wanted = LocaleIsGerman() ? "GERMAN.DLL" : "US.DLL";
    const char *other = LocaleIsGerman() ? "US.DLL" : "GERMAN.DLL";
    // The other module is taken only when it exists and the wanted one does not. With both absent
    // the wanted name stays, so the missing-file message names the locale's module.
    const char *choice =
        FindLanguageFile(dir, wanted).empty() && !FindLanguageFile(dir, other).empty() ? other
                                                                                       : wanted;
    // Once a file name is stored, later runs return it above and no longer consult the locale
    // until the key starts with "*" again.
    if (writeChoice)
        WriteProfileString("DATAPOP", "LANGUAGE", choice);
    return choice;
}

// Clears the module first, so every failure leaves it empty. A library it still holds must be
// freed beforehand, because its handle is overwritten here.
bool LoadLanguageFile(LANGUAGEMODULE *module, const char *dir, const char *name,
                      void (*missingBox)(const char *text)) {
    *module = LANGUAGEMODULE{};
    std::string path = FindLanguageFile(dir, name);
    if (path.empty()) {
        if (missingBox)
            missingBox(
                (std::string("Can't find languagefile <") + (name ? name : "") + "> !").c_str());
        return false;
    }
    HLIBRARY lib = LoadLibrary(path.c_str());
    if (!lib)
        return false;
    auto *res = static_cast<const DpResourceModule *>(GetProcAddress(lib, DP_RESMODULE_SYMBOL));
    // Magic and version are compared before any table is read, as another layout would make the
    // string and dialog pointers meaningless.
    if (!res || res->magic != DP_RESMODULE_MAGIC || res->version != DP_RESMODULE_VERSION) {
        FreeLibrary(lib);
        return false;
    }
    module->Library = lib;
    // The table lies inside the loaded library, so it is valid only until FreeLanguageModule.
    module->Resources = res;
    module->Path = path;
    return true;
}

bool LoadLanguageModule(LANGUAGEMODULE *module, const char *dir, bool writeChoice,
                        void (*missingBox)(const char *text)) {
    std::string name = ChooseLanguageFile(dir, writeChoice);
    return LoadLanguageFile(module, dir, name.c_str(), missingBox);
}

void FreeLanguageModule(LANGUAGEMODULE *module) {
    if (module->Library)
        FreeLibrary(module->Library);
    *module = LANGUAGEMODULE{};
}

int LanguageLoadString(void *ctx, uint16_t id, char *buf, int size) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    auto *module = static_cast<const LANGUAGEMODULE *>(ctx);
    const DpResourceModule *res = module ? module->Resources : nullptr;
    if (!res || !res->strings)
        return 0;
    for (uint32_t i = 0; i < res->stringCount; ++i) {
        const DpStringEntry &e = res->strings[i];
        // An entry without text is skipped and the search goes on; the first entry with this
        // number and a text wins.
        if (e.id != id || !e.text)
            continue;
        // The length is counted in bytes: a 12-byte text with size 10 stores 9 bytes, the zero at
        // buf[9], and answers 9.
        size_t n = std::min(std::strlen(e.text), static_cast<size_t>(size - 1));
        std::memcpy(buf, e.text, n);
        buf[n] = 0;
        return static_cast<int>(n);
    }
    return 0;
}
