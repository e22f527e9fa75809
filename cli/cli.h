// cli.h - what the commands of datapop share: parsed arguments, opening a database the way
// the program does (through OpenDatabase / ReadField only), and output in UTF-8.
//
// A command is one file cli/cmd_<name>.cpp defining a `const Command Cmd<Name>` and one line
// in the command table of main.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // UTF-8; "Field n" where the driver gives none; a name met before with a suffix (NAME,
    // NAME_2), so that no two are alike.
    std::vector<std::string> fieldNames;
    CliDatabase() = default;
    CliDatabase(const CliDatabase &) = delete;
    CliDatabase &operator=(const CliDatabase &) = delete;
    ~CliDatabase();
};

// After a command has read db: false, with the message said, when a value could not be read or
// the data file changed (was written, cut short or replaced) while it was read, so that what was
// printed is not taken for the whole of either file.
bool ReadWhole(const CliDatabase &db, const std::string &file);

// Opens file with --driver, or with the first driver whose mask matches the file name and that
// opens it. Failures are reported on stderr; false then.
bool OpenCliDatabase(const CliArgs &args, const std::string &file, CliDatabase *out);
// What a threaded dump reads of a value at first (more where a value fills it).
constexpr uint16_t kFieldValueCount = 250;
constexpr size_t kFieldValueSize = 4 * kFieldValueCount + 1;
// One field of one record as UTF-8, whole however long; empty when the driver does not deliver
// it. *value is reused.
void FieldValueInto(const CliDatabase &db, uint16_t field, int32_t record, std::string *value);
std::string FieldValue(const CliDatabase &db, uint16_t field, int32_t record);

// Output of rows in one of the formats "csv" (RFC 4180, header row, LF), "tsv" (header row,
// backslash escapes) and "json" (an array of objects), through one buffer on stdout: a row is
// BeginRow, one Value per field, EndRow; Finish ends the output and writes what is held.
class RowWriter {
  public:
    enum class Format : uint8_t { Csv, Tsv, Json };
    // Into stdout, or into *sink when given (rows formatted on another thread).
    explicit RowWriter(Format format, std::string *sink = nullptr) : format_(format), sink_(sink) {}
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;
    ~RowWriter() { Flush(); }
    void Header(const std::vector<std::string> &names);
    void BeginRow();
    void Value(const char *text, size_t length);
    void EndRow();
    void Finish();
    // Rows without a header, with names as keys, after rows another writer wrote (or, with
    // rowsBefore false, as the first rows after that writer's header).
    void Continue(const std::vector<std::string> &names, bool rowsBefore = true);
    // Text another writer formatted, as it stands.
    void Emit(const std::string &text) { Raw(text.data(), text.size()); }
    Format format() const { return format_; }

  private:
    static constexpr size_t kSize = 64 * 1024;
    void Flush();
    void Raw(const char *text, size_t length);
    void Put(char c) {
        if (used_ == kSize)
            Flush();
        buf_[used_++] = c;
    }
    void Escaped(const char *text, size_t length, const unsigned char *classes);
    void Quoted(const char *text, size_t length); // the format's quoting of one value
    Format format_;
    std::string *sink_;
    std::vector<std::string> keys_; // JSON: the names, quoted
    size_t column_ = 0;
    bool first_ = true;
    size_t used_ = 0;
    char buf_[kSize];
};
std::unique_ptr<RowWriter> MakeRowWriter(const std::string &format); // null: unknown format

// Writes UTF-8 text to stdout.
void Out(const std::string &text);
// Text to a stream; where the stream is a terminal, control characters other than tab and line
// feed (C1 included) become visible escapes (\e, \a, \x01, \u009b): they come from values.
void WriteOut(FILE *to, const char *text, size_t length);
// "datapop: TEXT" and a line end, as WriteOut writes.
void WriteLine(FILE *to, const std::string &text);
// The visible form WriteOut gives a terminal.
std::string TerminalText(const char *text, size_t length);
