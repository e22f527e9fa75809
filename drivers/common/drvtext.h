/* drvtext.h - what the line-oriented text drivers share: a read-ahead block cached by its file
 * offset, and the scan that finds every line end of a file.
 *
 * Line ends are CR, CR LF and LF. The LF of a CR LF pair is no line end of its own: it belongs
 * to the start of the next line, so that the line after a CR LF begins at that LF. A zero byte
 * is an ordinary byte to the scan.
 */
#ifndef DATAPOP_DRVTEXT_H
#define DATAPOP_DRVTEXT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "drvfile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of the file from Locator on; Locator -1 when nothing is cached. The caller owns
 * Data (Size bytes) and Fd. */
typedef struct DrvBlock {
    int Fd;
    int64_t Locator;
    size_t BytesRead;
    unsigned char *Data;
    size_t Size;
} DrvBlock;

static inline void DrvBlockForget(DrvBlock *Block) {
    Block->Locator = -1;
    Block->BytesRead = 0;
}

/* Reads the block that holds Offset (starting one byte before it, so that the byte in front of
 * a line is at hand too) and answers the byte at Offset: -1 at the end of the file, after a read
 * error or for a negative Offset. */
static inline int DrvBlockFetch(DrvBlock *Block, int64_t Offset) {
    if (Offset < 0 || Block->Fd < 0)
        return -1;
    int64_t start = Offset > 0 ? Offset - 1 : 0;
    long n = DrvReadAt(Block->Fd, Block->Data, Block->Size, start);
    if (n <= 0) {
        DrvBlockForget(Block);
        return -1;
    }
    Block->Locator = start;
    Block->BytesRead = (size_t)n;
    uint64_t rel = (uint64_t)(Offset - start);
    return rel < Block->BytesRead ? Block->Data[rel] : -1;
}

/* The byte at Offset, from the cached block when it holds it. */
static inline int DrvBlockByte(DrvBlock *Block, int64_t Offset) {
    uint64_t rel = (uint64_t)(Offset - Block->Locator);
    if (Block->Locator >= 0 && rel < Block->BytesRead)
        return Block->Data[rel];
    return DrvBlockFetch(Block, Offset);
}

/* The line ends a count found, kept for the scan that follows it so that opening a file reads
 * it once: 4 bytes per line end, freed by the scan (or the next count, open or close). */
typedef struct DrvKept {
    unsigned char *Table;
    size_t Capacity;
    uint32_t Count;
} DrvKept;

static inline void DrvKeptFree(DrvKept *Kept) {
    free(Kept->Table);
    Kept->Table = NULL;
    Kept->Capacity = 0;
    Kept->Count = 0;
}

typedef struct DrvScan_ {
    unsigned char *Table;
    uint32_t Found;
    uint32_t Limit;
    DrvKept *Kept; /* Table grows in it; without memory the count goes on alone */
} DrvScan_;

static inline void DrvScanGrow_(DrvScan_ *s) {
    size_t need = 4 * ((size_t)s->Found + 1);
    if (need <= s->Kept->Capacity)
        return;
    size_t cap = s->Kept->Capacity ? 2 * s->Kept->Capacity : 256 * 1024;
    unsigned char *t = (unsigned char *)realloc(s->Kept->Table, cap);
    if (!t) {
        DrvKeptFree(s->Kept);
        s->Kept = NULL;
        s->Table = NULL;
        return;
    }
    s->Kept->Table = s->Table = t;
    s->Kept->Capacity = cap;
}

/* One line end at file offset At (of the CR or the lone LF); false once Limit is reached. */
static inline int DrvScanFound_(DrvScan_ *s, int64_t At) {
    if (s->Kept)
        DrvScanGrow_(s);
    if (s->Table)
        DrvPut32(s->Table + 4 * (size_t)s->Found, (uint32_t)(At + 1));
    return ++s->Found < s->Limit;
}

/* Bytes [From, To) of a block at file offset Base; PrevCR says whether the byte before From was
 * a CR. Answers false once Limit is reached. */
