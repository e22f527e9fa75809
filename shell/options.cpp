// options.cpp - popdb's option table and its parser (see options.h).
#include "options.h"

#include <cstring>

namespace {

// One row of the option table. Apply is a plain function pointer, so the lambdas in the table must
// capture nothing; everything they change goes through the options pointer they are handed.
struct OptionDef {
    const char *Name;  // without the leading "--"
    const char *Value; // placeholder of the value in the help text; null for a flag
    const char *Help;
    void (*Apply)(POPDBOPTIONS *options, const std::string &value);
};

// Value decides how the parser treats a row: null makes a flag, whose Apply gets an empty string,
// and anything else makes a value mandatory. Rows appear in the help text in this order.
const OptionDef kOptions[] = {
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

// The options QApplication and its platform plugins take; true where a value follows.
struct QtOptionDef {
    const char *Name;
    bool Value;
};
const QtOptionDef kQtOptions[] = {
    {"style", true},
    {"stylesheet", true},
    {"platform", true},
    {"platformtheme", true},
    {"platformpluginpath", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"name", true},
    {"session", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

// A Qt option at argv[*i] (and its value) appended to out; false when it is none.
bool TakeQtOption(int argc, const char *const *argv, int *i, POPDBOPTIONS *out,
                  std::string *error) {
    // Reads argv itself, not the caller's copy, in which "-h" has already become "--help". A lone
    // "-" and anything starting with "--" are left to the caller.
    std::string arg = argv[*i];
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-')
        return false;
    std::string name = arg.substr(1);
    size_t eq = name.find('=');
    if (eq != std::string::npos)
        name.resize(eq);
    for (const QtOptionDef &option : kQtOptions) {
        if (name != option.Name)
            continue;
        // Kept as typed, "=value" included: "-style=fusion" adds one entry, "-style fusion" two.
        out->QtArguments.push_back(arg);
        if (option.Value && eq == std::string::npos) {
            // True here means only that the argument was a Qt option; the caller learns of the
            // missing value from the non-empty error.
            if (*i + 1 >= argc) {
                *error = "-" + name + " needs a value";
                return true;
            }
            // Moves the caller's index too, so its loop does not read the value as an option.
            out->QtArguments.push_back(argv[++*i]);
        }
        return true;
    }
    return false;
}

const OptionDef *FindOption(const std::string &name) {
    for (const OptionDef &option : kOptions)
        if (name == option.Name)
            return &option;
    return nullptr;
}

} // namespace

bool ParsePopdbOptions(int argc, const char *const *argv, POPDBOPTIONS *out, std::string *error) {
    *out = POPDBOPTIONS{};
    // Must be empty before the loop, which takes any text in it after TakeQtOption as a failure.
    error->clear();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h")
            arg = "--help";
        if (TakeQtOption(argc, argv, &i, out, error)) {
            if (!error->empty())
                return false;
            continue;
        }
        // A bare "--" is refused here as well; it does not end the options.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            *error = "unexpected argument '" + arg + "'";
            return false;
        }
        std::string name = arg.substr(2), value;
        // Split at the first '=' only, so a value may hold more: "--settings=/a=b" gives
        // "settings" and "/a=b".
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDef *option = FindOption(name);
        if (!option) {
            *error = "unknown option --" + name;
            return false;
        }
        // Goes by the '=' and not by the text after it, so "--popup=" is refused too.
        if (!option->Value && inlineValue) {
            *error = "--" + name + " takes no value";
            return false;
        }
        if (option->Value && !inlineValue) {
            if (i + 1 >= argc) {
                *error = "--" + name + " needs a value";
                return false;
            }
            // Taken whatever it looks like: in "--settings --popup" the file is named "--popup".
            value = argv[++i];
        }
        // Catches "--settings=" and an empty argument alike; main reads an empty string as the
        // option not being given.
        if (option->Value && value.empty()) {
            *error = "--" + name + " needs a value";
            return false;
        }
        // A repeated option simply assigns again, so the last value wins.
        option->Apply(out, value);
    }
    return true;
}

std::string PopdbUsage() {
    std::string text = "usage: popdb [OPTIONS]\n\n"
                       "Stays in the background; the hotkey (Shift+Insert unless chosen otherwise) "
                       "pops up the record window.\n\noptions:\n";
    for (const OptionDef &option : kOptions) {
        std::string left = std::string("  --") + option.Name;
        if (option.Value)
            left += std::string(" ") + option.Value;
        // Help texts line up at column 20: "  --settings FILE" has 17 characters and gets three
        // blanks. A longer left part keeps two blanks before its help.
        if (left.size() < 20)
            left.resize(20, ' ');
        else
            left += "  ";
        text += left + option.Help + "\n";
    }
    text += "\nQt's own options (-style NAME, -platform NAME, -reverse...) are passed on.\n";
    return text;
}
