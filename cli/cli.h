// cli.h - what the commands of datapop share: parsed arguments, opening a database the way
// the program does (through OpenDatabase / ReadField only), and output in UTF-8.
//
// A command is one file cli/cmd_<name>.cpp defining a `const Command Cmd<Name>` and one line
// in the command table of main.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbaccess.h"

enum : int { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

struct CliArgs {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options; // "format" -> "csv"; a flag maps to ""

    bool Has(const char *name) const { return options.count(name) != 0; }
    std::string Get(const char *name, const char *def = "") const {
        auto it = options.find(name);
        return it == options.end() ? std::string(def) : it->second;
    }
};

struct Command {
    const char *name;
    const char *usage;   // "dump FILE [--format csv|tsv|json] ..."
    const char *summary; // one line for --help
    // Options of this command besides the global ones: "name=" takes a value, "name" is a flag.
    std::vector<const char *> options;
    int (*run)(const CliArgs &args);
};

// Diagnostics on stderr: "datapop: <text>". Fail answers EXIT_FAIL; UsageError prints the
// command's usage too and answers EXIT_USAGE.
int Fail(const std::string &text);
int UsageError(const Command &cmd, const std::string &text);

// The folder holding drivers and language modules, absolute: --drivers, else the start-up
// directory the program would take (startdir.h).
std::string DriversDir(const CliArgs &args);

// Every *.DBD in dir that binds, sorted by file name, with mask and name as UTF-8. Those that
// do not bind are reported on stderr when reportFailures is set.
std::vector<DriverLibrary> ListDrivers(const std::string &dir, bool reportFailures = true);

// An open database; closed when this goes.
struct CliDatabase {
    DBHANDLE db = 0;
    std::string driverFile, driverName; // file name and display name (UTF-8)
    int32_t records = 0;
    uint16_t fields = 0;
    std::vector<std::string> fieldNames; // UTF-8; "FIELD<n>" where the driver gives none
    CliDatabase() = default;
    CliDatabase(const CliDatabase &) = delete;
    CliDatabase &operator=(const CliDatabase &) = delete;
    ~CliDatabase();
};

// Opens file with --driver, or with the first driver whose mask matches the file name and that
// opens it. Failures are reported on stderr; false then.
bool OpenCliDatabase(const CliArgs &args, const std::string &file, CliDatabase *out);
// One field of one record as UTF-8; empty when the driver does not deliver it.
std::string FieldValue(const CliDatabase &db, uint16_t field, int32_t record);

// Output of rows in one of the formats "csv" (RFC 4180, header row, LF), "tsv" (header row,
// backslash escapes) and "json" (an array of objects).
class RowWriter {
  public:
    virtual ~RowWriter() = default;
    virtual void Header(const std::vector<std::string> &names) = 0;
    virtual void Row(const std::vector<std::string> &values) = 0;
    virtual void Finish() {}
};
std::unique_ptr<RowWriter> MakeRowWriter(const std::string &format); // null: unknown format

// Writes UTF-8 text to stdout.
void Out(const std::string &text);
