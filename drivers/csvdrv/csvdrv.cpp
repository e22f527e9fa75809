/*
 * csvdrv.cpp - CSVDRV.DBD ("*.CSV;*.TSV;*.TXT"): delimited text as spreadsheets and scripts write
 * it today.
 *
 * RFC 4180: a field in double quotes may hold separators, line ends and doubled quotes (one
 * quote of the text); text after a closing quote up to the separator belongs to the field, as
 * Python's csv module reads it. The separator is found from the first lines: the one of comma,
 * semicolon, tab and pipe that stands outside quotes equally often, and at least once, on each
 * of them (a .TSV file tries tab first). Line ends are CR LF, LF or CR; a last line without a line
 * end is a record. The first line names the fields and is not a record, unless HEADER=no
 * (SVC_OPTION) says the file has no such line.
 *
 * *.TXT is the last of its masks for the "Unicode text" spreadsheets write (UTF-16, tabs), which
 * the comma driver, the first driver of *.TXT, leaves to this one.
 *
 * Encodings: a UTF-8 byte-order mark is skipped and the file answers SVC_CODEPAGE with 65001. A
 * UTF-16 file (a byte-order mark, or zero bytes in every other place, as Excel's "Unicode text")
 * is converted to UTF-8 once when it is opened, into memory, and read from there; its texts are
 * delivered in UTF-8 and it answers 65001 too: zero-terminated texts cannot carry UTF-16.
 *
 * A record's locator is the offset just past the line end that ends the record before it (after
 * a CR LF, the LF's offset, as the comma driver counts); the count finds every record end in one
 * pass, quotes taken into account 64 bytes at a time, and keeps them for the scan that follows.
 * Locators are 32-bit: a file of 4 GiB or more is refused rather than misread.
 */
#include <iconv.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "drvahead.h"
#include "drvcodepage.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvtext.h"

