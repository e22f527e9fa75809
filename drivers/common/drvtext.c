/* The line-oriented text drivers' file: the count and scan of its line ends, done once with
 * the bytes compared 64 at a time where the processor allows. */
#define _GNU_SOURCE /* sched_getaffinity */
#include "drvtext.h"

#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "drvarray.h"
#include "drvfile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
#include <sys/platform/x86.h>
#define HAS_AVX2() CPU_FEATURE_ACTIVE(AVX2)
#else
#define HAS_AVX2() __builtin_cpu_supports("avx2")
#endif
#endif

/* The library's one open text file. */
static struct {
    int Fd;
    int64_t First;   /* locator of record 0 */
    int64_t Counted; /* the last count since the file was opened, -1 none */
    DrvWindow Window;
    /* The line ends a count found, kept for the scan that follows it so that opening a file
     * reads it once: 4 bytes each from item 1 on (item 0 is room for the locator table's first
     * entry), freed by the scan (or the next count, open or close). Count is the line ends. */
    DrvArray Kept;
} Text = {-1, 0, -1, DRV_WINDOW_INIT, DRV_ARRAY_INIT(uint32_t)};

typedef struct Scan {
    unsigned char *Table;
    uint32_t Found;
    uint32_t Limit;
    DrvArray *Keep; /* Table grows in it from item 1 on; without memory the count goes on alone */
} Scan;

/* Room for at least Need items of 4 bytes in a, whose first Used are kept. A table of 2 MB or
 * more gets a block aligned to huge pages that asks for them: a few page faults instead of one
 * every 4 KB (each a trip to the hypervisor on a virtual machine, which cost a first opening of
 * a million records 5 ms). 1, or 0 without memory, a as it was. */
static int ReserveTable(DrvArray *a, size_t Need, size_t Used) {
    const size_t huge = (size_t)2 << 20;
    if (Need <= a->Capacity && a->Items)
        return 1;
    size_t cap = a->Capacity ? a->Capacity : 16;
    while (cap < Need && cap <= SIZE_MAX / 8)
        cap *= 2;
    if (cap < Need || cap * 4 < huge)
        return DrvArrayReserve(a, Need);
    size_t bytes = (cap * 4 + huge - 1) & ~(huge - 1);
    void *block = NULL;
    if (posix_memalign(&block, huge, bytes) != 0)
        return 0;
    madvise(block, bytes, MADV_HUGEPAGE); /* a hint; without it the pages are small */
    if (a->Items && Used)
        memcpy(block, a->Items, 4 * Used);
    free(a->Items);
    a->Items = block;
    a->Capacity = bytes / 4;
    return 1;
}

/* Room in Keep for Need more line ends than found. */
static void Grow(Scan *s, size_t Need) {
    if (!ReserveTable(s->Keep, 1 + (size_t)s->Found + Need, 1 + (size_t)s->Found)) {
        DrvArrayFree(s->Keep);
        s->Keep = NULL;
        s->Table = NULL;
        return;
    }
    s->Table = (unsigned char *)s->Keep->Items + 4;
}

/* One line end at file offset At (of the CR or the lone LF); false once Limit is reached. */
static int Found(Scan *s, int64_t At) {
    if (s->Keep && 1 + (size_t)s->Found >= s->Keep->Capacity)
        Grow(s, 1);
    if (s->Table)
        DrvPut32(s->Table + 4 * (size_t)s->Found, (uint32_t)(At + 1));
    return ++s->Found < s->Limit;
}

/* Bytes [From, To) of a block at file offset Base; PrevCR says whether the byte before From was
 * a CR. Answers false once Limit is reached. */
static int ScanBytes(Scan *s, const unsigned char *b, size_t From, size_t To, int64_t Base,
                     int *PrevCR) {
    int prev = *PrevCR;
    for (size_t i = From; i < To; i++) {
        unsigned char c = b[i];
        if ((c == '\r' || (c == '\n' && !prev)) && !Found(s, Base + (int64_t)i)) {
            *PrevCR = c == '\r';
            return 0;
        }
        prev = c == '\r';
    }
    *PrevCR = prev;
    return 1;
}

