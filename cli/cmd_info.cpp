// datapop info FILE: the driver that reads it, the record and field counts, the field names.
#include <cstdio>

#include "cli.h"

// Opens the database named by the one argument and prints the details OpenCliDatabase gathered in
// the CliDatabase, which closes the database again when Run returns.
extern const Command CmdInfo;

namespace {

int Run(const CliArgs &args) {
    if (args.positional.size() != 1)
        return UsageError(CmdInfo, "info takes one FILE");
    CliDatabase db;
    if (!OpenCliDatabase(args, args.positional[0], &db))
        return EXIT_FAIL;
    Out("file:    " + args.positional[0] + "\n");
    Out("driver:  " + db.driverFile + " (" + db.driverName + ")\n");
    Out("records: " + std::to_string(db.records) + "\n");
    Out("fields:  " + std::to_string(db.fields) + "\n");
    Out("encoding: " + EncodingDescription(GetDbInfo(db.db)) + "\n");
    // Numbers start at 1, the same count that search --field accepts: the field at index 0 prints
    // as 1.
    for (size_t i = 0; i < db.fieldNames.size(); ++i) {
        char num[32];
        std::snprintf(num, sizeof num, "%5zu  ", i + 1);
        Out(num + db.fieldNames[i] + "\n");
    }
    return EXIT_OK;
}

} // namespace

// A const object is local to its file unless declared extern, and main.cpp needs to link to this
// one.
extern const Command CmdInfo = {
    "info", "info FILE", "driver, record count, field count, encoding and field names", {}, Run};
