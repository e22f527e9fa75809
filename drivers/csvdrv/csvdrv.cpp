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
#include "drvscan.h"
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
    int SepNext = 0;                 // DELIMITER= as set for the next open, 0 found from the file
    bool Comments = false;           // the file begins with a "#" line: such lines are no records
    const char *Origin = nullptr;    // where the code page comes from, for the user
    int32_t CodePage = 0;
    uint16_t FieldCount = 0;
    int64_t Counted = -1;            // the last count since SVC_OPEN, -1 none
    std::vector<uint32_t> Ends;      // offsets just past each record end, the names line's first
    bool KeptEnds = false;           // Ends holds what the last count found
    unsigned char Classes[256] = {}; // of the field walk: the separator and the line ends
    uint32_t Generation = 0;         // opens and closes, to tell a thread's window is stale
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
int64_t RecordStart(DrvWindow *w, int64_t Locator) {
    if (Locator > 0 && DrvAheadByte(w, Locator) == LF && DrvAheadByte(w, Locator - 1) == CR)
        return Locator + 1;
    return Locator;
}

int64_t RecordStart(int64_t Locator) {
    return RecordStart(&State.Window, Locator);
}

// Byte classes of an unquoted field's walk: its end is the separator or a line end.
enum : unsigned char { Plain = 0, IsSep = 1, IsEnd = 2 };

// The bytes of the file from one offset on, read through a window a run of the window's bytes
// at a time: the field walk below looks at the bytes in place and asks for more only at the
// window's end.
struct Cursor {
    DrvWindow *W;
    int64_t At; // file offset of *P
    const unsigned char *P = nullptr, *E = nullptr;

    Cursor(DrvWindow *w, int64_t at) : W(w), At(at) { Load(); }
    // The bytes from At on; false at the end of the file (or a read error).
    bool Load() {
        size_t n = 0;
        P = DrvAhead(W, At, 1, &n);
        E = P ? P + n : nullptr;
        return P != nullptr;
    }
    bool More() { return P < E || Load(); }
    void Skip(size_t n) {
        P += n;
        At += (int64_t)n;
    }
};

// A field's text as it is walked: at most Count characters go to Out (when given); with Bounded
// the walk stops there, so that a value of gigabytes costs what Count asks.
struct Sink {
    char *Out;
    uint16_t Count;
    bool Bounded;
    uint16_t N = 0;
    bool Full() const { return Bounded && N == Count; }
    void Put(const unsigned char *b, size_t n) {
        if (!Out)
            return;
        size_t room = Count - N;
        size_t k = n < room ? n : room;
        memcpy(Out + N, b, k);
        N = uint16_t(N + k);
    }
};

// Moves c past the field at c and its separator. Answers 1 when a separator followed (another
// field comes), 0 at the record's end (or where a bounded sink was filled), -1 when nothing can
// be read at c.
int WalkField(Cursor &c, Sink &out) {
    if (!c.More())
        return -1;
    const unsigned char *cls = State.Classes;
    bool quoted = *c.P == Quote;
    if (quoted)
        c.Skip(1);
    for (;;) {
        if (out.Full() || !c.More())
            return 0;
        if (quoted) {
            // To the next quote: a closing one, or the first of a doubled pair (one quote of
            // the text).
            size_t n = size_t(c.E - c.P);
            auto *q = static_cast<const unsigned char *>(memchr(c.P, Quote, n));
            size_t k = q ? size_t(q - c.P) : n;
            out.Put(c.P, k);
            c.Skip(k);
            if (!q)
                continue;
            c.Skip(1);
            if (c.More() && *c.P == Quote) {
                out.Put(c.P, 1);
                c.Skip(1);
            } else {
                quoted = false; // text after a closing quote belongs to the field
            }
            continue;
        }
        const unsigned char *p = c.P;
        while (p < c.E && cls[*p] == Plain)
            ++p;
        size_t k = size_t(p - c.P);
        out.Put(c.P, k);
        c.Skip(k);
        if (p == c.E)
            continue;
        if (cls[*p] == IsSep) {
            c.Skip(1);
            return 1;
        }
        return 0; // a line end
    }
}

