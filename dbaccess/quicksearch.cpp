// quicksearch.cpp - the search as the user types and the cache of folded record text it scans.
#include "quicksearch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "datapop/kernel.h"
#include "text.h"

namespace {

// Records per cached chunk: what one worker folds or scans at a time, and the step at which a
// search notices that it is cancelled. Records per range read while a chunk is built (its
// slots take fields x this x kStride bytes).
constexpr uint32_t kChunkRecords = 8192;
constexpr uint32_t kReadRecords = 128;
constexpr size_t kStride = 4 * size_t(QUICK_VALUE_COUNT) + 1;
// Ends every field in the folded text: a word never holds it, so no match runs across fields,
// and a match right after it is at a field's beginning.
constexpr char kFieldEnd = '\x1F';

// The folded text of kChunkRecords records (fewer in the last chunk): the plain form of every
// record, its fields each ended by kFieldEnd, and the accented form of the fields whose accents
// make it differ, ended so too, for the records that have such fields. A word with an accent
// matches nothing else: a field without one folds to its plain form, which has no accents.
struct Chunk {
    std::string plain;
    std::vector<uint32_t> starts; // record i at starts[i] .. starts[i + 1]
    std::string marked;
    std::vector<uint32_t> markedRecords; // chunk indices of the records in marked, ascending
    std::vector<uint32_t> markedStarts;
    size_t textBytes = 0; // the UTF-8 read

    size_t Bytes() const {
        return sizeof *this + plain.capacity() + marked.capacity() +
               4 * (starts.capacity() + markedRecords.capacity() + markedStarts.capacity());
    }
    std::string_view Plain(uint32_t i) const {
        return std::string_view(plain).substr(starts[i], starts[i + 1] - starts[i]);
    }
    // The accented fields of record i; false when it has none.
    bool Marked(uint32_t i, std::string_view *text) const {
        auto it = std::lower_bound(markedRecords.begin(), markedRecords.end(), i);
        if (it == markedRecords.end() || *it != i)
            return false;
        size_t k = size_t(it - markedRecords.begin());
        *text =
            std::string_view(marked).substr(markedStarts[k], markedStarts[k + 1] - markedStarts[k]);
        return true;
    }
};

struct Cache {
    DBHANDLE db = 0;
    const DBINFO *info = nullptr;
    uint32_t records = 0;
    uint16_t fields = 0;
    std::atomic<bool> ranges{false}; // every field is read in ranges, on any thread
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::atomic<size_t> bytes{0}, text{0};
    std::atomic<uint32_t> cached{0};
};

// Cache bytes all databases together may take: QUICKCACHE= megabytes, else a quarter of the
// machine's memory; read as each search starts.
size_t ReadCacheBudget() {
    std::string mb = GetProfileStr("DATAPOP", "QUICKCACHE");
    char *end = nullptr;
    unsigned long long n = std::strtoull(mb.c_str(), &end, 10);
    if (!mb.empty() && end && *end == '\0')
        return size_t(n) << 20;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? size_t(pages) * size_t(page) / 4 : size_t(1) << 30;
}
std::atomic<size_t> g_budget{0};
std::atomic<size_t> g_cacheBytes{0};

struct Word {
    std::string text;
    bool marked; // typed with an accent: compared with the accented text
};

std::vector<Word> Words(std::string_view text) {
    std::vector<Word> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at) {
            std::string_view w = text.substr(at, end - at);
            std::string plain = FoldPlain(w), folded = FoldText(w);
            bool marked = plain != folded;
            if (!(marked ? folded : plain).empty())
                words.push_back({marked ? folded : plain, marked});
        }
        at = end + 1;
    }
    return words;
}

// How often a byte comes in folded text, roughly: letters by their frequency in German and
// English, the blank and digits often, anything else seldom.
uint8_t Commonness(unsigned char b) {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        const char order[] = "enisratdhulcgmobwfkzpvjyxq";
        for (size_t i = 0; order[i]; ++i)
            t[static_cast<unsigned char>(order[i])] = uint8_t(250 - 8 * i);
        t[' '] = 255;
        for (char d = '0'; d <= '9'; ++d)
            t[static_cast<unsigned char>(d)] = 120;
        t[static_cast<unsigned char>(kFieldEnd)] = 200;
        return t;
    }();
    return table[b];
}