static inline int DrvScanBytes_(DrvScan_ *s, const unsigned char *b, size_t From, size_t To,
                                int64_t Base, int *PrevCR) {
    int prev = *PrevCR;
    for (size_t i = From; i < To; i++) {
        unsigned char c = b[i];
        if ((c == '\r' || (c == '\n' && !prev)) && !DrvScanFound_(s, Base + (int64_t)i)) {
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
static inline void DrvScanMasks_(const unsigned char *b, uint64_t *Cr, uint64_t *Lf) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    __m128i v0 = _mm_loadu_si128((const __m128i *)b),
            v1 = _mm_loadu_si128((const __m128i *)(b + 16));
    __m128i v2 = _mm_loadu_si128((const __m128i *)(b + 32)),
            v3 = _mm_loadu_si128((const __m128i *)(b + 48));
#define DRV_MASK_(v, c) ((uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))
    *Cr = DRV_MASK_(v0, cr) | DRV_MASK_(v1, cr) << 16 | DRV_MASK_(v2, cr) << 32 |
          DRV_MASK_(v3, cr) << 48;
    *Lf = DRV_MASK_(v0, lf) | DRV_MASK_(v1, lf) << 16 | DRV_MASK_(v2, lf) << 32 |
          DRV_MASK_(v3, lf) << 48;
#undef DRV_MASK_
}

/* Counts the line ends of a block without storing them: per byte lane, a CR, or an LF whose
 * left neighbour (the same bytes loaded one place earlier) is no CR; the lanes' counts are
 * summed every 255 steps, before a byte lane could overflow. */
static inline uint32_t DrvCountBlock_(const unsigned char *b, size_t n, int *PrevCR) {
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

/* 64 bytes at a time: a line end is a CR, or an LF whose left neighbour is no CR. */
static inline int DrvScanBlock_(DrvScan_ *s, const unsigned char *b, size_t n, int64_t Base,
                                int *PrevCR) {
    if (!s->Table && s->Limit - s->Found > n) {
        s->Found += DrvCountBlock_(b, n, PrevCR);
        return 1;
    }
    uint64_t carry = (uint64_t)*PrevCR;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t crs, lfs;
        DrvScanMasks_(b + i, &crs, &lfs);
        uint64_t ends = crs | (lfs & ~((crs << 1) | carry));
        carry = crs >> 63;
        while (ends) {
            unsigned bit = (unsigned)__builtin_ctzll(ends);
            if (!DrvScanFound_(s, Base + (int64_t)(i + bit))) {
                *PrevCR = b[i + bit] == '\r';
                return 0;
            }
            ends &= ends - 1;
        }
    }
    *PrevCR = (int)carry;
    return DrvScanBytes_(s, b, i, n, Base, PrevCR);
}
#else
static inline int DrvScanBlock_(DrvScan_ *s, const unsigned char *b, size_t n, int64_t Base,
                                int *PrevCR) {
    return DrvScanBytes_(s, b, 0, n, Base, PrevCR);
}
#endif

static inline uint32_t DrvScanRun_(DrvBlock *Block, int64_t Offset, DrvScan_ *s) {
    int prevCR = 0;
    DrvBlockForget(Block);
    if (s->Limit == 0 || Offset < 0 || Block->Fd < 0)
        return 0;
    if (Offset > 0) {
        unsigned char before;
        prevCR = DrvReadAt(Block->Fd, &before, 1, Offset - 1) == 1 && before == '\r';
    }
    for (int64_t pos = Offset;;) {
        long n = DrvReadAt(Block->Fd, Block->Data, Block->Size, pos);
        if (n <= 0)
            break;
        if (!DrvScanBlock_(s, Block->Data, (size_t)n, pos, &prevCR))
            break;
        pos += n;
    }
    DrvBlockForget(Block);
    return s->Found;
}

/* Reads the file from Offset to its end through Block's buffer (forgetting what it cached) and
 * answers the number of line ends found, at most Limit. With Table, the offset just past line
 * end k is stored as a 32-bit little-endian number at Table + 4 * k. A read error ends the scan
 * as the end of the file does. */
static inline uint32_t DrvScanLineEnds(DrvBlock *Block, int64_t Offset, unsigned char *Table,
                                       uint32_t Limit) {
    DrvScan_ s = {Table, 0, Limit, NULL};
    return DrvScanRun_(Block, Offset, &s);
}

/* As DrvScanLineEnds without a limit, keeping the offsets in Kept (replacing what it held). */
static inline uint32_t DrvCountLineEnds(DrvBlock *Block, int64_t Offset, DrvKept *Kept) {
    DrvKeptFree(Kept);
    DrvScan_ s = {NULL, 0, INT32_MAX, Kept};
    DrvScanGrow_(&s);
    uint32_t n = DrvScanRun_(Block, Offset, &s);
    if (s.Kept)
        Kept->Count = n;
    return n;
}

/* Stores what a count kept into Table (Count entries) and frees it; false when nothing of
 * Count entries was kept. */
static inline int DrvKeptTake(DrvKept *Kept, uint32_t Count, unsigned char *Table) {
    int ok = Kept->Table && Kept->Count == Count;
    if (ok && Count)
        memcpy(Table, Kept->Table, 4 * (size_t)Count);
    DrvKeptFree(Kept);
    return ok;
}

/* The offset just past the first line end at or after Offset, or -1 when the file ends first. */
static inline int64_t DrvNextLine(DrvBlock *Block, int64_t Offset) {
    int prevCR = Offset > 0 && DrvBlockByte(Block, Offset - 1) == '\r';
    for (int64_t p = Offset;; p++) {
        int c = DrvBlockByte(Block, p);
        if (c < 0)
            return -1;
        if (c == '\r' || (c == '\n' && !prevCR))
            return p + 1;
        prevCR = c == '\r';
    }
}

#ifdef __cplusplus
}
#endif

#endif
