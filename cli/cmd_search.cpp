// datapop search FILE [--field NAME|NUMBER] TEXT: the record window's search, one line per hit.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"
#include "datapop/kernel.h"
#include "search.h"
#include "text.h"

namespace {

struct HitPrinter {
    const CliDatabase *db;
    uint16_t field;
    bool turkish; // TurkishCapitals
    std::string value;
};

// Prints each hit as it is found: the record number and the field's value whole, in the form
// the search compared (in capitals, except for "#" searches, which compare the value as stored).
void PrintHit(void *ctx, uint32_t record, const char *compared, uint32_t) {
    auto *p = static_cast<HitPrinter *>(ctx);
    FieldValueInto(*p->db, p->field, int32_t(record), &p->value);
    if (p->value.compare(0, std::strlen(compared), compared) != 0) {
        // May shorten it (dotless ı is one byte as I), or lengthen it (Turkish İ for i).
        p->value.resize(2 * p->value.size() + 1);
        UpperInPlace(p->value.data(), p->value.size(), p->turkish);
        p->value.resize(std::strlen(p->value.c_str()));
    }
    Out(std::to_string(record) + "\t" + p->value + "\n");
}

int RunSearch(const CliArgs &args);

} // namespace

extern const Command CmdSearch = {
    "search",
    "search FILE [--field NAME|NUMBER] TEXT",
    "records whose field begins with TEXT (*TEXT: holds it, #TEXT: sounds like it)",
    {"field="},
    RunSearch,
};

namespace {

// --field: a field name (letters without regard to case) or a number counted from 1.
int ResolveField(const CliDatabase &db, const std::string &wanted) {
    if (wanted.empty())
        return 0;
    for (size_t f = 0; f < db.fieldNames.size(); ++f) {
        const std::string &n = db.fieldNames[f];
        if (n.size() == wanted.size() &&
            std::equal(n.begin(), n.end(), wanted.begin(), [](char a, char b) {
                return std::toupper((unsigned char)a) == std::toupper((unsigned char)b);
            }))
            return int(f);
    }
    char *end = nullptr;
    long n = std::strtol(wanted.c_str(), &end, 10);
    if (end != wanted.c_str() && *end == '\0' && n >= 1 && n <= long(db.fields))
        return int(n - 1);
    return -1;
}

int RunSearch(const CliArgs &args) {
    if (args.positional.size() != 2)
        return UsageError(CmdSearch, "search needs a FILE and a TEXT");
    CliDatabase db;
    if (!OpenCliDatabase(args, args.positional[0], &db))
        return EXIT_FAIL;
    int field = ResolveField(db, args.Get("field"));
    if (field < 0)
        return Fail("no field " + args.Get("field") + " in " + args.positional[0]);

    // The record window's search field holds 63 bytes: cut before a character that does not fit.
    std::string pattern = args.positional[1];
    size_t n = std::min(pattern.size(), size_t(SEARCH_TEXT_MAX));
    while (n < pattern.size() && n && (static_cast<unsigned char>(pattern[n]) & 0xC0) == 0x80)
        --n;
    char text[SEARCH_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%.*s", int(n), pattern.c_str());

    const DBINFO *info = GetDbInfo(db.db);
    HitPrinter printer{&db, uint16_t(field), info && TurkishCapitals(info->Encoding), {}};
    SearchReport report{};
    report.ctx = &printer;
    report.hit = PrintHit;
    int result = SearchRecords(db.db, text, uint16_t(field), &report);
    FreeHitList();
    if (result < 0 && !ReadFailed(db.db))
        return Fail("out of memory for the hit list");
    if (!ReadWhole(db, args.positional[0]))
        return EXIT_FAIL;
    return result == 1 ? EXIT_OK : EXIT_FAIL;
}

} // namespace