// The first place of needle in hay. glibc's memmem takes about a byte a cycle for needles this
// short; memchr for the needle's least common byte and a compare around it is several times
// faster on folded text (1 M records, two cores: "me" 21 ms with memmem, 8 ms so).
const char *Find(const char *hay, size_t n, const std::string &needle) {
    const size_t m = needle.size();
    if (m == 1)
        return static_cast<const char *>(std::memchr(hay, needle[0], n));
    if (m >= 16 || m == 0)
        return static_cast<const char *>(memmem(hay, n, needle.data(), m));
    if (n < m)
        return nullptr;
    size_t j = 0;
    for (size_t i = 1; i < m; ++i)
        if (Commonness(static_cast<unsigned char>(needle[i])) <
            Commonness(static_cast<unsigned char>(needle[j])))
            j = i;
    const char *end = hay + n - (m - 1 - j); // the rarest byte's last place
    for (const char *q = hay + j; q < end;) {
        q = static_cast<const char *>(std::memchr(q, needle[j], size_t(end - q)));
        if (!q)
            return nullptr;
        if (std::memcmp(q - j, needle.data(), m) == 0)
            return q - j;
        ++q;
    }
    return nullptr;
}

bool WordByte(unsigned char b) {
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// The best place of word in a record's text: 6 at a field's beginning, 4 at a word's, 2 inside
// a word, one more where the match is a whole word ("meier" puts Meier before Meierhof), 0
// nowhere.
uint32_t Place(std::string_view text, const std::string &word) {
    uint32_t best = 0;
    const char *base = text.data();
    size_t at = 0;
    while (best < 7 && at + word.size() <= text.size()) {
        const char *p = Find(base + at, text.size() - at, word);
        if (!p)
            break;
        size_t pos = size_t(p - base), end = pos + word.size();
        uint32_t place = pos == 0 || base[pos - 1] == kFieldEnd                 ? 6
                         : !WordByte(static_cast<unsigned char>(base[pos - 1])) ? 4
                                                                                : 2;
        if (end == text.size() || !WordByte(static_cast<unsigned char>(base[end])))
            ++place;
        best = std::max(best, place);
        at = pos + 1;
    }
    return best;
}

struct Query {
    std::vector<Word> words;
    size_t lead = 0;     // the word scanned for: the longest accented one, else the longest
    bool marked = false; // a word is accented: the records' accented fields are compared

    explicit Query(std::string_view text) : words(Words(text)) {
        for (size_t i = 0; i < words.size(); ++i) {
            const Word &w = words[i], &l = words[lead];
            if (w.marked != l.marked ? w.marked : w.text.size() > l.text.size())
                lead = i;
            marked = marked || w.marked;
        }
    }
};

// The rank of chunk record i when every word matches it, else 0.
uint32_t Rank(const Chunk &c, uint32_t i, const Query &q) {
    std::string_view plain = c.Plain(i), marked;
    bool hasMarked = q.marked && c.Marked(i, &marked);
    uint32_t rank = 0;
    for (const Word &w : q.words) {
        if (w.marked && !hasMarked)
            return 0;
        uint32_t p = Place(w.marked ? marked : plain, w.text);
        if (!p)
            return 0;
        rank += p;
    }
    return rank;
}

// The record whose text holds offset off: the last start at or before it, from lo on (*lo <= off).
// Matches come in order, mostly a few records on: a gallop from lo, not a search of the chunk
// (a binary search per match took a fifth of `m`).
std::vector<uint32_t>::const_iterator Holder(std::vector<uint32_t>::const_iterator lo,
                                             std::vector<uint32_t>::const_iterator end,
                                             uint32_t off) {
    for (size_t step = 1;; step *= 2) {
        if (size_t(end - lo) <= step)
            return std::upper_bound(lo, end, off) - 1;
        auto probe = lo + ptrdiff_t(step);
        if (*probe > off)
            return std::upper_bound(lo, probe, off) - 1;
        lo = probe;
    }
}

// The hits of chunk c (its first record `first`), in record order.
void ScanChunk(const Chunk &c, uint32_t first, const Query &q, std::vector<QuickHit> &out) {
    const Word &lead = q.words[q.lead];
    const std::string &hay = lead.marked ? c.marked : c.plain;
    const std::vector<uint32_t> &starts = lead.marked ? c.markedStarts : c.starts;
    size_t at = 0;
    auto from = starts.cbegin();
    while (at < hay.size()) {
        const char *p = Find(hay.data() + at, hay.size() - at, lead.text);
        if (!p)
            break;
        uint32_t off = uint32_t(p - hay.data());
        from = Holder(from, starts.cend(), off);
        size_t k = size_t(from - starts.begin());
        uint32_t i = lead.marked ? c.markedRecords[k] : uint32_t(k);
        if (uint32_t rank = Rank(c, i, q))
            out.push_back({first + i, rank});
        at = starts[k + 1];
        ++from;
    }
}

// Values of one record as read, for the fold.
void AppendRecord(Chunk &c, uint32_t i, const char *const *values, uint16_t fields,
                  std::string &plain, std::string &folded, std::string &marked) {
    bool differs = false;
    marked.clear();
    for (uint16_t f = 0; f < fields; ++f) {
        const char *v = values[f];
        size_t n = std::strlen(v);
        c.textBytes += n;
        FoldPlainInto(std::string_view(v, n), plain);
        c.plain += plain;
        c.plain += kFieldEnd;
        bool wide = false;
        for (size_t b = 0; b < n && !wide; ++b)
            wide = static_cast<unsigned char>(v[b]) >= 0x80;
        if (wide) {
            FoldInto(std::string_view(v, n), folded);
            if (folded != plain) {
                differs = true;
                marked += folded;
                marked += kFieldEnd;
            }
        }
    }
    c.starts.push_back(uint32_t(c.plain.size()));
    if (differs) {
        c.markedRecords.push_back(i);
        c.marked += marked;
        c.markedStarts.push_back(uint32_t(c.marked.size()));
    }
}

// Reads and folds chunk k, in ranges or (ranges false) one value at a time with the drivers'
// turn; null when cancelled or when the ranges are not served after all.
std::unique_ptr<Chunk> BuildChunk(Cache &cache, uint32_t k, bool ranges,
                                  const std::atomic<bool> &cancel) {
    auto c = std::make_unique<Chunk>();
    uint32_t first = k * kChunkRecords;
    uint32_t n = std::min(kChunkRecords, cache.records - first);
    const uint16_t fields = cache.fields;
    std::vector<char> slots(size_t(fields) * kReadRecords * kStride);
    std::vector<unsigned char> stored(size_t(fields) * kReadRecords);
    std::vector<const char *> values(fields);
    std::string plain, folded, marked;
    std::unique_ptr<RangeReader> reader;
    if (ranges) {
        if (!cache.ranges)
            return nullptr;
        reader = std::make_unique<RangeReader>(cache.info);
    }
    c->starts.push_back(0);
    c->markedStarts.push_back(0);
    for (uint32_t at = 0; at < n; at += kReadRecords) {
        if (cancel.load(std::memory_order_relaxed))
            return nullptr;
        uint32_t m = std::min(kReadRecords, n - at);
        auto slot = [&](uint16_t f, uint32_t r) {
            return slots.data() + (size_t(f) * kReadRecords + r) * kStride;
        };
        auto answer = [&](uint16_t f, uint32_t r) -> unsigned char & {
            return stored[size_t(f) * kReadRecords + r];
        };
        if (reader) {
            for (uint16_t f = 0; f < fields; ++f)
                if (!reader->Read(f, first + at, m, slot(f, 0), kStride, QUICK_VALUE_COUNT,
                                  &answer(f, 0))) {
                    // A range not served is read one value at a time, one caller at a time:
                    // the searches after this one read so, on one thread.
                    cache.ranges = false;
                    return nullptr;
                }
        } else {
            // Record by record: a driver keeps what it read last (a block, a row of cells).
            DriverTurn turn;
            for (uint32_t r = 0; r < m; ++r) {
                if (cancel.load(std::memory_order_relaxed))
                    return nullptr;    // a record may take a driver long (a server's)
                DriverTurn::GiveWay(); // to the program's reads of the hits it shows
                for (uint16_t f = 0; f < fields; ++f) {
                    char *v = slot(f, r);
                    v[0] = 0;
                    answer(f, r) = uint8_t(ReadFieldText(cache.db, f, int32_t(first + at + r), v,
                                                         kStride, QUICK_VALUE_COUNT) != 0);
                    // A value that could not be read holds words unknown: nothing is kept of
                    // the chunk, and the caller reports the failure (ReadFailed).
                    if (!answer(f, r) && ReadFailed(cache.db))
                        return nullptr;
                }
            }
        }
        for (uint32_t r = 0; r < m; ++r) {
            for (uint16_t f = 0; f < fields; ++f) {
                char *v = slot(f, r);
                v[kStride - 1] = 0;
                if (!answer(f, r))
                    v[0] = 0; // a value the driver does not give holds no word
                values[f] = v;
            }
            AppendRecord(*c, at + r, values.data(), fields, plain, folded, marked);
        }
    }
    c->plain.shrink_to_fit();
    c->marked.shrink_to_fit();
    c->starts.shrink_to_fit();
    c->markedRecords.shrink_to_fit();
    c->markedStarts.shrink_to_fit();
    return c;
}

// The cores this process may run on.
unsigned Cores() {
    cpu_set_t set;
    unsigned n = RangeThreads();
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = std::min(n, unsigned(std::max(1, CPU_COUNT(&set))));
    return n;
}

// A chunk's hits best first, then by record number, and where each rank's run begins.
struct Ranked {
    std::vector<QuickHit> hits;
    std::vector<std::pair<uint32_t, uint32_t>> runs; // rank and first hit, ranks descending

    Ranked() = default;
    // From hits in record order. Ranks are small numbers (7 per word at most): counted into
    // place.
    explicit Ranked(std::vector<QuickHit> found) {
        uint32_t top = 0;
        for (const QuickHit &h : found)
            top = std::max(top, h.Rank);
        std::vector<uint32_t> at(top + 2, 0);
        for (const QuickHit &h : found)
            ++at[top - h.Rank + 1];
        for (size_t r = 1; r < at.size(); ++r)
            at[r] += at[r - 1];
        for (uint32_t r = 0; r <= top; ++r)
            if (at[r + 1] > at[r])
                runs.push_back({top - r, at[r]});
        hits.resize(found.size());
        for (const QuickHit &h : found)
            hits[at[top - h.Rank]++] = h;
    }

    // Up to `most` hits of rank `rank` onto out.
    void Append(uint32_t rank, size_t most, std::vector<QuickHit> *out) const {
        auto run =
            std::find_if(runs.begin(), runs.end(),
                         [&](const std::pair<uint32_t, uint32_t> &r) { return r.first == rank; });
        if (run == runs.end())
            return;
        size_t end = run + 1 == runs.end() ? hits.size() : run[1].second;
        size_t n = std::min(most, end - run->second);
        out->insert(out->end(), hits.begin() + run->second, hits.begin() + run->second + n);
    }
};

struct Job {
    std::shared_ptr<Cache> cache;
    Query query;
    std::string text;
    QuickNotify notify = nullptr;
    void *ctx = nullptr;
    bool ranges = true; // the chunks not cached are read in ranges, else on one thread
    std::atomic<bool> cancel{false};
    std::atomic<uint32_t> next{0};
    std::atomic<unsigned> running{0};
    std::atomic<bool> told{false}; // a notification not yet answered by QuickSearchHits
    std::mutex mutex;
    std::vector<Ranked> results; // per chunk, once done
    std::vector<uint8_t> done;
    bool over = false;
    std::vector<std::thread> threads;

    Job(std::shared_ptr<Cache> c, std::string_view t) : cache(std::move(c)), query(t), text(t) {
        size_t chunks = cache ? cache->chunks.size() : 0;
        results.resize(chunks);
        done.assign(chunks, 0);
    }

    ~Job() { Join(); }

    void Tell(bool always) {
        if (notify && (always || !told.exchange(true)))
            notify(ctx);
    }

    // Searches chunk k, building it first when the cache lacks it (kept when there is room).
    bool Search(uint32_t k) {
        std::unique_ptr<Chunk> &slot = cache->chunks[k];
        std::unique_ptr<Chunk> fresh;
        const Chunk *c = slot.get();
        if (!c) {
            fresh = BuildChunk(*cache, k, ranges, cancel);
            if (!fresh)
                return false;
            c = fresh.get();
        }
        std::vector<QuickHit> hits;
        ScanChunk(*c, k * kChunkRecords, query, hits);
        Ranked ranked(std::move(hits));
        if (fresh) {
            size_t bytes = fresh->Bytes();
            if (g_cacheBytes.fetch_add(bytes) + bytes <= g_budget.load()) {
                cache->bytes += bytes;
                cache->text += fresh->textBytes;
                cache->cached +=
                    uint32_t(std::min(kChunkRecords, cache->records - k * kChunkRecords));
                slot = std::move(fresh);
            } else {
                g_cacheBytes -= bytes;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        results[k] = std::move(ranked);
        done[k] = 1;
        return true;
    }

    void Work() {
        for (;;) {
            if (cancel.load(std::memory_order_relaxed))
                break;
            uint32_t k = next.fetch_add(1);
            if (k >= results.size() || !Search(k))
                break;
            Tell(false);
        }
        if (running.fetch_sub(1) == 1) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                over = true;
            }
            Tell(true);
        }
    }

    // Cancelled before every chunk was searched (mutex held).
    bool StoppedLocked() const {
        return cancel && std::find(done.begin(), done.end(), 0) != done.end();
    }
    bool Stopped() {
        std::lock_guard<std::mutex> lock(mutex);
        return StoppedLocked();
    }

    void Join() {
        cancel = true;
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }

    // The `most` best hits of the chunks done, best first, then by record number, and how many
    // they found. Each chunk holds its hits by rank: the list is put together from runs, without
    // a look at the hits it leaves out (`m` finds 6.3 M of 10 M records; merging them all took
    // the window about 45 ms a key).
    bool Hits(std::vector<QuickHit> *out, size_t most, size_t *total) {
        told = false;
        std::lock_guard<std::mutex> lock(mutex);
        out->clear();
        uint32_t top = 0;
        size_t found = 0;
        for (size_t k = 0; k < results.size(); ++k)
            if (done[k] && !results[k].hits.empty()) {
                top = std::max(top, results[k].hits.front().Rank);
                found += results[k].hits.size();
            }
        if (total)
            *total = found;
        out->reserve(std::min(most, found));
        for (uint32_t rank = top; rank > 0 && out->size() < most; --rank)
            for (size_t k = 0; k < results.size() && out->size() < most; ++k)
                if (done[k])
                    results[k].Append(rank, most - out->size(), out);
        return over && !StoppedLocked();
    }
};

std::mutex g_mutex; // the caches and the job, taken on the caller's thread
std::map<DBHANDLE, std::shared_ptr<Cache>> g_caches;
std::unique_ptr<Job> g_job;
DBHANDLE g_jobDb = 0;

std::shared_ptr<Cache> CacheFor(DBHANDLE db) {
    auto it = g_caches.find(db);
    if (it != g_caches.end())
        return it->second;
    const DBINFO *info = GetDbInfo(db);
    if (!info)
        return nullptr;
    auto c = std::make_shared<Cache>();
    c->db = db;
    c->info = info;
    c->records = info->RecordCount > 0 ? uint32_t(info->RecordCount) : 0;
    c->fields = info->FieldCount;
    bool ranges = c->fields > 0;
    for (uint16_t f = 0; f < c->fields && ranges; ++f)
        ranges = ReadsRanges(info, f);
    c->ranges = ranges;
    c->chunks.resize((size_t(c->records) + kChunkRecords - 1) / kChunkRecords);
    g_caches[db] = c;
    return c;
}

void StopJob() {
    if (g_job)
        g_job->Join();
}

void DropCache(Cache &c) {
    for (auto &chunk : c.chunks)
        if (chunk) {
            g_cacheBytes -= chunk->Bytes();
            chunk.reset();
        }
}

void StartJob(DBHANDLE db, std::string_view text, QuickNotify notify, void *ctx) {
    StopJob();
    g_budget = ReadCacheBudget();
    std::shared_ptr<Cache> cache = CacheFor(db);
    auto job = std::make_unique<Job>(cache, text);
    job->notify = notify;
    job->ctx = ctx;
    g_jobDb = db;
    if (!cache || job->query.words.empty() || job->results.empty()) {
        job->results.clear();
        job->done.clear();
        job->over = true;
        g_job = std::move(job);
        if (notify)
            notify(ctx);
        return;
    }
    bool cached = std::all_of(cache->chunks.begin(), cache->chunks.end(),
                              [](const std::unique_ptr<Chunk> &c) { return c != nullptr; });
    // A driver without the range service serves one caller at a time: one thread reads its
    // records, taking turns with the program's reads; once they are all in the cache, every
    // core scans it without the driver.
    job->ranges = cache->ranges;
    unsigned threads =
        job->ranges || cached ? unsigned(std::min<size_t>(Cores(), job->results.size())) : 1;
    job->running = threads;
    Job *j = job.get();
    g_job = std::move(job);
    for (unsigned t = 0; t < threads; ++t)
        j->threads.emplace_back([j] { j->Work(); });
}

} // namespace

