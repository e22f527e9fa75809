// datapop expand FILE --record N (--macro TEXT | --macro-name NAME [--macro-file FILE]) [--raw]:
// the text a macro types for one record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "datapop/kernel.h"
#include "expand.h"
#include "macrolist.h"

// The macro file the macro commands read (cmd_macros.cpp).
std::string MacroFilePath(const CliArgs &args);

namespace {

// Declared ahead because the two need each other: CmdExpand holds this function's address, and the
// body hands CmdExpand to UsageError.
int RunExpand(const CliArgs &args);

} // namespace

extern const Command CmdExpand = {
    "expand",
    "expand FILE --record N (--macro TEXT | --macro-name NAME [--macro-file FILE]) [--raw]",
    "the text a macro types for record N (CR as a line end unless --raw)",
    {"record=", "macro=", "macro-name=", "macro-file=", "raw"},
    RunExpand,
};

namespace {

// The macro text: --macro as given, or the named macro of the macro file.
bool MacroText(const CliArgs &args, std::string *text) {
    // RunExpand lets exactly one of --macro and --macro-name through, so without --macro there is
    // a name to look up.
    if (args.Has("macro")) {
        *text = args.Get("macro");
        return true;
    }
    std::string path = MacroFilePath(args);
    if (!LoadMacroFile(path.c_str())) {
        Fail("cannot read the macro file " + path);
        return false;
    }
    std::string name = args.Get("macro-name");
    const MACRO *found = nullptr;
    // The exact spelling is sought through the whole list first, so that of two macros named
    // "Addr" and "ADDR" each can be reached by its own name.
    for (int i = 0; const MACRO *m = MacroAtIndex(i); ++i)
        if (name == m->Name) {
            found = m;
            break;
        }
    // Runs only when no exact match was found, and stops at the first macro that differs in case
    // alone, so list order decides between several.
    for (int i = 0; !found && MacroAtIndex(i); ++i)
        if (strcasecmp(name.c_str(), MacroAtIndex(i)->Name) == 0)
            found = MacroAtIndex(i);
    if (!found) {
        Fail("no macro named " + args.Get("macro-name") + " in " + path);
        return false;
    }
    *text = found->Text;
    return true;
}

int RunExpand(const CliArgs &args) {
    if (args.positional.size() != 1)
        return UsageError(CmdExpand, "expand needs one FILE");
    if (!args.Has("record"))
        return UsageError(CmdExpand, "expand needs --record N");
    // Equal answers mean both options or neither, and either way the macro to expand would be
    // undecided.
    if (args.Has("macro") == args.Has("macro-name"))
        return UsageError(CmdExpand, "expand needs either --macro TEXT or --macro-name NAME");
    std::string recordArg = args.Get("record");
    char *end = nullptr;
    long record = std::strtol(recordArg.c_str(), &end, 10);
    // An empty argument needs its own test, since strtol then leaves end on the terminating zero
    // just as after a good number. "12x" stops at the x and is refused. A number too large for
    // long comes back as LONG_MAX and fails the range check below.
    if (recordArg.empty() || *end != '\0' || record < 0)
        return UsageError(CmdExpand, "--record takes a record number from 0");

    std::string macro;
    if (!MacroText(args, &macro))
        return EXIT_FAIL;
    CliDatabase db;
    if (!OpenCliDatabase(args, args.positional[0], &db))
        return EXIT_FAIL;
    if (record >= long(db.records))
        return Fail(args.positional[0] + " has " + std::to_string(db.records) + " records (0 to " +
                    std::to_string(long(db.records) - 1) + ")");

    // The names as the record window keeps them: the driver's, 31 characters, in UTF-8.
    std::vector<std::string> names(db.fields);
    for (uint16_t f = 0; f < db.fields; ++f)
        names[f] = FieldName(db.db, f);

    std::string typed;
    if (!ExpandMacro(macro.c_str(), db.db, int32_t(record), names, &typed))
        return Fail("out of memory for the expanded text");
    // Expansion can succeed although a field could not be read, so this comes before any output:
    // either the whole text is written or none.
    if (ReadFailed(db.db))
        return Fail(TakeReadFailure(db.db));
    if (!args.Has("raw"))
        for (char &c : typed)
            if (c == '\r')
                c = '\n';
    Out(typed);
    return EXIT_OK;
}

} // namespace
