// datapop dump FILE: every record, as CSV (default), TSV or JSON, in UTF-8.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cli.h"

// Run checks the options, opens the database, resolves the fields and writes the header.
// DumpOnThreads then writes as many leading records as it can by formatting blocks in parallel,
// and answers how many it wrote. Run's own loop reads the remaining records one value at a time,
// so a driver without range reads, or one that stops serving them midway, still yields a full
// dump.
extern const Command CmdDump;

namespace {

// Compares byte by byte; the casts are needed because tolower is undefined for negative char
// values, which bytes of UTF-8 names can be.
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
    // The bound is inclusive so that an empty list or a trailing comma still yields an empty item,
    // which is then looked up like the others. For "NAME,3" the items start at 0 and 5, and at
    // becomes 7, past the size of 6, which ends the loop.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string item =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? list.size() + 1 : comma + 1;
        size_t f = 0;
        // Names are tried before numbers, so a field actually named "3" wins over the third field.
        // f equal to the number of names means not found.
        while (f < db.fieldNames.size() && !SameNoCase(db.fieldNames[f], item))
            ++f;
        if (f == db.fieldNames.size() && !item.empty() &&
            item.find_first_not_of("0123456789") == std::string::npos) {
            unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
            // "3" gives index 2; "0" and numbers past the last field stay not found, as does an
            // overflowing one, which strtoul turns into its maximum.
            if (n >= 1 && n <= db.fieldNames.size())
                f = n - 1;
        }
        if (f == db.fieldNames.size()) {
            *bad = item;
            return false;
        }
        // A field listed twice is output twice, in the order of the list.
        picked->push_back(static_cast<uint16_t>(f));
    }
    return true;
}

// Records a worker formats at a time, blocks formatted ahead of the output per worker, and at
// most so many workers (each holds a block of every field's values).
constexpr uint32_t kBlock = 512;
constexpr uint32_t kAhead = 4;
constexpr unsigned kMaxWorkers = 8;

// The rows of records 0 to count - 1, formatted on several threads a block at a time when the
// driver reads ranges of records, written in record order through writer. Answers the records
// written: fewer (0 without threads) when a driver's range was not served.
uint32_t DumpOnThreads(const CliDatabase &db, const std::vector<uint16_t> &fields,
                       const std::vector<std::string> &names, uint32_t count, RowWriter &writer) {
    const DBINFO *info = GetDbInfo(db.db);
    unsigned workers = std::min(RangeThreads(), kMaxWorkers);
    if (workers <= 1 || count < 2 * kBlock || fields.empty())
        return 0;
    for (uint16_t f : fields)
        if (!ReadsRanges(info, f))
            return 0;
    struct Chunk {
        std::string text;
        bool done = false, served = true;
        bool cut = false; // a value filled what was read of it: the block is read whole after
    };
    const uint32_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<std::unique_ptr<Chunk>> chunks(blocks);
    std::mutex mutex;
    std::condition_variable wake, done;
    uint32_t next = 0, written = 0;
    bool stop = false;
    auto work = [&] {
        RangeReader reader(info);
        std::vector<char> slots(fields.size() * kBlock * kFieldValueSize);
        std::vector<unsigned char> answers(fields.size() * kBlock);
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] {
                    return stop || next >= blocks || next < written + kAhead * workers;
                });
                if (stop || next >= blocks)
                    return;
                k = next++;
                chunks[k] = std::make_unique<Chunk>();
            }
            Chunk c;
            uint32_t first = k * kBlock, n = std::min(kBlock, count - first);
            for (size_t i = 0; i < fields.size() && c.served; ++i)
                c.served =
                    reader.Read(fields[i], first, n, slots.data() + i * kBlock * kFieldValueSize,
                                kFieldValueSize, kFieldValueCount, answers.data() + i * kBlock);
            for (size_t i = 0; c.served && i < fields.size() && !c.cut; ++i)
                for (uint32_t r = 0; r < n && !c.cut; ++r)
                    c.cut = answers[i * kBlock + r] == 2;
            if (c.served && !c.cut) {
                RowWriter rows(writer.format(), &c.text); // flushed into c.text as it goes
                rows.Continue(names, k > 0);
                for (uint32_t r = 0; r < n; ++r) {
                    rows.BeginRow();
                    for (size_t i = 0; i < fields.size(); ++i) {
                        const char *v = slots.data() + (i * kBlock + r) * kFieldValueSize;
                        rows.Value(v, answers[i * kBlock + r] ? std::strlen(v) : 0);
                    }
                    rows.EndRow();
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                *chunks[k] = std::move(c);
                chunks[k]->done = true;
            }
            done.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back(work);
    uint32_t records = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return chunks[k] && chunks[k]->done; });
        std::unique_ptr<Chunk> c = std::move(chunks[k]);
        written = k + 1;
        wake.notify_all();
        lock.unlock();
        if (!c->served)
            break;
        if (c->cut) { // on this thread, value by value, each whole
            writer.Continue(names, k > 0);
            std::vector<std::string> row(fields.size());
            uint32_t r = k * kBlock, end = std::min(count, (k + 1) * kBlock);
            for (; r < end; ++r) {
                for (size_t i = 0; i < fields.size(); ++i)
                    ReadWholeField(db.db, fields[i], int32_t(r), &row[i]);
                if (ReadFailed(db.db))
                    break; // the rest one by one: that stops before this row
                writer.BeginRow();
                for (const std::string &v : row)
                    writer.Value(v.data(), v.size());
                writer.EndRow();
            }
            if (r < end) {
                records = r;
                break;
            }
        } else {
            writer.Emit(c->text);
        }
        records = std::min(count, (k + 1) * kBlock);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    for (std::thread &t : threads)
        t.join();
    if (records)
        writer.Continue(names); // rows were written: JSON goes on with a comma
    return records;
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
    // A row is written once all its values are read: a value that could not be read ends the
    // dump before its row.
    std::vector<std::string> row(fields.size());
    for (int32_t r = int32_t(DumpOnThreads(db, fields, names, uint32_t(count), *writer)); r < count;
         ++r) {
        for (size_t i = 0; i < fields.size(); ++i)
            FieldValueInto(db, fields[i], r, &row[i]);
        if (ReadFailed(db.db))
            break;
        writer->BeginRow();
        for (const std::string &value : row)
            writer->Value(value.data(), value.size());
        writer->EndRow();
    }
    writer->Finish();
    // The rows before one that could not be read stand; the dump is not whole.
    return ReadWhole(db, args.positional[0]) ? EXIT_OK : EXIT_FAIL;
}

} // namespace

// Without extern a namespace-scope const would be visible in this file only.
extern const Command CmdDump = {"dump",
                                "dump FILE [--format csv|tsv|json] [--fields LIST] [--limit N]",
                                "every record; --fields takes names or numbers, comma-separated",
                                {"format=", "fields=", "limit="},
                                Run};
