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


static inline void DrvBlockForget(DrvBlock *Block)
{
    Block->Locator = -1;
    Block->BytesRead = 0;
}

/* Reads the block that holds Offset (starting one byte before it, so that the byte in front of
 * a line is at hand too) and answers the byte at Offset: -1 at the end of the file, after a read
 * error or for a negative Offset. */
static inline int DrvBlockFetch(DrvBlock *Block, int64_t Offset)
{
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
static inline int DrvBlockByte(DrvBlock *Block, int64_t Offset)
{
    uint64_t rel = (uint64_t)(Offset - Block->Locator);
    if (Block->Locator >= 0 && rel < Block->BytesRead)
        return Block->Data[rel];
    return DrvBlockFetch(Block, Offset);
}

typedef struct DrvScan_ {
    unsigned char *Table;
    uint32_t Found;
    uint32_t Limit;
} DrvScan_;

/* One line end at file offset At (of the CR or the lone LF); false once Limit is reached. */
static inline int DrvScanFound_(DrvScan_ *s, int64_t At)
{
    if (s->Table)
        DrvPut32(s->Table + 4 * (size_t)s->Found, (uint32_t)(At + 1));
    return ++s->Found < s->Limit;
}

/* Bytes [From, To) of a block at file offset Base; PrevCR says whether the byte before From was
 * a CR. Answers false once Limit is reached. */
static inline int DrvScanBytes_(DrvScan_ *s, const unsigned char *b, size_t From, size_t To, int64_t Base, int *PrevCR)
{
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
/* 16 bytes at a time: a bit mask of the CRs and of the LFs; a line end is a CR, or an LF whose
 * left neighbour is no CR. Counting alone needs no loop over the bits. */
static inline int DrvScanBlock_(DrvScan_ *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR)
{
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    unsigned carry = (unsigned)*PrevCR;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(b + i));
        unsigned crs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr));
        unsigned lfs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf));
        unsigned ends = (crs | (lfs & ~((crs << 1) | carry))) & 0xFFFFu;
        carry = crs >> 15;
        if (!ends)
            continue;
        uint32_t k = (uint32_t)__builtin_popcount(ends);
        if (!s->Table && s->Limit - s->Found > k) {
            s->Found += k;
            continue;
        }
        while (ends) {
            unsigned bit = (unsigned)__builtin_ctz(ends);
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
static inline int DrvScanBlock_(DrvScan_ *s, const unsigned char *b, size_t n, int64_t Base, int *PrevCR)
{
    return DrvScanBytes_(s, b, 0, n, Base, PrevCR);
}
#endif

/* Reads the file from Offset to its end through Block's buffer (forgetting what it cached) and
 * answers the number of line ends found, at most Limit. With Table, the offset just past line
 * end k is stored as a 32-bit little-endian number at Table + 4 * k. A read error ends the scan
 * as the end of the file does. */
static inline uint32_t DrvScanLineEnds(DrvBlock *Block, int64_t Offset, unsigned char *Table, uint32_t Limit)
{
    DrvScan_ s = {Table, 0, Limit};
    int prevCR = 0;
    DrvBlockForget(Block);
    if (Limit == 0 || Offset < 0 || Block->Fd < 0)
        return 0;
    if (Offset > 0) {
        unsigned char before;
        prevCR = DrvReadAt(Block->Fd, &before, 1, Offset - 1) == 1 && before == '\r';
    }
    for (int64_t pos = Offset;;) {
        long n = DrvReadAt(Block->Fd, Block->Data, Block->Size, pos);
        if (n <= 0)
            break;
        if (!DrvScanBlock_(&s, Block->Data, (size_t)n, pos, &prevCR))
            break;
        pos += n;
    }
    DrvBlockForget(Block);
    return s.Found;
}

/* The offset just past the first line end at or after Offset, or -1 when the file ends first. */
static inline int64_t DrvNextLine(DrvBlock *Block, int64_t Offset)
{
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
