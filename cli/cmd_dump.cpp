// datapop dump FILE: every record, as CSV (default), TSV or JSON, in UTF-8.
#include <cstdlib>
#include <string>

#include "cli.h"

extern const Command CmdDump;

namespace {

bool SameNoCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// --fields: names (any case) or 1-based numbers, separated by commas. False with what is wrong.
bool PickFields(const std::string &list, const CliDatabase &db, std::vector<uint16_t> *picked,
                std::string *bad) {
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string item =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? list.size() + 1 : comma + 1;
        size_t f = 0;
        while (f < db.fieldNames.size() && !SameNoCase(db.fieldNames[f], item))
            ++f;
        if (f == db.fieldNames.size() && !item.empty() &&
            item.find_first_not_of("0123456789") == std::string::npos) {
            unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
            if (n >= 1 && n <= db.fieldNames.size())
                f = n - 1;
        }
        if (f == db.fieldNames.size()) {
            *bad = item;
            return false;
        }
        picked->push_back(static_cast<uint16_t>(f));
    }
    return true;
}

int Run(const CliArgs &args) {
    if (args.positional.size() != 1)
        return UsageError(CmdDump, "dump takes one FILE");
    auto writer = MakeRowWriter(args.Get("format", "csv"));
    if (!writer)
        return UsageError(CmdDump, "unknown format '" + args.Get("format") + "'");
    long long limit = -1;
    if (args.Has("limit")) {
        std::string l = args.Get("limit");
        if (l.empty() || l.find_first_not_of("0123456789") != std::string::npos || l.size() > 12)
            return UsageError(CmdDump, "--limit needs a number");
        limit = std::stoll(l);
    }
    CliDatabase db;
    if (!OpenCliDatabase(args, args.positional[0], &db))
        return EXIT_FAIL;
    std::vector<uint16_t> fields;
    if (args.Has("fields")) {
        std::string bad;
        if (!PickFields(args.Get("fields"), db, &fields, &bad))
            return Fail("no field '" + bad + "' in " + args.positional[0]);
    } else {
        for (uint16_t f = 0; f < db.fields; ++f)
            fields.push_back(f);
    }
    std::vector<std::string> names;
    for (uint16_t f : fields)
        names.push_back(db.fieldNames[f]);
    writer->Header(names);
    long long count = limit < 0 || limit > db.records ? db.records : limit;
    char value[kFieldValueSize];
    for (int32_t r = 0; r < count; ++r) {
        writer->BeginRow();
        for (uint16_t f : fields)
            writer->Value(value, FieldValueInto(db, f, r, value));
        writer->EndRow();
    }
    writer->Finish();
    return EXIT_OK;
}

} // namespace

extern const Command CmdDump = {"dump",
                                "dump FILE [--format csv|tsv|json] [--fields LIST] [--limit N]",
                                "every record; --fields takes names or numbers, comma-separated",
                                {"format=", "fields=", "limit="},
                                Run};