namespace {

constexpr char DisplayName[] = "CSV (RFC 4180)";
constexpr char FileMask[] = "*.CSV;*.TSV;*.TXT";

constexpr int Quote = '"';
constexpr int CR = '\r';
constexpr int LF = '\n';
constexpr int CtrlZ = 0x1A;
constexpr size_t SampleSize = 64 * 1024; // what the separator and the encoding are found from
constexpr size_t SampleLines = 20;
constexpr size_t ScanBlock = 64 * 1024; // stays in the cache between the read and the scan
constexpr unsigned MaxFields = 0xFFFF;
constexpr int64_t MaxSize = INT64_C(0xFFFFFFFF); // 32-bit locators

struct DriverState {
    int Handle = -1;
    DrvWindow Window = DRV_WINDOW_INIT;
    int Sep = ',';
    const char *Preferred = ",;\t|"; // the separators tried, in this order
    int64_t Names = 0;               // offset of the first line (past a byte-order mark)
    bool NoNames = false;            // HEADER=no: the first line is a record, not the names
    bool NoNamesNext = false;        // HEADER= as set for the next open
    int32_t CodePage = 0;
    uint16_t FieldCount = 0;
    int64_t Counted = -1;       // the last count since SVC_OPEN, -1 none
    std::vector<uint32_t> Ends; // offsets just past each record end, the names line's first
    bool KeptEnds = false;      // Ends holds what the last count found
    // Where the last field walk stopped: the record, the field number and its offset.
    int64_t WalkLocator = -1;
    unsigned WalkField = 0;
    int64_t WalkOffset = 0;
};
DriverState State;

// The library's memory goes with it.
struct Unload {
    ~Unload() { DrvWindowFree(&State.Window); }
} Unloader;

inline int Byte(int64_t At) {
    return DrvAheadByte(&State.Window, At);
}

inline bool LineEnd(int c) {
    return c < 0 || c == CR || c == LF;
}

// The first byte of the record at Locator: past the LF of a CR LF that ended the one before.
int64_t RecordStart(int64_t Locator) {
    if (Locator > 0 && Byte(Locator) == LF && Byte(Locator - 1) == CR)
        return Locator + 1;
    return Locator;
}

// Moves past the field at *p and its separator, copying its text into Out (at most Count
// characters) when Out is given. Answers 1 when a separator followed (another field comes),
// 0 at the record's end, -1 when nothing can be read at *p.
int WalkField(int64_t *p, char *Out, uint16_t Count, uint16_t *Stored) {
    int64_t at = *p;
    uint16_t n = 0;
    int c = Byte(at);
    if (c < 0)
        return -1;
    bool quoted = false;
    if (c == Quote) {
        quoted = true;
        c = Byte(++at);
    }
    for (;; c = Byte(++at)) {
        if (c < 0)
            break;
        if (quoted) {
            if (c == Quote) {
                if (Byte(at + 1) != Quote) {
                    quoted = false; // the closing quote
                    continue;
                }
                ++at; // a doubled quote: one quote of the text
            }
        } else if (c == State.Sep || c == CR || c == LF) {
            break;
        }
        if (Out && n < Count)
            Out[n++] = (char)c;
    }
    if (Stored)
        *Stored = n;
    *p = c == State.Sep ? at + 1 : at;
    return c == State.Sep;
}

// Field FieldNumber of the record whose first byte is at Start (the names line or a record)
// into Buffer; 0 when the record has no such field. Reading fields in order walks the line once.
int FieldAt(int64_t Locator, int64_t Start, uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    unsigned n = 0;
    int64_t p = Start;
    if (State.WalkLocator == Locator && State.WalkField <= FieldNumber) {
        n = State.WalkField;
        p = State.WalkOffset;
    }
    for (; n < FieldNumber; n++)
        if (WalkField(&p, nullptr, 0, nullptr) != 1)
            return 0;
    State.WalkLocator = Locator;
    State.WalkField = n;
    State.WalkOffset = p;
    uint16_t stored = 0;
    if (WalkField(&p, Buffer, Count, &stored) < 0 && n == 0)
        return 0; // nothing to read at the record (a separator before the file's end is a field)
    Buffer[stored] = '\0';
    return 1;
}

int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (State.NoNames)
        return 0; // the host names the fields
    return FieldAt(State.Names, State.Names, FieldNumber, Buffer, Count);
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    int64_t locator = (int64_t)(uint32_t)Index;
    if (locator < State.Names || (locator == State.Names && !State.NoNames))
        return 0; // the names line is no record
    return FieldAt(locator, RecordStart(locator), FieldNumber, Buffer, Count);
}

// A UTF-16 file as UTF-8, in memory that reads as a file; -1 when it cannot be converted.
int Utf16ToUtf8(int Fd, bool Big, int64_t Skip) {
    int64_t size = DrvFileSize(Fd);
    if (size < Skip || size > MaxSize / 2)
        return -1;
    std::vector<char> in((size_t)(size - Skip));
    if (!in.empty() && DrvReadAt(Fd, in.data(), in.size(), Skip) != (long)in.size())
        return -1;
    iconv_t cd = iconv_open("UTF-8", Big ? "UTF-16BE" : "UTF-16LE");
    if (cd == (iconv_t)-1)
        return -1;
    std::vector<char> out(in.size() * 3 / 2 + 16);
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    while (il > 1) {
        if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1)
            break;
        if (errno == E2BIG) {
            size_t used = (size_t)(op - out.data());
            out.resize(out.size() * 2);
            op = out.data() + used;
            ol = out.size() - used;
        } else { // a unit that is no character: one replacement mark, and on
            if (il < 2)
                break; // an odd byte at the end
            ip += 2, il -= 2;
            if (ol < 3) {
                size_t used = (size_t)(op - out.data());
                out.resize(out.size() * 2);
                op = out.data() + used;
                ol = out.size() - used;
            }
            memcpy(op, "\xEF\xBF\xBD", 3);
            op += 3, ol -= 3;
        }
    }
    iconv_close(cd);
    int fd = memfd_create("csv-utf8", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t len = (size_t)(op - out.data());
    if (write(fd, out.data(), len) != (ssize_t)len) {
        close(fd);
        return -1;
    }
    return fd;
}