#if defined(__SSE2__)
/* The CRs (bits of *Cr) and LFs (bits of *Lf) among the 64 bytes at b. */
static inline __attribute__((always_inline)) void Masks(const unsigned char *b, uint64_t *Cr,
                                                        uint64_t *Lf) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    __m128i v0 = _mm_loadu_si128((const __m128i *)b),
            v1 = _mm_loadu_si128((const __m128i *)(b + 16));
    __m128i v2 = _mm_loadu_si128((const __m128i *)(b + 32)),
            v3 = _mm_loadu_si128((const __m128i *)(b + 48));
#define MASK(v, c) ((uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))
    *Cr = MASK(v0, cr) | MASK(v1, cr) << 16 | MASK(v2, cr) << 32 | MASK(v3, cr) << 48;
    *Lf = MASK(v0, lf) | MASK(v1, lf) << 16 | MASK(v2, lf) << 32 | MASK(v3, lf) << 48;
#undef MASK
}

/* Counts the line ends of a block without storing them: per byte lane, a CR, or an LF whose
 * left neighbour (the same bytes loaded one place earlier) is no CR; the lanes' counts are
 * summed every 255 steps, before a byte lane could overflow. */
static uint32_t CountBlock(const unsigned char *b, size_t n, int *PrevCR) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    uint32_t found = 0;
    int prev = *PrevCR;
    if (n == 0)
        return 0;
    found += b[0] == '\r' || (b[0] == '\n' && !prev);
    size_t i = 1;
    while (i + 16 <= n) {
        __m128i acc = zero;
        for (int k = 0; k < 255 && i + 16 <= n; k++, i += 16) {
            __m128i v = _mm_loadu_si128((const __m128i *)(b + i));
            __m128i before = _mm_loadu_si128((const __m128i *)(b + i - 1));
            __m128i ends =
                _mm_or_si128(_mm_cmpeq_epi8(v, cr),
                             _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf)));
            acc = _mm_sub_epi8(acc, ends);
        }
        __m128i sums = _mm_sad_epu8(acc, zero);
        found += (uint32_t)_mm_cvtsi128_si32(sums) + (uint32_t)_mm_extract_epi16(sums, 4);
    }
    prev = b[i - 1] == '\r';
    for (; i < n; i++) {
        found += b[i] == '\r' || (b[i] == '\n' && !prev);
        prev = b[i] == '\r';
    }
    *PrevCR = prev;
    return found;
}

typedef void MasksOf(const unsigned char *b, uint64_t *Cr, uint64_t *Lf);

/* 64 bytes at a time: a line end is a CR, or an LF whose left neighbour is no CR. When the table
 * has room for a line end at every byte of the block and the limit lies beyond that, the
 * block's line ends are stored without a check each and without a call in the loop (which
 * would keep its constants out of the registers); else one by one. */
static inline __attribute__((always_inline)) int
ScanMasks(Scan *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR, MasksOf *Mask) {
    uint64_t carry = (uint64_t)*PrevCR;
    size_t i = 0, whole = n & ~(size_t)63;
    if (s->Keep && 1 + (size_t)s->Found + whole > s->Keep->Capacity)
        Grow(s, whole);
    if (s->Table && s->Limit - s->Found > whole) {
        unsigned char *t = s->Table;
        uint32_t k = s->Found;
        for (; i < whole; i += 64) {
            uint64_t crs, lfs;
            Mask(b + i, &crs, &lfs);
            uint64_t ends = crs | (lfs & ~((crs << 1) | carry));
            carry = crs >> 63;
            uint32_t at = (uint32_t)(Base + (int64_t)i) + 1;
            for (; ends; ends &= ends - 1)
                DrvPut32(t + 4 * (size_t)k++, at + (uint32_t)__builtin_ctzll(ends));
        }
        s->Found = k;
    }
    for (; i < whole; i += 64) {
        uint64_t crs, lfs;
        Mask(b + i, &crs, &lfs);
        uint64_t ends = crs | (lfs & ~((crs << 1) | carry));
        carry = crs >> 63;
        for (; ends; ends &= ends - 1) {
            unsigned bit = (unsigned)__builtin_ctzll(ends);
            if (!Found(s, Base + (int64_t)(i + bit))) {
                *PrevCR = b[i + bit] == '\r';
                return 0;
            }
        }
    }
    *PrevCR = (int)carry;
    return ScanBytes(s, b, i, n, Base, PrevCR);
}