void QuickSearchStart(DBHANDLE db, std::string_view text, QuickNotify notify, void *ctx) {
    std::lock_guard<std::mutex> lock(g_mutex);
    StartJob(db, text, notify, ctx);
}

bool QuickSearchHits(std::vector<QuickHit> *hits, size_t most, size_t *total) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_job) {
        hits->clear();
        if (total)
            *total = 0;
        return true;
    }
    return g_job->Hits(hits, most, total);
}

bool QuickSearchIsFor(DBHANDLE db, std::string_view text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_job && g_jobDb == db && g_job->text == text;
}

void QuickSearchWait() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_job)
        return;
    if (g_job->Stopped()) {
        std::string text = g_job->text;
        StartJob(g_jobDb, text, g_job->notify, g_job->ctx);
    }
    for (std::thread &t : g_job->threads)
        t.join();
    g_job->threads.clear();
}

void QuickSearchStop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    StopJob();
}

std::vector<QuickHit> QuickSearchAll(DBHANDLE db, std::string_view text) {
    QuickSearchStart(db, text);
    QuickSearchWait();
    std::vector<QuickHit> hits;
    QuickSearchHits(&hits);
    return hits;
}

QuickCacheUsage QuickCacheUse(DBHANDLE db) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_caches.find(db);
    if (it == g_caches.end())
        return {0, 0, 0};
    return {it->second->text.load(), it->second->bytes.load(), it->second->cached.load()};
}