// The separator the first lines of the sample agree on.
int FindSeparator(const unsigned char *b, size_t n) {
    const char *Preferred = State.Preferred;
    unsigned counts[SampleLines][4] = {};
    size_t lines = 0;
    bool quoted = false;
    for (size_t i = 0; i < n && lines < SampleLines; i++) {
        int c = b[i];
        if (c == Quote)
            quoted = !quoted;
        else if (!quoted && (c == CR || c == LF)) {
            if (c == CR && i + 1 < n && b[i + 1] == LF)
                i++;
            lines++;
        } else if (!quoted)
            for (int k = 0; k < 4; k++)
                if (c == Preferred[k])
                    counts[lines][k]++;
    }
    bool partial = lines < SampleLines && n == SampleSize; // the last line may be cut
    size_t whole = lines ? lines : 1;
    if (!partial && lines < SampleLines)
        whole = lines + 1; // the last line runs to the file's end
    if (whole > SampleLines)
        whole = SampleLines;
    int best = -1;
    unsigned bestCount = 0;
    for (int k = 0; k < 4; k++) { // equally often on every line, in the order preferred
        unsigned first = counts[0][k];
        bool same = first > 0;
        for (size_t l = 1; l < whole && same; l++)
            same = counts[l][k] == first || (l + 1 == whole && counts[l][k] == 0);
        if (same && first > bestCount) {
            best = k;
            bestCount = first;
        }
    }
    if (best < 0) // no agreement: the one the first line has most of
        for (int k = 0; k < 4; k++)
            if (counts[0][k] > bestCount) {
                best = k;
                bestCount = counts[0][k];
            }
    return Preferred[best < 0 ? 0 : best];
}

void Close() {
    DrvClose(State.Handle);
    State.Handle = -1;
    DrvWindowFree(&State.Window);
    std::vector<uint32_t>().swap(State.Ends);
    State.KeptEnds = false;
    State.WalkLocator = -1;
}

// HEADER=no: the file's first line is a record and the host names the fields; yes, auto or
// nothing: the first line names them.
int Option(const char *Setting) {
    const char *v = DrvSettingValue(Setting, "HEADER");
    if (!v)
        return 0;
    State.NoNamesNext = strcasecmp(v, "no") == 0;
    return 1;
}

int Open(const char *Path) {
    Close();
    State.NoNames = State.NoNamesNext;
    State.Counted = -1;
    State.FieldCount = 0;
    State.CodePage = 0;
    State.Names = 0;
    size_t len = strlen(Path);
    State.Preferred = len > 4 && strcasecmp(Path + len - 4, ".tsv") == 0 ? "\t,;|" : ",;\t|";
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    if (DrvFileSize(fd) > MaxSize) {
        DrvClose(fd);
        return 0;
    }
    std::vector<unsigned char> sample(SampleSize);
    long n = DrvReadAt(fd, sample.data(), SampleSize, 0);
    n = n < 0 ? 0 : n;
    size_t mark = 0;
    uint16_t cp = DrvByteOrderMark(sample.data(), (size_t)n, &mark);
    bool le = cp == DRV_CP_UTF16LE, be = cp == DRV_CP_UTF16BE;
    if (!cp && n >= 4) { // no mark: zero bytes in every other place of a text
        long odd = 0, even = 0;
        for (long i = 0; i + 1 < n; i += 2) {
            even += sample[(size_t)i] == 0;
            odd += sample[(size_t)i + 1] == 0;
        }
        le = odd * 2 > n / 2 && even == 0;
        be = even * 2 > n / 2 && odd == 0;
    }
    if (le || be) {
        int utf8 = Utf16ToUtf8(fd, be, (int64_t)mark);
        DrvClose(fd);
        if (utf8 < 0)
            return 0;
        fd = utf8;
        State.CodePage = 65001;
        n = DrvReadAt(fd, sample.data(), SampleSize, 0);
        n = n < 0 ? 0 : n;
        cp = DrvByteOrderMark(sample.data(), (size_t)n, &mark);
    }
    if (cp == DRV_CP_UTF8) {
        State.Names = (int64_t)mark;
        State.CodePage = 65001;
    }
    State.Sep = FindSeparator(sample.data() + State.Names, (size_t)(n - State.Names));
    State.Handle = fd;
    DrvWindowReset(&State.Window, fd);
    if (n > State.Names) {
        unsigned count = 1;
        int64_t p = State.Names;
        while (count < MaxFields && WalkField(&p, nullptr, 0, nullptr) == 1)
            count++;
        State.FieldCount = (uint16_t)count;
    }
    return 1;
}