static int ScanSse2(Scan *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR) {
    return ScanMasks(s, b, n, Base, PrevCR, Masks);
}

#if defined(__x86_64__)
/* The same 32 bytes a compare, on processors that have AVX2. */
__attribute__((target("avx2"), always_inline)) static inline void
MasksAvx2(const unsigned char *b, uint64_t *Cr, uint64_t *Lf) {
    const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    __m256i lo = _mm256_loadu_si256((const __m256i *)b);
    __m256i hi = _mm256_loadu_si256((const __m256i *)(b + 32));
#define MASK(c)                                                                                    \
    ((uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)) |                          \
     (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)) << 32)
    *Cr = MASK(cr);
    *Lf = MASK(lf);
#undef MASK
}

__attribute__((target("avx2"))) static int ScanAvx2(Scan *s, const unsigned char *b, size_t n,
                                                    int64_t Base, int *PrevCR) {
    return ScanMasks(s, b, n, Base, PrevCR, MasksAvx2);
}
#endif

static int ScanBlock(Scan *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR) {
    if (!s->Table && s->Limit - s->Found > n) {
        s->Found += CountBlock(b, n, PrevCR);
        return 1;
    }
#if defined(__x86_64__)
    /* Asked of the C library, which found out at start: the compiler's own test runs CPUID
     * again in every library that uses it, each a trip to the hypervisor on a virtual machine. */
    if (HAS_AVX2())
        return ScanAvx2(s, b, n, Base, PrevCR);
#endif
    return ScanSse2(s, b, n, Base, PrevCR);
}
#else
static int ScanBlock(Scan *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR) {
    return ScanBytes(s, b, 0, n, Base, PrevCR);
}
#endif

/* Bytes [Offset, To) of the file (To < 0: to its end) through the window w; false when a read
 * error, the end of the file or the limit came first. */
static int Run(DrvWindow *w, int64_t Offset, int64_t To, Scan *s) {
    if (s->Limit == 0 || Offset < 0)
        return 0;
    int prevCR = Offset > 0 && DrvAheadByte(w, Offset - 1) == '\r';
    size_t n;
    for (int64_t pos = Offset; To < 0 || pos < To; pos += (int64_t)n) {
        const unsigned char *b = DrvAhead(w, pos, 1, &n);
        if (b && To >= 0 && (int64_t)n > To - pos)
            n = (size_t)(To - pos);
        if (!b || !ScanBlock(s, b, n, pos, &prevCR))
            return 0;
    }
    return 1;
}

/* The file from Offset to its end: the number of line ends found, at most Limit. With Table,
 * the offset just past line end k is stored as a 32-bit little-endian number at Table + 4 * k.
 * A read error ends the scan as the end of the file does. */
static uint32_t ScanLineEnds(int64_t Offset, unsigned char *Table, uint32_t Limit) {
    Scan s = {Table, 0, Limit, NULL};
    Run(&Text.Window, Offset, -1, &s);
    return s.Found;
}

/* A count of a large file runs in parts side by side, each on a thread of its own with its own
 * window and kept line ends: a line end depends only on its byte and the one before, so the
 * parts' line ends one after another are the whole file's. Reading the file (the kernel's copy)
 * and the scan then take a fraction of the time. */
enum { kMaxParts = 4 };
#define PART_BYTES ((int64_t)4 << 20) /* at least this much a part: a thread costs its start */

typedef struct Part {
    int64_t From, To; /* bytes [From, To), To < 0: to the end */
    int64_t Bytes;    /* the bytes its table is made ready for */
    DrvWindow Window;
    DrvArray Kept;
    Scan Scan;
    int Whole; /* read to To */
} Part;

