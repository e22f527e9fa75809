// datapop find FILE WORDS...: the record window's quick search, every field of every record for
// all the words, the hits ranked, written as dump writes records.
#include <string>
#include <vector>

#include "cli.h"
#include "quicksearch.h"

// Run names CmdFind in its usage errors and CmdFind holds Run's address, so one of them has to be
// declared before both are defined.
extern const Command CmdFind;

namespace {

int Run(const CliArgs &args) {
    if (args.positional.size() < 2)
        return UsageError(CmdFind, "find needs a FILE and at least one WORD");
    // Made before the database is opened, so a mistyped format is a usage error and costs no
    // driver search.
    auto writer = MakeRowWriter(args.Get("format", "csv"));
    if (!writer)
        return UsageError(CmdFind, "unknown format '" + args.Get("format") + "'");
    std::string text;
    // The words start at 1, after FILE, and are joined by single spaces: red "dark blue" becomes
    // the text "red dark blue", so quoting on the command line does not hold words together.
    for (size_t i = 1; i < args.positional.size(); ++i)
        text += (i > 1 ? " " : "") + args.positional[i];
    CliDatabase db;
    if (!OpenCliDatabase(args, args.positional[0], &db))
        return EXIT_FAIL;
    std::vector<QuickHit> hits = QuickSearchAll(db.db, text);
    // Leaves before the header is written: a search without hits puts nothing on stdout, not even
    // an empty JSON array, and exits with failure.
    if (hits.empty()) {
        Fail("no record holds \"" + text + "\"");
        return EXIT_FAIL;
    }
    bool numbered = args.Has("records");
    std::vector<std::string> names;
    if (numbered)
        names.push_back("RECORD");
    names.insert(names.end(), db.fieldNames.begin(), db.fieldNames.end());
    writer->Header(names);
    std::string value;
    for (const QuickHit &h : hits) {
        writer->BeginRow();
        if (numbered) {
            // Shown counted from 1, though h.Record counts from 0 as expand's --record does.
            std::string n = std::to_string(h.Record + 1);
            writer->Value(n.c_str(), n.size());
        }
        for (uint16_t f = 0; f < db.fields; ++f) {
            FieldValueInto(db, f, int32_t(h.Record), &value);
            writer->Value(value.data(), value.size());
        }
        writer->EndRow();
    }
    // Finish flushes the buffered rows, and ReadWhole then judges the reading as a whole, so rows
    // may already be on stdout when the exit status says failure.
    writer->Finish();
    return ReadWhole(db, args.positional[0]) ? EXIT_OK : EXIT_FAIL;
}

} // namespace

extern const Command CmdFind = {
    "find",
    "find FILE WORDS... [--format csv|tsv|json] [--records]",
    "records holding every word in any field, best first; --records adds the record number",
    {"format=", "records"},
    Run};