int32_t CodePage() {
    return State.CodePage;
}

// Bits set where a prefix of x has an odd number of bits: the places inside quotes.
inline uint64_t PrefixXor(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The quotes, CRs and LFs among the 64 bytes at b.
inline void Masks(const unsigned char *b, uint64_t *Q, uint64_t *Cr, uint64_t *Lf) {
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    uint64_t mq = 0, mc = 0, ml = 0;
    for (int k = 0; k < 4; k++) {
        __m128i v = _mm_loadu_si128((const __m128i *)(b + 16 * k));
        mq |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, q)) << (16 * k);
        mc |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) << (16 * k);
        ml |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)) << (16 * k);
    }
    *Q = mq, *Cr = mc, *Lf = ml;
#else
    uint64_t mq = 0, mc = 0, ml = 0;
    for (int i = 0; i < 64; i++) {
        mq |= (uint64_t)(b[i] == '"') << i;
        mc |= (uint64_t)(b[i] == '\r') << i;
        ml |= (uint64_t)(b[i] == '\n') << i;
    }
    *Q = mq, *Cr = mc, *Lf = ml;
#endif
}

// The record ends among the n bytes at b (a multiple of 64, the bytes past the data zero),
// outside quotes: a CR, or an LF that follows no CR. The offset just past each goes to Ends;
// *Inside and *PrevCR carry the state from one block to the next. Mask and Inside give the
// quotes, CRs and LFs of 64 bytes, and the places inside quotes. With Flipped, the line ends
// inside quotes go there: the record ends had the bytes before begun inside a quoted field
// (the places inside quotes are then the others).
template <void (*Mask)(const unsigned char *, uint64_t *, uint64_t *, uint64_t *),
          uint64_t (*Inside)(uint64_t)>
inline void EndsOf(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
                   std::vector<uint32_t> *Flipped, uint64_t *InQuote, uint64_t *PrevCR) {
    uint64_t inside = *InQuote, prevCR = *PrevCR;
    for (long i = 0; i < n; i += 64) {
        uint64_t q, cr, lf;
        Mask(b + i, &q, &cr, &lf);
        if (n - i < 64) {
            uint64_t valid = ~(uint64_t)0 >> (64 - (n - i));
            q &= valid, cr &= valid, lf &= valid;
        }
        uint64_t in = 0 - inside; // a chunk without quotes keeps the state it began in
        if (q) {
            in ^= Inside(q);
            inside = in >> 63;
        }
        uint64_t lineEnds = cr | (lf & ~((cr << 1) | prevCR));
        prevCR = cr >> 63;
        for (uint64_t ends = lineEnds & ~in; ends; ends &= ends - 1)
            Ends.push_back((uint32_t)(Base + i + __builtin_ctzll(ends) + 1));
        if (Flipped)
            for (uint64_t ends = lineEnds & in; ends; ends &= ends - 1)
                Flipped->push_back((uint32_t)(Base + i + __builtin_ctzll(ends) + 1));
    }
    *InQuote = inside, *PrevCR = prevCR;
}

typedef void EndsFn(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
                    std::vector<uint32_t> *Flipped, uint64_t *InQuote, uint64_t *PrevCR);

#if defined(__x86_64__)
// The same with AVX2 compares (32 bytes a step) and a carry-less multiply for the prefix XOR,
// on processors that have them; flattened, so that both are inlined into the loop (an
// always_inline template could not call functions of another target).
__attribute__((target("avx2"))) inline void MasksAvx2(const unsigned char *b, uint64_t *Q,
                                                      uint64_t *Cr, uint64_t *Lf) {
    const __m256i q = _mm256_set1_epi8('"'), cr = _mm256_set1_epi8('\r'),
                  lf = _mm256_set1_epi8('\n');
    __m256i lo = _mm256_loadu_si256((const __m256i *)b);
    __m256i hi = _mm256_loadu_si256((const __m256i *)(b + 32));
#define CSV_MASK_(c)                                                                               \
    ((uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)) |                          \
     (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)) << 32)
    *Q = CSV_MASK_(q);
    *Cr = CSV_MASK_(cr);
    *Lf = CSV_MASK_(lf);