static void *CountPart(void *Arg) {
    Part *p = (Part *)Arg;
    p->Scan = (Scan){NULL, 0, INT32_MAX, &p->Kept};
    /* Room for lines of 64 bytes on average at once: fewer moves of a growing table. */
    Grow(&p->Scan, (size_t)(p->Bytes / 64));
    p->Whole = Run(&p->Window, p->From, p->To, &p->Scan);
    return NULL;
}

int DrvTextParts(int64_t Bytes) {
    cpu_set_t set;
    long cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                             : sysconf(_SC_NPROCESSORS_ONLN);
    int64_t parts = Bytes / PART_BYTES;
    if (parts > cores)
        parts = cores;
    return parts < 1 ? 1 : parts > kMaxParts ? kMaxParts : (int)parts;
}

/* Parts 1 .. Count - 1 of a count appended to part 0's kept line ends, as far as the file was
 * read without a gap; the line ends in all, at most INT32_MAX. Without memory for one of them
 * nothing is kept and the line ends are counted only. */
static uint32_t JoinParts(Part *Parts, int Count) {
    uint64_t total = 0;
    int used = 0, keep = 1;
    while (used < Count) {
        Part *p = &Parts[used++];
        total += p->Scan.Found;
        keep = keep && p->Scan.Keep;
        if (!p->Whole || total >= INT32_MAX)
            break;
    }
    uint32_t n = total < INT32_MAX ? (uint32_t)total : INT32_MAX;
    DrvArray *all = &Parts[0].Kept;
    keep = keep && ReserveTable(all, 1 + (size_t)n, 1 + (size_t)Parts[0].Scan.Found);
    size_t at = Parts[0].Scan.Found;
    for (int k = 1; k < used && keep; k++) {
        size_t take = Parts[k].Scan.Found < n - at ? Parts[k].Scan.Found : n - at;
        memcpy((unsigned char *)all->Items + 4 * (1 + at), (unsigned char *)Parts[k].Kept.Items + 4,
               4 * take);
        at += take;
        DrvArrayFree(&Parts[k].Kept);
    }
    for (int k = 1; k < Count; k++)
        DrvArrayFree(&Parts[k].Kept);
    if (!keep)
        DrvArrayFree(all);
    all->Count = keep ? n : 0;
    return n;
}

/* As ScanLineEnds without a limit, keeping the offsets (replacing what was kept). */
static uint32_t CountLineEnds(int64_t Offset) {
    DrvArrayFree(&Text.Kept);
    int64_t size = DrvFileSize(Text.Fd);
    int count = size > Offset ? DrvTextParts(size - Offset) : 1;
    Part parts[kMaxParts];
    pthread_t threads[kMaxParts];
    int64_t step = count > 1 ? (size - Offset) / count : 0;
    for (int k = 0; k < count; k++) {
        Part *p = &parts[k];
        p->From = Offset + step * k;
        p->To = k + 1 < count ? Offset + step * (k + 1) : -1;
        /* The first part's table becomes the whole file's: room for all of it at once. */
        p->Bytes = (k == 0 || p->To < 0 ? size : p->To) - p->From;
        if (p->Bytes < 0)
            p->Bytes = 0;
        p->Kept = (DrvArray)DRV_ARRAY_INIT(uint32_t);
        p->Window = (DrvWindow)DRV_WINDOW_INIT;
        DrvWindowReset(&p->Window, Text.Fd);
    }
    parts[0].Window = Text.Window; /* the first part reads through the file's own window */
    int started[kMaxParts] = {0};
    for (int k = 1; k < count; k++)
        started[k] = pthread_create(&threads[k], NULL, CountPart, &parts[k]) == 0;
    CountPart(&parts[0]);
    for (int k = 1; k < count; k++) {
        if (started[k])
            pthread_join(threads[k], NULL);
        else
            CountPart(&parts[k]); /* no thread to be had: read here, after the others */
    }
    Text.Window = parts[0].Window;
    for (int k = 1; k < count; k++)
        DrvWindowFree(&parts[k].Window);
    uint32_t n = JoinParts(parts, count);
    Text.Kept = parts[0].Kept;
    return n;
}

/* Stores what a count kept into Table (Count entries) and frees it; false when nothing of
 * Count entries was kept. */