// What a field read goes through: a window over the open file and where the last walk of a
// record stopped (its locator, the field number and that field's offset), so that reading a
// record's fields in order walks its line once. SVC_GETFIELD uses the driver's one reader;
// SVC_READRANGE the calling thread's (DrvReadRange), in place: a copy of the walk in and out of
// every call stalled on its stores (a tenth of a two-core dump).
struct Reader {
    DrvWindow *W;
    DrvWalk &Walk;
};
DrvWalk MainWalk = {-1, 0, 0};
Reader Main{&State.Window, MainWalk};

// Field FieldNumber of the record whose first byte is at Start (the names line or a record)
// into Buffer; 0 when the record has no such field.
int FieldAt(Reader &rd, int64_t Locator, int64_t Start, uint16_t FieldNumber, char *Buffer,
            uint16_t Count) {
    unsigned n = 0;
    int64_t at = Start;
    if (rd.Walk.Locator == Locator && rd.Walk.Field <= FieldNumber) {
        n = rd.Walk.Field;
        at = rd.Walk.Offset;
    }
    Cursor c(rd.W, at);
    Sink skip{nullptr, 0, false};
    for (; n < FieldNumber; n++)
        if (WalkField(c, skip) != 1)
            return 0;
    rd.Walk.Locator = Locator;
    rd.Walk.Field = n;
    rd.Walk.Offset = c.At;
    Sink value{Buffer, Count, true};
    if (!c.More() && n == 0)
        return 0; // nothing to read at the record (a separator before the file's end is a field)
    if (WalkField(c, value) == 1) { // read to its end: the next field begins here
        rd.Walk.Field = n + 1;
        rd.Walk.Offset = c.At;
    }
    Buffer[value.N] = '\0';
    return 1;
}

int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (State.NoNames)
        return 0; // the host names the fields
    if (!FieldAt(Main, State.Names, State.Names, FieldNumber, Buffer, Count))
        return 0;
    return Buffer[0] != '\0'; // a blank cell of the names line: the host's "Field n"
}

int ReadField(Reader &rd, uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    int64_t locator = (int64_t)(uint32_t)Index;
    if (locator < State.Names || (locator == State.Names && !State.NoNames))
        return 0; // the names line is no record
    return FieldAt(rd, locator, RecordStart(rd.W, locator), FieldNumber, Buffer, Count);
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return ReadField(Main, FieldNumber, Index, Buffer, Count);
}

// SVC_READRANGE: each record's field through the calling thread's window and walks, which
// DrvReadRange keeps from call to call.
int RangeField(DrvWindow *w, DrvWalk *Walk, uint16_t FieldNumber, int32_t Locator, char *Buffer,
               uint16_t Count) {
    Reader rd{w, *Walk};
    return ReadField(rd, FieldNumber, Locator, Buffer, Count);
}

int ReadRange(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count) {
    return DrvReadRange(State.Handle, State.Generation, FieldNumber, Range, Count, RangeField);
}

