// datapop drivers: one line per driver library: file name, file mask, display name.
#include <cstdio>

#include "cli.h"

extern const Command CmdDrivers;

namespace {

int Run(const CliArgs &args) {
    if (!args.positional.empty())
        return UsageError(CmdDrivers, "drivers takes no arguments");
    for (const DriverLibrary &d : ListDrivers(DriversDir(args))) {
        char line[64];
        std::snprintf(line, sizeof line, "%-14s %-6s ", d.file.c_str(), d.mask.c_str());
        Out(line + d.name + "\n");
    }
    return EXIT_OK;
}

} // namespace

extern const Command CmdDrivers = {
    "drivers", "drivers", "list the drivers: file, file mask, display name", {}, Run};
