// search.cpp - SearchRecords and the host-wide hit list.
#include "search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datapop/kernel.h"
#include "text.h"

namespace {

HITLIST g_Hits = {nullptr, 0, 0, -1};
std::vector<uint32_t> g_HitStorage; // what g_Hits.Records points into

// The list's block grows to capacity record numbers (the new ones 0); false without memory.
bool GrowHitList(uint32_t capacity) {
    try {
        g_HitStorage.resize(capacity);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g_Hits.Records = g_HitStorage.data();
    g_Hits.Capacity = capacity;
    return true;
}
bool g_Cancel = false;

// What a value is compared with: the search text case-folded and NFC-normalised, and whether
// it is ASCII (then most values are compared byte by byte without folding them first).
struct Pattern {
    std::string folded;
    bool ascii;
};

Pattern MakePattern(const char *text) {
    Pattern p{FoldText(text), true};
    for (char c : p.folded)
        if (static_cast<unsigned char>(c) >= 0x80)
            p.ascii = false;
    return p;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// 1: the ASCII bytes of value from `at` on equal the pattern (letters without regard to case)
// and no byte beyond ASCII follows, which could combine with the last one; 0: they differ
// before any byte beyond ASCII; -1: a byte beyond ASCII decides, fold the value.
int AsciiMatchAt(const char *value, const Pattern &p) {
    size_t n = p.folded.size();
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(value[i]);
        if (b >= 0x80)
            return -1;
        if (LowerAscii(char(b)) != p.folded[i])
            return 0;
    }
    return static_cast<unsigned char>(value[n]) >= 0x80 ? -1 : 1;
}

// The value begins with the pattern once both are folded.
inline bool PrefixMatches(const char *value, const Pattern &p) {
    // Most values differ in their first letter: decided here without a call.
    auto b = static_cast<unsigned char>(value[0]);
    if (p.ascii && b < 0x80 && !p.folded.empty() && LowerAscii(char(b)) != p.folded[0])
        return false;
    if (p.ascii) {
        int m = AsciiMatchAt(value, p);
        if (m >= 0)
            return m == 1;
    }
    thread_local std::string folded;
    FoldInto(value, folded);
    return folded.compare(0, p.folded.size(), p.folded) == 0;
}

// The pattern occurs in the value once both are folded.
bool ContainsFolded(const char *value, const Pattern &p) {
    if (p.ascii) {
        const char first = p.folded[0];
        bool wide = false;
        for (const char *v = value; *v != '\0'; ++v) {
            if (static_cast<unsigned char>(*v) >= 0x80) {
                wide = true;
                break;
            }
            if (LowerAscii(*v) == first) {
                int m = AsciiMatchAt(v, p);
                if (m == 1)
                    return true;
                if (m < 0) {
                    wide = true;
                    break;
                }
            }
        }
        if (!wide)
            return false;
    }
    thread_local std::string folded;
    FoldInto(value, folded);
    return folded.find(p.folded) != std::string::npos;
}

// The first character of a text with the marks that follow it, folded.
std::string FirstFolded(const char *text) {
    return FoldText(std::string_view(text, FirstCharacterLength(text)));
}

// Whether the first letter of a text is a Latin one (with its accents dropped a to z), which
// the phonetic code knows how to code the rest after.
bool LatinFirst(const char *text) {
    std::string first = FoldPlain(std::string_view(text, FirstCharacterLength(text)));
    return first.size() == 1 && first[0] >= 'a' && first[0] <= 'z';
}

// The value's first character equals the pattern's, both folded.
bool FirstMatches(const char *value, const std::string &first) {
    auto b0 = static_cast<unsigned char>(value[0]), b1 = static_cast<unsigned char>(value[1]);
    if (b0 < 0x80 && (b0 == 0 || b1 < 0x80))
        return first.size() == (b0 ? 1u : 0u) && (b0 == 0 || LowerAscii(char(b0)) == first[0]);
    return FirstFolded(value) == first;
}

// The comparison a search text asks for, the same on every thread.
struct Matcher {
    char mode;
    Pattern folded;
    uint16_t patternCode;
    std::string patternFirst;
    bool turkish; // capitals after the Turkish rule (TurkishCapitals)

    // "#" before a letter the phonetic code does not know (Greek, Cyrillic...) compares as a
    // prefix: its code would be that of no letters, and every value of the same first letter
    // would match.
    Matcher(const char *text, bool turkishCapitals)
        : mode(text[0] == '#' && text[1] != '\0' && !LatinFirst(text + 1) ? '^' : text[0]),
          folded(MakePattern(text[0] == '#' || text[0] == '*' ? text + 1 : text)),
          patternCode(mode == '#' ? SoundCode(text + 1) : 0),
          patternFirst(mode == '#' ? FirstFolded(text + 1) : std::string()),
          turkish(turkishCapitals) {}

    // Whether value (in a buffer of `size` bytes) matches; a matching value becomes what the
    // list shows (capitals, except for "#" searches).
    bool Match(char *value, size_t size) const {
        bool match;
        if (mode == '^') {
            match = PrefixMatches(value, folded);
        } else if (mode == '#') {
            match = !patternFirst.empty() && FirstMatches(value, patternFirst) &&
                    SoundCode(value) == patternCode;
        } else if (mode == '*') {
            match = !folded.folded.empty() && ContainsFolded(value, folded);
            if (match)
                UpperInPlace(value, size, turkish);
        } else {
            // Most values differ in their first letters: fold while comparing, and upper-case
            // the value for the list only when it matches.
            match = PrefixMatches(value, folded);
            if (match)
                UpperInPlace(value, size, turkish);
        }
        return match;
    }
};

// Every character beyond ASCII whose fold (utf8proc: case folding, composition) holds ASCII; a
// test over every code point keeps the list whole.
const char32_t kFoldsIntoAscii[] = {0x00DF, 0x0130, 0x0149, 0x017F, 0x037E, 0x1E9A, 0x1E9E, 0x1FEF,
                                    0x212A, 0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04, 0xFB05, 0xFB06};

std::string Utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// The longest run of ASCII bytes in a folded text, empty where none has two: a value whose
// fold holds the text holds the run's letters (each ASCII byte of a fold comes from the same
// letter in either case or from a character that folds into ASCII), where its accented letters
// may be written in either case, composed or not.
std::string LongestAsciiRun(const std::string &folded) {
    size_t best = 0, bestLength = 0;
    for (size_t at = 0; at < folded.size();) {
        size_t end = at;
        while (end < folded.size() && static_cast<unsigned char>(folded[end]) < 0x80)
            ++end;
        if (end - at > bestLength)
            best = at, bestLength = end - at;
        at = end + 1;
    }
    return bestLength >= 2 ? folded.substr(best, bestLength) : std::string();
}

// What the drivers look for in a block's bytes before any field is read (SVC_SCANRANGE): the
// folded search text (its longest ASCII run where it goes beyond ASCII), letters in either
// case, and each character of the file's encoding that folds to some of its letters without
// being them (ß to ss, K to k, İ to i and a dot): a value that holds the text holds one of
// these as the file has it. Empty where the bytes cannot tell: a "#" search, a text without
// two ASCII bytes in a row, an encoding whose characters take more than a byte other than UTF-8
// (a character of UTF-16 or of a double-byte code page may hold the bytes of an ASCII letter).
struct ScanNeedles {
    std::vector<std::string> bytes;
    std::vector<SVCNEEDLE> list;
};
bool g_prefilter = true;

ScanNeedles MakeNeedles(const Matcher &m, const DBENCODING &enc) {
    ScanNeedles n;
    const std::string text = m.folded.ascii ? m.folded.folded : LongestAsciiRun(m.folded.folded);
    if (!g_prefilter || (m.mode == '#' || m.mode == '^') || text.empty() || enc.Unit != 1)
        return n;
    bool utf8 = !enc.Single && std::strcmp(enc.Name, "UTF-8") == 0;
    if (!utf8 && !enc.Single)
        return n;
    n.bytes.push_back(text);
    // A character whose fold can stand for part of the text, the rest of the text from its
    // neighbours: a needle of its own. İ folds to i and a dot, so it is one for "*mei" but not
    // for "*meier" (no e follows the i).
    auto joins = [&](const std::string &character) {
        std::string f = FoldText(character);
        long tn = long(text.size()), fn = long(f.size());
        for (long at = 1 - fn; at < tn; ++at) { // where f begins, from the text's start
            bool fits = true;
            for (long i = std::max(0L, at); fits && i < std::min(tn, at + fn); ++i)
                fits = text[size_t(i)] == f[size_t(i - at)];
            if (fits)
                return true;
        }
        return false;
    };
    if (utf8) {
        for (char32_t cp : kFoldsIntoAscii)
            if (std::string u = Utf8Of(cp); joins(u))
                n.bytes.push_back(u);
    } else {
        for (unsigned b = 0; b < 256; ++b) {
            const uint8_t *u = enc.Single[b];
            if (b < 0x80 && u[0] == 1 && u[1] == b)
                continue; // ASCII as ASCII: the text's own needle finds it
            if (joins(std::string(reinterpret_cast<const char *>(u + 1), u[0])))
                n.bytes.emplace_back(1, char(b));
        }
    }
    for (size_t i = 0; i < n.bytes.size(); ++i)
        n.list.push_back({reinterpret_cast<const unsigned char *>(n.bytes[i].data()),
                          uint32_t(n.bytes[i].size()), i == 0 ? 1u : 0u});
    return n;
}

// A value read with SEARCH_VALUE_COUNT that may have been cut: it filled the Count, less the
// bytes of a character cut in two that the conversion dropped.
bool MayGoOn(const char *value) {
    return std::strlen(value) + 3 >= SEARCH_VALUE_COUNT;
}

// Appends a record number; the block grows by HITLIST_GROWTH as soon as it is full.
bool AppendHit(uint32_t record) {
    g_Hits.Records[g_Hits.Count++] = record;
    if (g_Hits.Count < g_Hits.Capacity)
        return true;
    uint32_t capacity = g_Hits.Capacity + HITLIST_GROWTH;
    return capacity > g_Hits.Capacity && GrowHitList(capacity);
}

// Records a worker reads and compares at a time, and blocks read ahead of the search's loop
// per worker.
constexpr uint32_t kDefaultBlockRecords = 8192;
constexpr uint32_t kBlocksAhead = 4;
uint32_t g_blockRecords = kDefaultBlockRecords;

enum : uint8_t { kNotRead = 0, kRead = 1, kMatched = 2 };

// One block of records as a worker left it: what became of each record and the values of the
// matches as compared, each with its zero byte, in record order.
struct Block {
    std::vector<uint8_t> state;
    std::string values;
    bool done = false;
};

// The records read with SVC_READRANGE on several threads, block by block, and handed to the
// search's loop in record order; the loop does everything else as for records read one by one.
class ParallelReader {
  public:
    ParallelReader(const DBINFO *info, uint16_t field, const Matcher &m, uint32_t records,
                   unsigned threads)
        : info_(info), field_(field), matcher_(m), needles_(MakeNeedles(m, info->Encoding)),
          records_(records), blocks_((records + g_blockRecords - 1) / g_blockRecords),
          ahead_(threads * kBlocksAhead) {
        for (unsigned t = 0; t < threads; ++t)
            workers_.emplace_back([this] { Work(); });
    }
    ~ParallelReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
    }
    // Block k once it is done (k in order, from 0); the one before it is released.
    const Block &Take(uint32_t k) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (k > 0)
            blocks_[k - 1].reset();
        consumed_ = k;
        wake_.notify_all();
        done_.wait(lock, [&] { return blocks_[k] && blocks_[k]->done; });
        return *blocks_[k];
    }
    uint32_t Blocks() const { return uint32_t(blocks_.size()); }

