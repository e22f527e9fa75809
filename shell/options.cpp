// options.cpp - popdb's option table and its parser (see options.h).
#include "options.h"

#include <cstring>

namespace {

struct OPTIONSPEC {
    const char *Name;  // without the leading "--"
    const char *Value; // placeholder of the value in the help text; null for a flag
    const char *Help;
    void (*Apply)(POPDBOPTIONS *options, const std::string &value);
};

const OPTIONSPEC kOptions[] = {
    {"settings", "FILE",
     "settings file to use (default: $DATAPOP_WININI, else ~/.config/datapop/win.ini)",
     [](POPDBOPTIONS *o, const std::string &v) { o->Settings = v; }},
    {"directory", "DIR",
     "folder of the drivers, language modules and macro file (default: the program's own, or "
     "the installed library folder)",
     [](POPDBOPTIONS *o, const std::string &v) { o->Directory = v; }},
    {"popup", nullptr,
     "pop the record window of the running popdb up, starting it when none runs (for a "
     "desktop's own shortcut)",
     [](POPDBOPTIONS *o, const std::string &) { o->Popup = true; }},
    {"quit", nullptr, "end the running popdb",
     [](POPDBOPTIONS *o, const std::string &) { o->Quit = true; }},
    {"setup-hotkey", nullptr,
     "print what to add once so that this desktop's own shortcut runs popdb --popup",
     [](POPDBOPTIONS *o, const std::string &) { o->SetupHotkey = true; }},
    {"version", nullptr, "print the version and exit",
     [](POPDBOPTIONS *o, const std::string &) { o->Version = true; }},
    {"help", nullptr, "print this text and exit",
     [](POPDBOPTIONS *o, const std::string &) { o->Help = true; }},
};

const OPTIONSPEC *FindOption(const std::string &name) {
    for (const OPTIONSPEC &spec : kOptions)
        if (name == spec.Name)
            return &spec;
    return nullptr;
}

} // namespace

bool ParsePopdbOptions(int argc, const char *const *argv, POPDBOPTIONS *out, std::string *error) {
    *out = POPDBOPTIONS{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h")
            arg = "--help";
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            *error = "unexpected argument '" + arg + "'";
            return false;
        }
        std::string name = arg.substr(2), value;
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OPTIONSPEC *spec = FindOption(name);
        if (!spec) {
            *error = "unknown option --" + name;
            return false;
        }
        if (!spec->Value && inlineValue) {
            *error = "--" + name + " takes no value";
            return false;
        }
        if (spec->Value && !inlineValue) {
            if (i + 1 >= argc) {
                *error = "--" + name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (spec->Value && value.empty()) {
            *error = "--" + name + " needs a value";
            return false;
        }
        spec->Apply(out, value);
    }
    return true;
}

std::string PopdbUsage() {
    std::string text = "usage: popdb [OPTIONS]\n\n"
                       "Stays in the background; the hotkey (Shift+Insert unless chosen otherwise) "
                       "pops up the record window.\n\noptions:\n";
    for (const OPTIONSPEC &spec : kOptions) {
        std::string left = std::string("  --") + spec.Name;
        if (spec.Value)
            left += std::string(" ") + spec.Value;
        if (left.size() < 20)
            left.resize(20, ' ');
        else
            left += "  ";
        text += left + spec.Help + "\n";
    }
    return text;
}