#undef CSV_MASK_
}

__attribute__((target("pclmul"))) inline uint64_t PrefixXorClmul(uint64_t x) {
    __m128i all = _mm_set1_epi8((char)0xFF);
    return (uint64_t)_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128((long long)x), all, 0));
}

__attribute__((target("avx2,pclmul"), flatten)) void
EndsAvx2(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
         std::vector<uint32_t> *Flipped, uint64_t *InQuote, uint64_t *PrevCR) {
    EndsOf<MasksAvx2, PrefixXorClmul>(b, n, Base, Ends, Flipped, InQuote, PrevCR);
}
#endif

void EndsPlain(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
               std::vector<uint32_t> *Flipped, uint64_t *InQuote, uint64_t *PrevCR) {
    EndsOf<Masks, PrefixXor>(b, n, Base, Ends, Flipped, InQuote, PrevCR);
}

// A part of the file, bytes [From, To) (To < 0: to its end), scanned on a thread of its own.
// Whether it begins inside a quoted field depends on the quotes before it, so it keeps its
// record ends both ways: Ends as if it began outside quotes, Flipped as if inside.
struct EndsPart {
    int64_t From = 0, To = -1;
    std::vector<uint32_t> Ends, Flipped;
    uint64_t Odd = 0;   // an odd number of quotes: begun outside them, it ends inside
    bool Whole = false; // read to To (or to the end of the file)
};

void ScanPart(EndsFn *ends, EndsPart *p, bool both) {
    std::vector<unsigned char> buf(ScanBlock + 64);
    uint64_t inside = 0, prevCR = 0;
    if (p->From > 0) {
        unsigned char before = 0;
        if (DrvReadAt(State.Handle, &before, 1, p->From - 1) != 1)
            return;
        prevCR = before == CR;
    }
    int64_t pos = p->From;
    for (;;) {
        size_t want =
            p->To < 0 || p->To - pos > (int64_t)ScanBlock ? ScanBlock : size_t(p->To - pos);
        long n = want ? DrvReadAt(State.Handle, buf.data(), want, pos) : 0;
        if (n <= 0) {
            p->Whole = p->To < 0 || pos == p->To;
            break;
        }
        memset(buf.data() + n, 0, 64);
        ends(buf.data(), n, pos, p->Ends, both ? &p->Flipped : nullptr, &inside, &prevCR);
        pos += n;
    }
    p->Odd = inside;
}