  private:
    void Work() {
        RangeReader reader(info_);
        // A block is read a part at a time into slots that stay in the processor's cache: slots
        // for all of a block's 8,192 records, 1.3 MB a thread, were faulted in page by page,
        // and 15 threads searching 1,000,000 records took longer than 4.
        std::unique_ptr<char[]> slots(new char[size_t(kPartRecords) * kStride]);
        unsigned char stored[kPartRecords];
        char whole[SEARCH_WHOLE_SIZE];
        bool scans = !needles_.list.empty();
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] {
                    return stop_ || next_ >= blocks_.size() || next_ < consumed_ + ahead_;
                });
                if (stop_ || next_ >= blocks_.size())
                    break;
                k = next_++;
                blocks_[k] = std::make_unique<Block>();
            }
            uint32_t first = k * g_blockRecords;
            uint32_t n = std::min(g_blockRecords, records_ - first);
            Block b;
            b.state.assign(n, kNotRead);
            for (uint32_t part = 0; part < n; part += kPartRecords) {
                uint32_t from = first + part, m = std::min(kPartRecords, n - part);
                // A driver that does not scan for the needles does not for the next part either.
                bool read = scans && reader.Scan(field_, from, m, slots.get(), kStride,
                                                 SEARCH_VALUE_COUNT, stored, needles_.list.data(),
                                                 uint32_t(needles_.list.size()));
                scans = read;
                // Not served: every record reads as one the driver cannot give.
                if (!read &&
                    !reader.Read(field_, from, m, slots.get(), kStride, SEARCH_VALUE_COUNT, stored))
                    continue;
                for (uint32_t i = 0; i < m; ++i) {
                    uint8_t &state = b.state[part + i];
                    if (stored[i] == RangeReader::kRangePassed) { // its bytes cannot hold the text
                        uint32_t end = uint32_t(RunEnd(stored, i, m, RangeReader::kRangePassed));
                        std::memset(&state, kRead, end - i);
                        i = end - 1;
                        continue;
                    }
                    if (!stored[i])
                        continue;
                    char *value = slots.get() + size_t(i) * kStride;
                    size_t size = kStride;
                    value[kStride - 1] = '\0';
                    unsigned char again = 0;
                    if (MayGoOn(value) &&
                        reader.Read(field_, from + i, 1, whole, sizeof whole, SEARCH_WHOLE_COUNT,
                                    &again) &&
                        again) {
                        whole[sizeof whole - 1] = '\0';
                        value = whole;
                        size = sizeof whole;
                    }
                    state = kRead;
                    if (matcher_.Match(value, size)) {
                        state = kMatched;
                        b.values.append(value, std::strlen(value) + 1);
                    }
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                *blocks_[k] = std::move(b);
                blocks_[k]->done = true;
            }
            done_.notify_all();
        }
    }

    static constexpr uint32_t kStride = SEARCH_VALUE_SIZE;
    static constexpr uint32_t kPartRecords = 1024;
    const DBINFO *info_;
    uint16_t field_;
    const Matcher &matcher_;
    const ScanNeedles needles_;
    uint32_t records_;
    std::vector<std::unique_ptr<Block>> blocks_;
    uint32_t ahead_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint32_t next_ = 0, consumed_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// The blocks of SVC_SCANRANGE for a search on one thread: each record's value as the driver