static int TakeKept(uint32_t Count, unsigned char *Table) {
    int ok = Text.Kept.Items && Text.Kept.Count == Count;
    if (ok && Count)
        memcpy(Table, (unsigned char *)Text.Kept.Items + 4, 4 * (size_t)Count);
    DrvArrayFree(&Text.Kept);
    return ok;
}

int DrvTextOpen(const char *Path) {
    DrvClose(Text.Fd); /* its state is replaced: nothing could read it again */
    Text.Fd = DrvOpenRead(Path);
    Text.First = 0;
    Text.Counted = -1;
    DrvArrayFree(&Text.Kept);
    DrvWindowReset(&Text.Window, Text.Fd);
    return Text.Fd >= 0;
}

void DrvTextClose(void) {
    DrvClose(Text.Fd);
    Text.Fd = -1;
    DrvArrayFree(&Text.Kept);
    DrvWindowFree(&Text.Window);
}

DrvWindow *DrvTextWindow(void) {
    return &Text.Window;
}

void DrvTextFirstRecord(int64_t Locator) {
    Text.First = Locator;
}

int64_t DrvTextSize(void) {
    return Text.Fd < 0 ? -1 : DrvFileSize(Text.Fd);
}

uint32_t DrvTextLineEnds(void) {
    return Text.Fd < 0 ? 0 : CountLineEnds(Text.First);
}

uint32_t DrvTextLineTable(unsigned char *Table, uint32_t Limit) {
    if (Text.Fd < 0)
        return 0;
    if (TakeKept(Limit, Table))
        return Limit;
    return ScanLineEnds(Text.First, Table, Limit);
}

int32_t DrvTextCount(void) {
    if (Text.Fd < 0)
        return 0;
    Text.Counted = DrvTextLineEnds();
    return (int32_t)Text.Counted;
}

int DrvTextTakeTable(uint32_t Ends, int64_t Tail, SVCTABLE *Table) {
    if (Text.Fd < 0 || !Text.Kept.Items || Text.Kept.Count != Ends)
        return 0;
    size_t entries = (size_t)Ends + 1 + (Tail >= 0);
    if (!DrvArrayReserve(&Text.Kept, entries))
        return 0;
    unsigned char *t = (unsigned char *)Text.Kept.Items;
    DrvPut32(t, (uint32_t)Text.First); /* the room kept in front: no second table, no move */
    if (Tail >= 0)
        DrvPut32(t + 4 * ((size_t)Ends + 1), (uint32_t)Tail);
    void *exact = realloc(t, 4 * entries); /* the doubling's spare room goes back */
    Table->Table = exact ? (unsigned char *)exact : t;
    Table->Bytes = 4 * entries;
    Text.Kept.Items = NULL; /* the host's now */
    DrvArrayFree(&Text.Kept);
    return 1;
}

int DrvTextTake(SVCTABLE *Table) {
    return Text.Counted >= 0 && DrvTextTakeTable((uint32_t)Text.Counted, -1, Table);
}

int32_t DrvTextScan(unsigned char *Table) {
    if (Text.Fd < 0)
        return 0;
    DrvPut32(Table, (uint32_t)Text.First);
    uint32_t limit = Text.Counted >= 0 ? (uint32_t)Text.Counted : INT32_MAX;
    return (int32_t)DrvTextLineTable(Table + 4, limit);
}

int64_t DrvTextLineStart(int64_t Locator) {
    int c = DrvAheadByte(&Text.Window, Locator);
    if (c < 0)
        return -1;
    return c == '\n' && Locator > 0 && DrvAheadByte(&Text.Window, Locator - 1) == '\r' ? Locator + 1
                                                                                       : Locator;
}

int64_t DrvTextNextLine(int64_t Offset) {
    DrvWindow *w = &Text.Window;
    int prevCR = Offset > 0 && DrvAheadByte(w, Offset - 1) == '\r';
    for (int64_t p = Offset;; p++) {
        int c = DrvAheadByte(w, p);
        if (c < 0)
            return p;
        if (c == '\r' || (c == '\n' && !prevCR))
            return p + 1;
        prevCR = c == '\r';
    }
}