// SVC_SCANRANGE: a value is its record's bytes less the quotes around it, one of each doubled
// quote and a closing quote that more text follows ("ab"cd reads abcd: the scan takes such a
// quote between two bytes of text as a possible match), so a needle without a quote, the
// separator or a line end is found in the bytes of every record whose value holds it.
int ScanRange(uint16_t FieldNumber, const SVCSCAN *Scan, uint16_t Count) {
    const char special[] = {char(Quote), char(State.Sep), char(CR), char(LF), 0};
    if (DrvNeedlesHold(Scan, special))
        return 0;
    return DrvScanRange(State.Handle, State.Generation, FieldNumber, Scan, Count, Quote, State.Sep,
                        RangeField);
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

// Whether the line at b (n bytes on) is a comment: a "#" first, in a file whose first line is one.
inline bool Comment(const unsigned char *b, size_t n) {
    return State.Comments && n > 0 && b[0] == '#';
}

// The lines of the sample that hold records (not blank, not comments), each split where one of
// Seps (up to 4 characters) stands outside quotes: counts[l][k] of Seps[k] on line l. Answers
// the lines; *Cut whether the last one may go on past the sample.
size_t SampleCounts(const unsigned char *b, size_t n, const char *Seps, unsigned (*counts)[4],
                    bool *Cut) {
    size_t lines = 0, i = 0;
    *Cut = false;
    while (i < n && lines < SampleLines) {
        size_t begin = i;
        bool quoted = false, skip = Comment(b + i, n - i);
        unsigned line[4] = {};
        for (; i < n; i++) {
            int c = b[i];
            if (c == Quote && !skip)
                quoted = !quoted;
            else if (!quoted && (c == CR || c == LF))
                break;
            else if (!quoted)
                for (int k = 0; k < 4 && Seps[k]; k++)
                    line[k] += c == Seps[k];
        }
        bool blank = i == begin;
        if (i == n && n == SampleSize)
            *Cut = true;
        if (i < n && b[i] == CR && i + 1 < n && b[i + 1] == LF)
            i++;
        i++;
        if (skip || blank)
            continue;
        memcpy(counts[lines++], line, sizeof line);
    }
    return lines;
}

// The separator the first lines of the sample agree on.
int FindSeparator(const unsigned char *b, size_t n) {
    const char *Preferred = State.Preferred;
    unsigned counts[SampleLines][4] = {};
    bool cut = false;
    size_t whole = SampleCounts(b, n, Preferred, counts, &cut);
    if (cut && whole > 1)
        whole--; // the last line may be cut
    int best = -1;
    unsigned bestCount = 0;
    for (int k = 0; k < 4; k++) { // equally often on every line, in the order preferred
        unsigned first = counts[0][k];
        bool same = first > 0;
        for (size_t l = 1; l < whole && same; l++)
            same = counts[l][k] == first;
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

// The most fields a line of the sample has: lines longer than the names line keep their
// fields, named by the host ("Field 5").
unsigned SampleFields(const unsigned char *b, size_t n) {
    const char seps[4] = {(char)State.Sep, 0, 0, 0};
    unsigned counts[SampleLines][4] = {};
    bool cut = false;
    size_t lines = SampleCounts(b, n, seps, counts, &cut);
    unsigned most = 0;
    for (size_t l = 0; l < lines; l++)
        most = counts[l][0] + 1 > most ? counts[l][0] + 1 : most;
    return most;
}

void Close() {
    DrvClose(State.Handle);
    State.Handle = -1;
    State.Generation++;
    DrvWindowFree(&State.Window);
    std::vector<uint32_t>().swap(State.Ends);
    State.KeptEnds = false;
    Main.Walk.Locator = -1;
}

// HEADER=no: the file's first line is a record and the host names the fields; yes, auto or
// nothing: the first line names them. DELIMITER=: the separator, one character or tab, comma,
// semicolon, pipe, space; empty or auto: found from the file.
int Option(const char *Setting) {
    if (const char *v = DrvSettingValue(Setting, "HEADER")) {
        State.NoNamesNext = strcasecmp(v, "no") == 0;
        return 1;
    }
    const char *v = DrvSettingValue(Setting, "DELIMITER");
    if (!v)
        return 0;
    static const struct {
        const char *Name;
        int Sep;
    } named[] = {{"tab", '\t'},      {"\\t", '\t'}, {"comma", ','},
                 {"semicolon", ';'}, {"pipe", '|'}, {"space", ' '}};
    State.SepNext = 0;
    for (const auto &n : named)
        if (strcasecmp(v, n.Name) == 0)
            State.SepNext = n.Sep;
    if (!State.SepNext && v[0] && !v[1] && v[0] != Quote && v[0] != CR && v[0] != LF)
        State.SepNext = (unsigned char)v[0];
    return State.SepNext || !v[0] || strcasecmp(v, "auto") == 0;
}

// UTF-16 without a byte-order mark: the zero bytes of its ASCII characters stand in the odd
// places (little-endian) or the even ones, and hardly ever in the others.
void GuessUtf16(const unsigned char *b, long n, bool *Le, bool *Be) {
    long odd = 0, even = 0, pairs = n / 2;
    for (long i = 0; i + 1 < n; i += 2) {
        even += b[i] == 0;
        odd += b[i + 1] == 0;
    }
    *Le = pairs >= 2 && odd * 5 > pairs * 2 && even * 8 <= odd;
    *Be = pairs >= 2 && even * 5 > pairs * 2 && odd * 8 <= even;
}

// Past the blank lines and comments in front of the names (or the first record).
int64_t FirstLine(const unsigned char *b, size_t n, size_t from) {
    size_t i = from;
    while (i < n) {
        if (b[i] == CR || b[i] == LF) {
            i++;
            continue;
        }
        if (!Comment(b + i, n - i))
            break;
        while (i < n && b[i] != CR && b[i] != LF)
            i++;
    }
    return (int64_t)i;
}

int Open(const char *Path) {
    Close();
    State.NoNames = State.NoNamesNext;
    State.Counted = -1;
    State.FieldCount = 0;
    State.CodePage = 0;
    State.Origin = nullptr;
    State.Names = 0;
    State.Comments = false;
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
    if (cp)
        State.Origin = le   ? "UTF-16LE byte-order mark, read as UTF-8"
                       : be ? "UTF-16BE byte-order mark, read as UTF-8"
                            : "byte-order mark";
    else {
        GuessUtf16(sample.data(), n, &le, &be);
        if (le || be)
            State.Origin = le ? "UTF-16LE without a byte-order mark, read as UTF-8"
                              : "UTF-16BE without a byte-order mark, read as UTF-8";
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
        mark = 0;
    }
    if (cp == DRV_CP_UTF8)
        State.CodePage = 65001;
    State.Comments = (size_t)n > mark && sample[mark] == '#';
    State.Names = FirstLine(sample.data(), (size_t)n, mark);
    const unsigned char *lines = sample.data() + State.Names;
    size_t bytes = (size_t)(n - State.Names);
    State.Sep = State.SepNext ? State.SepNext : FindSeparator(lines, bytes);
    memset(State.Classes, Plain, sizeof State.Classes);
    State.Classes[CR] = State.Classes[LF] = IsEnd;
    State.Classes[(unsigned char)State.Sep] = IsSep;
    State.Handle = fd;
    State.Generation++;
    DrvWindowReset(&State.Window, fd);
    if (n > State.Names) {
        unsigned count = 1;
        Cursor c(&State.Window, State.Names);
        Sink skip{nullptr, 0, false};
        while (count < MaxFields && WalkField(c, skip) == 1)
            count++;
        unsigned most = SampleFields(lines, bytes);
        count = most > count ? most : count;
        State.FieldCount = (uint16_t)(count < MaxFields ? count : MaxFields);
    }
    return 1;
}

const char *CodePageOrigin() {
    return State.Origin;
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

// What a scan carries from one block to the next: whether it is inside quotes, whether the
// last byte was a CR or an LF, and the offset just past the last line end it met (kept or not,
// -1 none yet), the ends taken as record ends and as ends of the flipped list.
struct EndsCarry {
    uint64_t Inside = 0, PrevCR = 0, PrevLF = 0;
    int64_t Last = -1, LastFlipped = -1;
    int64_t First = -1, FirstFlipped = -1; // just past the first line end met each way
};

// A line end at Pos (its offset) after the line end before it (Last just past it) ends a blank
// line: right after it, or after the LF of its CR LF (PrevLF: the byte before Pos is an LF).
inline bool BlankLine(int64_t Last, int64_t Pos, bool PrevLF) {
    return Last == Pos || (Last == Pos - 1 && PrevLF);
}

// The record ends among the n bytes at b (a multiple of 64, the bytes past the data zero),
// outside quotes: a CR, or an LF that follows no CR. The offset just past each goes to Ends, but
// where it ends a blank line (no record), it moves the last one there instead: the next record
// begins past the blank line; the carry goes from one block to the next. Mask and
// Inside give the quotes, CRs and LFs of 64 bytes, and the places inside quotes. With Flipped,
// the line ends inside quotes go there: the record ends had the bytes before begun inside a
// quoted field (the places inside quotes are then the others).
template <void (*Mask)(const unsigned char *, uint64_t *, uint64_t *, uint64_t *),
          uint64_t (*Inside)(uint64_t)>
inline void EndsOf(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
                   std::vector<uint32_t> *Flipped, EndsCarry *Carry) {
    uint64_t inside = Carry->Inside, prevCR = Carry->PrevCR, prevLF = Carry->PrevLF;
    int64_t last = Carry->Last, lastFlipped = Carry->LastFlipped;
    auto take = [](std::vector<uint32_t> &list, int64_t &Last, int64_t &First, int64_t pos,
                   bool afterLF) {
        if (First < 0)
            First = pos + 1;
        if (BlankLine(Last, pos, afterLF) && !list.empty())
            list.back() = (uint32_t)(pos + 1);
        else
            list.push_back((uint32_t)(pos + 1));
        Last = pos + 1;
    };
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
        uint64_t afterLF = (lf << 1) | prevLF;
        prevCR = cr >> 63;
        prevLF = lf >> 63;
        for (uint64_t ends = lineEnds & ~in; ends; ends &= ends - 1) {
            int bit = __builtin_ctzll(ends);
            take(Ends, last, Carry->First, Base + i + bit, afterLF >> bit & 1);
        }
        if (Flipped)
            for (uint64_t ends = lineEnds & in; ends; ends &= ends - 1) {
                int bit = __builtin_ctzll(ends);
                take(*Flipped, lastFlipped, Carry->FirstFlipped, Base + i + bit,
                     afterLF >> bit & 1);
            }
    }
    Carry->Inside = inside, Carry->PrevCR = prevCR, Carry->PrevLF = prevLF;
    Carry->Last = last, Carry->LastFlipped = lastFlipped;
}

typedef void EndsFn(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
                    std::vector<uint32_t> *Flipped, EndsCarry *Carry);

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
         std::vector<uint32_t> *Flipped, EndsCarry *Carry) {
    EndsOf<MasksAvx2, PrefixXorClmul>(b, n, Base, Ends, Flipped, Carry);
}
#endif

void EndsPlain(const unsigned char *b, long n, int64_t Base, std::vector<uint32_t> &Ends,
               std::vector<uint32_t> *Flipped, EndsCarry *Carry) {
    EndsOf<Masks, PrefixXor>(b, n, Base, Ends, Flipped, Carry);
}

// A part of the file, bytes [From, To) (To < 0: to its end), scanned on a thread of its own.
// Whether it begins inside a quoted field depends on the quotes before it, so it keeps its
// record ends both ways: Ends as if it began outside quotes, Flipped as if inside.
struct EndsPart {
    int64_t From = 0, To = -1;
    std::vector<uint32_t> Ends, Flipped;
    EndsCarry Carry;    // as the part ends; Inside: an odd number of quotes
    bool Whole = false; // read to To (or to the end of the file)
};

void ScanPart(EndsFn *ends, EndsPart *p, bool both) {
    std::vector<unsigned char> buf(ScanBlock + 64);
    EndsCarry &carry = p->Carry;
    if (p->From > 0) {
        unsigned char before = 0;
        if (DrvReadAt(State.Handle, &before, 1, p->From - 1) != 1)
            return;
        carry.PrevCR = before == CR;
        carry.PrevLF = before == LF;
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
        ends(buf.data(), n, pos, p->Ends, both ? &p->Flipped : nullptr, &carry);
        pos += n;
    }
}

// Every record end of the file of Size bytes from Start on into Ends, after First when
// First >= 0; *Quoted whether the file ends inside a quoted field. A large file is read in parts
// side by side (DrvTextParts), their ends joined in order, each part's list chosen by the quotes of
// the parts before it.
void FindEnds(int64_t Start, int64_t size, int64_t First, std::vector<uint32_t> &Ends,
              bool *Quoted) {
    EndsFn *ends = EndsPlain;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"))
        ends = EndsAvx2;
#endif
    int64_t span = size > Start ? size - Start : 0;
    int count = span > 0 ? DrvTextParts(span) : 1;
    std::vector<EndsPart> parts(count);
    for (int k = 0; k < count; k++) {
        parts[k].From = Start + span / count * k;
        parts[k].To = k + 1 < count ? Start + span / count * (k + 1) : -1;
        int64_t bytes = (k + 1 < count ? parts[k].To : size) - parts[k].From;
        // Most lines are longer than 64 bytes; the first part's list becomes the whole file's,
        // and which list of another part gets its record ends is known only at the end.
        size_t room = size_t(k == 0 ? span : bytes > 0 ? bytes : 0) / 64 + 16;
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
    uint64_t inside = parts[0].Carry.Inside;
    int64_t last = parts[0].Carry.Last;
    for (int k = 1; k < count && parts[k - 1].Whole; k++) {
        const std::vector<uint32_t> &mine = inside ? parts[k].Flipped : parts[k].Ends;
        int64_t mineLast = inside ? parts[k].Carry.LastFlipped : parts[k].Carry.Last;
        int64_t mineFirst = inside ? parts[k].Carry.FirstFlipped : parts[k].Carry.First;
        // A part's first line end was judged without the line end before it: a blank line's
        // moves the last record start instead.
        size_t from = 0;
        if (!mine.empty() && last >= 0 && !Ends.empty()) {
            int64_t pos = mineFirst - 1;
            unsigned char before = 0;
            bool lf = pos > 0 && DrvReadAt(State.Handle, &before, 1, pos - 1) == 1 && before == LF;
            if (BlankLine(last, pos, lf)) {
                Ends.back() = mine[0];
                from = 1;
            }
        }
        Ends.insert(Ends.end(), mine.begin() + (long)from, mine.end());
        if (mineLast >= 0)
            last = mineLast;
        inside ^= parts[k].Carry.Inside;
        std::vector<uint32_t>().swap(parts[k].Ends);
        std::vector<uint32_t>().swap(parts[k].Flipped);
    }
    *Quoted = inside != 0;
}

int32_t CountRecords() {
    if (State.Handle < 0)
        return 0;
    Main.Walk.Locator = -1;
    int64_t end = DrvFileSize(State.Handle);
    bool quoted = false;
    // HEADER=no: the first line's start is record 0's locator.
    FindEnds(State.Names, end, State.NoNames ? State.Names : -1, State.Ends, &quoted);
    State.KeptEnds = true;
    std::vector<uint32_t> &ends = State.Ends;
    // A last line without a line end is a record, unless it is a lone Ctrl-Z (a DOS end mark)
    // after a line end; the names line without one leaves no records.
    int64_t last = ends.empty() ? State.Names : RecordStart(ends.back());
    bool tail = end > last && !ends.empty() && (quoted || !LineEnd(Byte(end - 1)));
    if (tail && !quoted && Byte(end - 1) == CtrlZ && (end - 1 == last || LineEnd(Byte(end - 2))))
        tail = false;
    if (tail)
        ends.push_back((uint32_t)end);
    // Comment lines between the records are none; the list's last entry is the end.
    if (State.Comments && ends.size() > 1) {
        size_t kept = 0;
        for (size_t r = 0; r + 1 < ends.size(); r++)
            if (Byte(RecordStart(ends[r])) != '#')
                ends[kept++] = ends[r];
        ends[kept++] = ends.back();
        ends.resize(kept);
    }
    State.Counted = ends.empty() ? 0 : (int64_t)ends.size() - 1;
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
    .Name = DisplayName, .Mask = FileMask, .Flags = SVCF_FOREIGN | SVCF_ASWRITTEN, .LocatorSize = 4, .Open = Open,
    .Close = Close, .FieldCount = &State.FieldCount, .CountRecords = CountRecords,
    .ScanRecords = ScanRecords, .GetName = GetName, .GetField = GetField, .CodePage = CodePage,
    .Option = Option, .CodePageOrigin = CodePageOrigin, .ReadRange = ReadRange,
    .ScanRange = ScanRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