// stored it, kPassed for one it passed over, null for one to read with SVC_GETFIELD (the
// driver stored no value, or does not scan).
class OneByOne {
  public:
    static inline const char *const kPassed = "";
    OneByOne(const DBINFO *info, uint16_t field, const Matcher &m)
        : field_(field), needles_(info ? MakeNeedles(m, info->Encoding) : ScanNeedles()) {
        if (!needles_.list.empty())
            reader_ = std::make_unique<RangeReader>(info);
    }
    const char *Value(uint32_t r, uint32_t records) {
        if (reader_ && r == first_ + count_) {
            first_ = r;
            count_ = std::min(g_blockRecords, records - r);
            slots_.resize(size_t(count_) * kStride);
            stored_.resize(count_);
            if (!reader_->Scan(field_, first_, count_, slots_.data(), kStride, SEARCH_VALUE_COUNT,
                               stored_.data(), needles_.list.data(),
                               uint32_t(needles_.list.size())))
                reader_.reset();
        }
        if (!reader_ || r < first_ || r - first_ >= count_)
            return nullptr;
        uint8_t stored = stored_[r - first_];
        if (stored == RangeReader::kRangePassed)
            return kPassed;
        char *value = slots_.data() + size_t(r - first_) * kStride;
        value[kStride - 1] = '\0';
        return stored ? value : nullptr;
    }

