// datapop macros [--macro-file FILE]: the macro file's macros, the current one marked "*".
#include <string>

#include "cli.h"
#include "datapop/kernel.h"
#include "macrolist.h"
#include "startdir.h"

// --macro-file, else the program's macro file: DATAPOP.MCR in the start-up directory (the
// drivers' folder), or beside the settings for an installed program.
std::string MacroFilePath(const CliArgs &args) {
    if (args.Has("macro-file"))
        return args.Get("macro-file");
    return MacroFilePathFor(DriversDir(args));
}

namespace {

int RunMacros(const CliArgs &args);

// One line per macro: CR, LF, tab and backslash written as \r, \n, \t and \\.
std::string Escaped(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

} // namespace

extern const Command CmdMacros = {
    "macros",
    "macros [--macro-file FILE]",
    "the macros of the macro file (index, name, text); * marks the current one",
    {"macro-file="},
    RunMacros,
};

namespace {

int RunMacros(const CliArgs &args) {
    if (!args.positional.empty())
        return UsageError(CmdMacros, "macros takes no FILE");
    std::string path = MacroFilePath(args);
    if (!LoadMacroFile(path.c_str()))
        return Fail("cannot read the macro file " + path);
    const MACRO *current = CurrentMacro();
    for (int i = 0; const MACRO *m = MacroAtIndex(i); ++i)
        Out(std::string(m == current ? "* " : "  ") + std::to_string(i) + "\t" +
            std::string(m->Name) + "\t" + Escaped(m->Text) + "\n");
    return EXIT_OK;
}

} // namespace
