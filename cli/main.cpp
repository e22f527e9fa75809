// datapop - the command-line companion: the program's database layer for scripts.
//
//   datapop [--drivers DIR] [--settings FILE] COMMAND [ARGS] [OPTIONS]
//
// Messages of the database layer come out on stderr as the language module words them; the
// exit status is 0 on success, 1 on failure and 2 on bad usage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "datapop/kernel.h"

// One line per command; each is defined in its own cli/cmd_<name>.cpp.
#define DATAPOP_COMMANDS(X)                                                                        \
    X(CmdDrivers)                                                                                  \
    X(CmdInfo)                                                                                     \
    X(CmdDump)                                                                                     \
    X(CmdSearch)                                                                                   \
    X(CmdFind)                                                                                     \
    X(CmdExpand)                                                                                   \
    X(CmdMacros)

// The command list is expanded twice, first into declarations and then into the addresses of
// kCommands, so a new command needs one line in the list. Its order there is the order of the
// usage text, and it settles ties in NearestCommand.
#define DECLARE_COMMAND(c) extern const Command c;
#define LIST_COMMAND(c) &c,
DATAPOP_COMMANDS(DECLARE_COMMAND)
static const Command *const kCommands[] = {DATAPOP_COMMANDS(LIST_COMMAND)};

// Options every command takes.
static const char *const kGlobalOptions[] = {
    "drivers=",   "driver=",   "settings=", "table=", "header=",
    "delimiter=", "encoding=", "help",      "version"};