  private:
    static constexpr uint32_t kStride = SEARCH_VALUE_SIZE;
    uint16_t field_;
    const ScanNeedles needles_;
    std::unique_ptr<RangeReader> reader_;
    std::vector<char> slots_;
    std::vector<unsigned char> stored_;
    uint32_t first_ = 0, count_ = 0;
};

// Threads to search on: the processor's cores, at most THREADS= of [DATAPOP] when it is set;
// 1 when the driver reads no ranges or the records fill fewer than two blocks.
unsigned SearchThreads(const DBINFO *info, uint16_t field, uint32_t records) {
    if (!info || records < 2 * g_blockRecords)
        return 1;
    unsigned n = RangeThreads();
    if (n <= 1 || !ReadsRanges(info, field))
        return 1;
    return n;
}

} // namespace

void SetSearchPrefilter(bool on) {
    g_prefilter = on;
}

std::vector<std::string> SearchNeedles(const char *text, const DBENCODING &enc) {
    return MakeNeedles(Matcher(text, false), enc).bytes; // capitals do not change the needles
}

std::u32string_view FoldsIntoAscii() {
    return std::u32string_view(kFoldsIntoAscii, std::size(kFoldsIntoAscii));
}

void SetSearchBlockRecords(uint32_t records) {
    g_blockRecords = records ? records : kDefaultBlockRecords;
}

