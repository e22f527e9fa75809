// options.h - popdb's command line.
//
// One table in options.cpp lists every option (name, value placeholder, help line, where the
// value goes); the parser and the --help text both come from it, so an option is one line
// there and one member here.
#pragma once

#include <string>
#include <vector>

struct POPDBOPTIONS {
    bool Help = false;
    bool Version = false;
    bool Popup = false;       // --popup: the running program pops up (started first if none runs)
    bool Quit = false;        // --quit: the running program ends
    bool SetupHotkey = false; // --setup-hotkey: print the desktop's shortcut line
    std::string Settings;     // --settings FILE: the settings file in place of $DATAPOP_WININI
    std::string Directory;    // --directory DIR: drivers, language modules and the macro file
    // Qt's own options ("-style fusion", "-platform xcb"), as given, for the windowing layer.
    std::vector<std::string> QtArguments;
};

// Parses argv[1..]: "--name VALUE", "--name=VALUE", flags, "-h" for "--help", and Qt's own
// single-dash options ("-style NAME", "-style=NAME", "-reverse"), which are kept. False with
// a one-line reason in *error on an unknown option, a missing or surplus value, or an argument
// that is no option.
bool ParsePopdbOptions(int argc, const char *const *argv, POPDBOPTIONS *out, std::string *error);

// The --help text: a usage line and one line per option.
std::string PopdbUsage();