namespace {

// The stream is the caller's choice: stdout when help was asked for, stderr when the usage text
// accompanies an error, so that a script's captured output stays free of it.
void PrintUsage(FILE *to) {
    std::fputs(
        "usage: datapop [--drivers DIR] [--settings FILE] COMMAND [ARGS] [OPTIONS]\n\ncommands:\n",
        to);
    for (const Command *c : kCommands)
        std::fprintf(to, "  %s\n      %s\n", c->usage, c->summary);
    std::fputs(
        "\noptions:\n"
        "  --drivers DIR   where drivers and language modules are (default: datapop's own folder)\n"
        "  --driver NAME   the driver to use (DBFDRV, DBFDRV.DBD or a path) instead of the file's "
        "mask\n"
        "  --settings FILE the settings file (default: $DATAPOP_WININI, else "
        "~/.config/datapop/win.ini)\n"
        "  --table NAME    the table or view of an SQLite file or a PostgreSQL database, the "
        "sheet\n"
        "                  of a workbook (default: [DATAPOP] TABLE=, else the first)\n"
        "  --header WHAT   yes, no or auto: whether the first row of a CSV or DIF file names\n"
        "                  its fields (default: [DATAPOP] HEADER=, else auto: a CSV file's does,\n"
        "                  a DIF file's when it is a row of texts over numbers)\n"
        "  --delimiter SEP the separator of a CSV file: one character, or tab, comma, semicolon,\n"
        "                  pipe, space (default: [DATAPOP] DELIMITER=, else found from the file)\n"
        "  --encoding NAME the database's character encoding (CP437, CP850, CP1252, UTF-8, any\n"
        "                  name iconv knows; auto: as the file says or looks)\n"
        "  --help          this text\n"
        "  --version       the version\n",
        to);
}

// Compares letter for letter, case included. A null answer sends main on to NearestCommand.
const Command *FindCommand(const std::string &name) {
    for (const Command *c : kCommands)
        if (name == c->name)
            return c;
    return nullptr;
}

// The command a mistyped name most likely meant: the nearest by edit distance (a letter left
// out, added, changed, or two swapped count one each), when at most two edits away.
const Command *NearestCommand(const std::string &name) {
    const Command *best = nullptr;
    // One more than the two edits allowed. With the strict comparison below, a distance of 3 is
    // never taken, and the earlier command keeps its place on a tie.
    size_t bestDistance = 3;
    for (const Command *c : kCommands) {
        std::string want = c->name;
        // d[i][j] is the number of edits between the first i letters of name and the first j
        // letters of want. The extra row and column stand for the empty prefix, and the bottom
        // right cell is the answer.
        std::vector<std::vector<size_t>> d(name.size() + 1, std::vector<size_t>(want.size() + 1));
        for (size_t i = 0; i <= name.size(); ++i)
            for (size_t j = 0; j <= want.size(); ++j) {
                // Against an empty prefix each letter counts as one edit. One index is 0 here, so
                // the sum is the other one.
                if (i == 0 || j == 0) {
                    d[i][j] = i + j;
                    continue;
                }
                // The cheapest of dropping a letter of name, adding one of want, or pairing the
                // two last letters, which costs 1 only if they differ.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                    d[i - 1][j - 1] + (name[i - 1] != want[j - 1])});
                // Two neighbouring letters swapped count as one edit instead of two. For "dupm"
                // and "dump" at i = j = 4 the last pairs mirror each other, so the cell becomes
                // d[2][2] + 1 = 1.
                if (i > 1 && j > 1 && name[i - 1] == want[j - 2] && name[i - 2] == want[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        if (d[name.size()][want.size()] < bestDistance) {
            bestDistance = d[name.size()][want.size()];
            best = c;
        }
    }
    return best;
}

// Answers "name=" for a value option, "name" for a flag, "" for an unknown one.
std::string OptionForm(const Command *cmd, const std::string &name) {
    // Compares without the trailing "=", so "driver=" matches the name "driver" but not "drivers".
    // Names must be complete; abbreviations do not match.
    auto matches = [&](const char *form) {
        size_t n = std::strlen(form);
        bool value = n && form[n - 1] == '=';
        return std::string(form, value ? n - 1 : n) == name;
    };
    // Global forms are tried first, so a command that listed the same name could not change
    // whether it takes a value.
    for (const char *form : kGlobalOptions)
        if (matches(form))
            return form;
    // cmd is null until the command word has been read, so a command's own options are known only
    // after it.
    if (cmd)
        for (const char *form : cmd->options)
            if (matches(form))
                return form;
    return "";
}

} // namespace

// Returns the usage status so that a command can report and leave in one statement; main passes
// that status on as the exit status.
int UsageError(const Command &cmd, const std::string &text) {
    std::fprintf(stderr, "datapop: %s\nusage: datapop %s\n", text.c_str(), cmd.usage);
    return EXIT_USAGE;
}

int main(int argc, char **argv) {
    CliArgs args;
    const Command *cmd = nullptr; // options before the command must be global ones
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h")
            a = "--help";
        // A bare "--" or an argument with a single dash, other than -h, is no option here: it goes
        // on as the command or as a positional argument.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2), value;
            // Only the first "=" separates, so --macro=a=b gives the name "macro" and the value
            // "a=b".
            size_t eq = name.find('=');
            bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            std::string form = OptionForm(cmd, name);
            std::string problem;
            // The empty form has to be ruled out first, because the later branches call back() on
            // it, which an empty string does not allow.
            if (form.empty())
                problem = "unknown option --" + name;
            else if (form.back() == '=' && !inlineValue && i + 1 >= argc)
                problem = "--" + name + " needs a value";
            else if (form.back() != '=' && inlineValue)
                problem = "--" + name + " takes no value";
            if (!problem.empty()) {
                if (cmd)
                    return UsageError(*cmd, problem);
                std::fprintf(stderr, "datapop: %s\n", problem.c_str());
                PrintUsage(stderr);
                return EXIT_USAGE;
            }
            // Takes the next argument whatever it looks like, even one beginning with "--", and
            // moves i past it so the loop does not read it again. The check above made sure there
            // is one.
            if (form.back() == '=' && !inlineValue)
                value = argv[++i];
            // A flag is stored with an empty value, and a repeated option keeps its last one.
            args.options[name] = value;
        } else if (!cmd) {
            cmd = FindCommand(a);
            if (!cmd) {
                std::fprintf(stderr, "datapop: unknown command '%s'\n", a.c_str());
                if (const Command *meant = NearestCommand(a))
                    std::fprintf(stderr, "did you mean %s?\nTry 'datapop --help'.\n", meant->name);
                else
                    PrintUsage(stderr);
                return EXIT_USAGE;
            }
            args.command = a;
        } else {
            args.positional.push_back(a);
        }
    }
    // Answered before a command is required, and ahead of --help when both are given.
    if (args.Has("version")) {
        std::printf("datapop %s\n", DATAPOP_VERSION);
        return EXIT_OK;
    }
    // Has to be set before the command runs, since opening a database or listing drivers reads the
    // LANGUAGE setting.
    if (args.Has("settings"))
        SetProfilePath(args.Get("settings"));
    if (args.Has("table"))
        SetDriverOption("TABLE", args.Get("table"));

    // Comes before the missing command is treated as an error and before the remaining options are
    // checked, so help is given even beside a bad --header value.
    if (args.Has("help")) {
        if (cmd)
            std::printf("usage: datapop %s\n  %s\n", cmd->usage, cmd->summary);
        else
            PrintUsage(stdout);
        return EXIT_OK;
    }
    if (!cmd) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    if (args.Has("header")) {
        std::string h = args.Get("header");
        if (h != "yes" && h != "no" && h != "auto")
            return UsageError(*cmd, "--header takes yes, no or auto, not " + h);
        SetDriverOption("HEADER", h);
    }
    if (args.Has("delimiter")) {
        std::string d = args.Get("delimiter");
        static const char *const kNamed[] = {"tab", "comma", "semicolon", "pipe", "space", "auto"};
        // A single character passes as it is, whichever it is. Longer texts must be one of the
        // names, and an empty value is refused because its size is 0 and it is not among them.
        if (d.size() != 1 && std::find(std::begin(kNamed), std::end(kNamed), d) == std::end(kNamed))
            return UsageError(*cmd, "--delimiter takes one character or tab, comma, semicolon, "
                                    "pipe, space or auto, not " +
                                        d);
        SetDriverOption("DELIMITER", d);
    }
    std::string encoding = args.Get("encoding");
    // Both spellings of auto turn into the empty string; a mixed-case "Auto" is passed on as an
    // encoding name.
    if (encoding == "auto" || encoding == "AUTO")
        encoding.clear();
    if (!SetEncodingOverride(encoding.c_str()))
        return UsageError(*cmd, "unknown encoding " + encoding + " (iconv --list shows the names)");
    int rc = cmd->run(args);
    // Output still buffered may fail only now, on a full disk for instance. That turns a success
    // into a failure, while a status the command already set for an error is kept.
    if (std::fflush(stdout) != 0 && rc == EXIT_OK)
        rc = EXIT_FAIL;
    return rc;
}