HITLIST &SearchHits() {
    return g_Hits;
}

void FreeHitList() {
    std::vector<uint32_t>().swap(g_HitStorage);
    g_Hits = {nullptr, 0, 0, -1};
}

bool SetHitList(const uint32_t *records, uint32_t count, int32_t current) {
    FreeHitList();
    if (!GrowHitList(std::max(count, HITLIST_GROWTH)))
        return false;
    std::copy(records, records + count, g_Hits.Records);
    g_Hits.Count = count;
    g_Hits.Current = current;
    return true;
}

void CancelSearch() {
    g_Cancel = true;
}

uint32_t SearchProgressStep(uint32_t recordCount, uint32_t width) {
    uint64_t step = width != 0 ? uint64_t(recordCount) * 4 / width : 0;
    if (step == 0)
        return 4;
    return step > UINT32_MAX ? UINT32_MAX : uint32_t(step);
}

uint32_t SearchBarX(uint32_t record, uint32_t width, uint32_t recordCount) {
    if (recordCount == 0)
        return 1;
    return uint32_t(uint64_t(record) * width / recordCount + 1);
}

int SearchRecords(DBHANDLE db, char *text, uint16_t field, const SearchReport *report) {
    static const SearchReport kSilent = {};
    const SearchReport &rep = report != nullptr ? *report : kSilent;

    // Compared as typed (a dotless ı is no I), shown in capitals.
    const DBINFO *info = GetDbInfo(db);
    bool turkish = info && TurkishCapitals(info->Encoding);
    const Matcher matcher(text, turkish);
    UpperInPlace(text, SEARCH_TEXT_MAX + 1, turkish);
    FreeHitList();
    if (!GrowHitList(HITLIST_GROWTH))
        return -1;
    g_Hits.Current = 0;
    g_Cancel = false;

    // A count the driver could not tell (-1) leaves nothing to search.
    uint32_t recordCount =
        (info != nullptr && info->RecordCount > 0) ? uint32_t(info->RecordCount) : 0;

    uint32_t width = rep.begin != nullptr ? rep.begin(rep.ctx, text, recordCount) : 0;
    uint32_t step = SearchProgressStep(recordCount, width);
    bool stepping = rep.pump != nullptr || rep.progress != nullptr;

    uint32_t examined = 0;
    int result = 0;
    // What the loop does with one record once it is read: false ends the search.
    auto handle = [&](uint32_t r, const char *value) {
        if (value != nullptr) {
            if (!AppendHit(r)) {
                FreeHitList();
                result = -1;
                return false;
            }
            if (rep.hit != nullptr)
                rep.hit(rep.ctx, r, value, g_Hits.Count);
        }
        ++examined;
        if (stepping && examined % step == 0) {
            if (rep.pump != nullptr)
                rep.pump(rep.ctx);
            if (rep.progress != nullptr)
                rep.progress(rep.ctx, r, recordCount);
        }
        return true;
    };
    auto cancelled = [&] {
        return g_Cancel || (rep.cancelled != nullptr && rep.cancelled(rep.ctx));
    };

    unsigned threads = SearchThreads(info, field, recordCount);
    if (threads > 1) {
        ParallelReader reader(info, field, matcher, recordCount, threads);
        bool going = true;
        for (uint32_t k = 0; going && k < reader.Blocks(); ++k) {
            const Block &b = reader.Take(k);
            const char *hit = b.values.data();
            if (rep.cancelled == nullptr) {
                // Nothing to poll for Cancel but the flag, which only a report can set: the
                // records read without a match go by in runs, counted at once, stopping only
                // at a progress step (a record at a time was a twentieth of a two-core search).
                const uint8_t *state = b.state.data();
                size_t n = b.state.size(), i = 0;
                while (going && i < n) {
                    if (g_Cancel) {
                        going = false;
                        break;
                    }
                    size_t end = RunEnd(state, i, n, kRead);
                    if (stepping && end > i && step - examined % step <= end - i) {
                        i += step - examined % step - 1; // the records before the step's
                        examined += uint32_t(step - examined % step - 1);
                        going = handle(k * g_blockRecords + uint32_t(i++), nullptr);
                        continue;
                    }
                    examined += uint32_t(end - i);
                    i = end;
                    if (i < n && state[i] == kMatched) {
                        going = handle(k * g_blockRecords + uint32_t(i), hit);
                        hit += std::strlen(hit) + 1;
                    }
                    ++i; // a matched record, or one not read (not counted)
                }
                continue;
            }
            for (uint32_t i = 0; i < b.state.size(); ++i) {
                if (cancelled()) {
                    going = false;
                    break;
                }
                if (b.state[i] == kNotRead)
                    continue;
                const char *value = nullptr;
                if (b.state[i] == kMatched) {
                    value = hit;
                    hit += std::strlen(hit) + 1;
                }
                if (!handle(k * g_blockRecords + i, value)) {
                    going = false;
                    break;
                }
            }
        }
    } else {
        char value[SEARCH_VALUE_SIZE], whole[SEARCH_WHOLE_SIZE];
        // A driver that reads no ranges on threads may still pass over records by the needles
        // (a database server that finds them itself): asked a block at a time; a block it
        // does not serve, and every one after it, is read record by record.
        OneByOne ahead(info, field, matcher);
        for (uint32_t r = 0; r < recordCount; ++r) {
            if (cancelled())
                break;
            const char *scanned = ahead.Value(r, recordCount);
            if (scanned == OneByOne::kPassed) {
                if (!handle(r, nullptr))
                    break;
                continue;
            }
            value[0] = '\0';
            if (scanned)
                std::memcpy(value, scanned, SEARCH_VALUE_SIZE);
            else if (ReadFieldText(db, field, int32_t(r), value, sizeof value,
                                   SEARCH_VALUE_COUNT) == 0) {
                if (ReadFailed(db))
                    break; // the caller reports it: the hits are not all there is
                continue;
            }
            value[SEARCH_VALUE_SIZE - 1] = '\0';
            char *v = value;
            size_t size = sizeof value;
            if (MayGoOn(value) && ReadFieldText(db, field, int32_t(r), whole, sizeof whole,
                                                SEARCH_WHOLE_COUNT) != 0) {
                whole[SEARCH_WHOLE_SIZE - 1] = '\0';
                v = whole;
                size = sizeof whole;
            }
            if (!handle(r, matcher.Match(v, size) ? v : nullptr))
                break;
        }
    }
    if (result == 0 && g_Hits.Count != 0)
        result = 1;
    if (rep.end != nullptr)
        rep.end(rep.ctx, result, g_Hits.Count);
    return result;
}