void QuickForget(DBHANDLE db) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_job && g_jobDb == db) {
        StopJob();
        g_job.reset();
    }
    auto it = g_caches.find(db);
    if (it == g_caches.end())
        return;
    DropCache(*it->second);
    g_caches.erase(it);
}

std::vector<std::pair<size_t, size_t>> QuickMatchSpans(std::string_view value,
                                                       std::string_view text) {
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<Word> words = Words(text);
    std::string v(value), piece;
    for (bool markedForm : {false, true}) {
        // The value folded one character (with its marks) at a time, each folded byte
        // remembering the character it came from.
        std::string folded;
        std::vector<std::pair<size_t, size_t>> from;
        for (size_t i = 0; i < v.size();) {
            size_t n = std::max<size_t>(1, FirstCharacterLength(v.c_str() + i));
            std::string_view ch(v.data() + i, n);
            piece = markedForm ? FoldText(ch) : FoldPlain(ch);
            folded += piece;
            from.insert(from.end(), piece.size(), {i, i + n});
            i += n;
        }
        for (const Word &w : words) {
            if (w.marked != markedForm)
                continue;
            for (size_t at = folded.find(w.text); at != std::string::npos;
                 at = folded.find(w.text, at + 1))
                spans.push_back({from[at].first, from[at + w.text.size() - 1].second});
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto &s : spans)
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    return merged;
}