// Every record end of the file of Size bytes into Ends, after First when First >= 0; *Quoted
// whether the file ends inside a quoted field. A large file is read in parts side by side
// (DrvTextParts), their ends joined in order, each part's list chosen by the quotes of the parts
// before it.
void FindEnds(int64_t size, int64_t First, std::vector<uint32_t> &Ends, bool *Quoted) {
    EndsFn *ends = EndsPlain;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"))
        ends = EndsAvx2;
#endif
    int count = size > 0 ? DrvTextParts(size) : 1;
    std::vector<EndsPart> parts(count);
    for (int k = 0; k < count; k++) {
        parts[k].From = size / count * k;
        parts[k].To = k + 1 < count ? size / count * (k + 1) : -1;
        int64_t bytes = (k + 1 < count ? parts[k].To : size) - parts[k].From;
        // Most lines are longer than 64 bytes; the first part's list becomes the whole file's,
        // and which list of another part gets its record ends is known only at the end.
        size_t room = size_t(k == 0 ? size : bytes > 0 ? bytes : 0) / 64 + 16;
        parts[k].Ends.reserve(room);
        if (k > 0)
            parts[k].Flipped.reserve(room);
    }
    // The whole file's list in huge pages where its room holds whole ones: a page fault every
    // 4 KB costs several µs on a virtual machine.
    const uintptr_t huge = uintptr_t(2) << 20;
    auto from = (reinterpret_cast<uintptr_t>(parts[0].Ends.data()) + huge - 1) & ~(huge - 1);
    auto to = (reinterpret_cast<uintptr_t>(parts[0].Ends.data() + parts[0].Ends.capacity())) &
              ~(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    std::vector<pthread_t> threads(count);
    std::vector<char> started(count, 0);
    struct Job {
        EndsFn *ends;
        EndsPart *part;
        std::exception_ptr failed; // no memory: raised again here, as a scan on one thread would
    };
    std::vector<Job> jobs(count);
    for (int k = 1; k < count; k++) {
        jobs[k] = {ends, &parts[k], nullptr};
        started[k] = pthread_create(
                         &threads[k], nullptr,
                         [](void *arg) -> void * {
                             auto *job = static_cast<Job *>(arg);
                             try {
                                 ScanPart(job->ends, job->part, true);
                             } catch (...) {
                                 job->failed = std::current_exception();
                             }
                             return nullptr;
                         },
                         &jobs[k]) == 0;
    }
    if (First >= 0)
        parts[0].Ends.push_back((uint32_t)First);
    ScanPart(ends, &parts[0], false);
    for (int k = 1; k < count; k++) {
        if (started[k])
            pthread_join(threads[k], nullptr);
        else
            ScanPart(ends, &parts[k], true); // no thread to be had: read here
    }
    for (int k = 1; k < count; k++)
        if (jobs[k].failed)
            std::rethrow_exception(jobs[k].failed);
    Ends.swap(parts[0].Ends);
    uint64_t inside = parts[0].Odd;
    for (int k = 1; k < count && parts[k - 1].Whole; k++) {
        const std::vector<uint32_t> &mine = inside ? parts[k].Flipped : parts[k].Ends;
        Ends.insert(Ends.end(), mine.begin(), mine.end());
        inside ^= parts[k].Odd;
        std::vector<uint32_t>().swap(parts[k].Ends);
        std::vector<uint32_t>().swap(parts[k].Flipped);
    }
    *Quoted = inside != 0;
}

int32_t CountRecords() {
    if (State.Handle < 0)
        return 0;
    State.WalkLocator = -1;
    int64_t end = DrvFileSize(State.Handle);
    bool quoted = false;
    // HEADER=no: the first line's start is record 0's locator.
    FindEnds(end, State.NoNames ? State.Names : -1, State.Ends, &quoted);
    State.KeptEnds = true;
    // A last line without a line end is a record, unless it is a lone Ctrl-Z (a DOS end mark);
    // the names line without one leaves no records.
    int64_t last = State.Ends.empty() ? State.Names : RecordStart(State.Ends.back());
    bool tail =
        end > last && !State.Ends.empty() && !(end - last == 1 && Byte(last) == CtrlZ && !quoted);
    if (tail)
        State.Ends.push_back((uint32_t)end);
    State.Counted = State.Ends.empty() ? 0 : (int64_t)State.Ends.size() - 1;
    return (int32_t)State.Counted;
}

// Entry r the locator of record r, entry count the end of the last record.
int32_t ScanRecords(unsigned char *Table) {
    if (State.Handle < 0)
        return 0;
    if (State.Counted < 0 || !State.KeptEnds)
        CountRecords();
    size_t count = (size_t)State.Counted;
    for (size_t r = 0; r <= count && r < State.Ends.size(); r++)
        DrvPut32(Table + 4 * r, State.Ends[r]);
    std::vector<uint32_t>().swap(State.Ends); // the host keeps the table from now on
    State.KeptEnds = false;
    return (int32_t)count;
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = DisplayName, .Mask = FileMask, .Flags = SVCF_FOREIGN, .LocatorSize = 4, .Open = Open,
    .Close = Close, .FieldCount = &State.FieldCount, .CountRecords = CountRecords,
    .ScanRecords = ScanRecords, .GetName = GetName, .GetField = GetField, .CodePage = CodePage,
    .Option = Option};
// clang-format on

} // namespace

DRV_ENTRY(Module)
