#include "drvscan.h"

#include <string.h>

enum { CR = '\r', LF = '\n' };

static int IsLetter(unsigned char c) {
    return (unsigned char)((c | 0x20) - 'a') < 26;
}

/* The bits a byte is ORed with before it is compared with the needle's byte b, and what it
 * must then equal: letters of a folding needle in either case. */
static unsigned char OrBits(const SVCNEEDLE *n, unsigned char b) {
    return n->Fold && IsLetter(b) ? 0x20 : 0;
}

static int MatchesAt(const SVCNEEDLE *n, const unsigned char *p) {
    for (uint32_t i = 0; i < n->Length; ++i) {
        unsigned char o = OrBits(n, n->Bytes[i]);
        if ((unsigned char)(p[i] | o) != (unsigned char)(n->Bytes[i] | o))
            return 0;
    }
    return 1;
}

static int Bound(const DrvScan *s, int c) {
    return c == s->Vanish || c == s->Sep || c == CR || c == LF;
}

/* Whether something the scan looks for is at p, with the bytes [0, Length) to look at. */
static int FoundAt(const DrvScan *s, const unsigned char *Bytes, size_t Length, size_t p) {
    for (uint32_t k = 0; k < s->Count; ++k) {
        const SVCNEEDLE *n = &s->Needles[k];
        if (n->Length <= Length - p && MatchesAt(n, Bytes + p))
            return 1;
    }
    /* Beyond the bytes at hand a neighbour counts as a bound: the scan of a record looks at no
     * other record's bytes. */
    return s->Vanish >= 0 && Bytes[p] == s->Vanish && p > 0 && p + 1 < Length &&
           !Bound(s, Bytes[p - 1]) && !Bound(s, Bytes[p + 1]);
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* Width starts at a time: a start is looked at closely only where a needle's first and last
 * bytes both fit (or a quote stands between two bytes of text). Answers where the steps
 * stopped (fewer than Width + longest bytes left), or Length with the find in *Found. */
#define DRV_SCAN_STEPS(Name, Width, Target, Movemask)                                              \
    __attribute__((target(Target))) static size_t Name(const DrvScan *s,                           \
                                                       const unsigned char *Bytes, size_t Length,  \
                                                       size_t p, size_t longest, size_t *Found) {  \
        typedef char V __attribute__((vector_size(Width)));                                        \
        V firstOr[kMaxSteps], firstIs[kMaxSteps], lastOr[kMaxSteps], lastIs[kMaxSteps];            \
        size_t lastAt[kMaxSteps];                                                                  \
        for (uint32_t k = 0; k < s->Count; ++k) {                                                  \
            const SVCNEEDLE *n = &s->Needles[k];                                                   \
            unsigned char f = n->Bytes[0], l = n->Bytes[n->Length - 1];                            \
            firstOr[k] = (V){0} + (char)OrBits(n, f);                                              \
            firstIs[k] = (V){0} + (char)(f | OrBits(n, f));                                        \
            lastOr[k] = (V){0} + (char)OrBits(n, l);                                               \
            lastIs[k] = (V){0} + (char)(l | OrBits(n, l));                                         \
            lastAt[k] = n->Length - 1;                                                             \
        }                                                                                          \
        const int vanish = s->Vanish >= 0;                                                         \
        const V q = (V){0} + (char)(vanish ? s->Vanish : 0);                                       \
        const V sep = (V){0} + (char)(s->Sep >= 0 ? s->Sep : CR);                                  \
        const V cr = (V){0} + (char)CR, lf = (V){0} + (char)LF;                                    \
        for (; p + Width + longest <= Length; p += Width) {                                        \
            V at, e, hit = (V){0};                                                                 \
            memcpy(&at, Bytes + p, Width);                                                         \
            for (uint32_t k = 0; k < s->Count; ++k) {                                              \
                memcpy(&e, Bytes + p + lastAt[k], Width);                                          \
                hit |= (V)(((at | firstOr[k]) == firstIs[k]) & ((e | lastOr[k]) == lastIs[k]));    \
            }                                                                                      \
            unsigned mask = (unsigned)Movemask(hit);                                               \
            if (vanish) { /* a quote whose neighbours, a byte either side, are no bounds */        \
                unsigned quotes = (unsigned)Movemask((V)(at == q));                                \
                if (quotes) {                                                                      \
                    unsigned bound = (unsigned)Movemask(                                           \
                        (V)((at == q) | (at == sep) | (at == cr) | (at == lf)));                   \
                    unsigned before = bound << 1 | (unsigned)Bound(s, Bytes[p - 1]);               \
                    unsigned after = bound >> 1 | (unsigned)Bound(s, Bytes[p + Width])             \
                                                      << (Width - 1);                              \
                    mask |= quotes & ~before & ~after;                                             \
                }                                                                                  \
            }                                                                                      \
            for (; mask; mask &= mask - 1) {                                                       \
                size_t found = p + (size_t)__builtin_ctz(mask);                                    \
                if (FoundAt(s, Bytes, Length, found)) {                                            \
                    *Found = found;                                                                \
                    return Length;                                                                 \
                }                                                                                  \
            }                                                                                      \
        }                                                                                          \
        return p;                                                                                  \
    }

enum { kMaxSteps = 8 };
#define DRV_MOVEMASK16(v) _mm_movemask_epi8((__m128i)(v))
#define DRV_MOVEMASK32(v) _mm256_movemask_epi8((__m256i)(v))
DRV_SCAN_STEPS(Steps16, 16, "sse2", DRV_MOVEMASK16)
DRV_SCAN_STEPS(Steps32, 32, "avx2", DRV_MOVEMASK32)
#endif

size_t DrvScanFind(const DrvScan *s, const unsigned char *Bytes, size_t Length, size_t From) {
    size_t longest = 1;
    for (uint32_t k = 0; k < s->Count; ++k)
        if (s->Needles[k].Length > longest)
            longest = s->Needles[k].Length;
    size_t p = From;
#if defined(__x86_64__) || defined(__i386__)
    if (s->Count <= kMaxSteps) {
        if (s->Vanish >= 0 && p == 0) { /* the quote's neighbour before it is loaded below */
            if (Length > 0 && FoundAt(s, Bytes, Length, 0))
                return 0;
            p = 1;
        }
        /* AVX2 halves the scan's part of a two-core search (7 of 38 ms of processor time). */
        size_t found = Length;
        if (__builtin_cpu_supports("avx2")) /* a bit libgcc sets at load time */
            p = Steps32(s, Bytes, Length, p, longest, &found);
        if (p < Length)
            p = Steps16(s, Bytes, Length, p, longest, &found);
        if (p >= Length)
            return found;
    }
#endif
    for (; p < Length; ++p)
        if (FoundAt(s, Bytes, Length, p))
            return p;
    return Length;
}

int DrvNeedlesHold(const SVCSCAN *Scan, const char *Special) {
    for (uint32_t k = 0; k < Scan->NeedleCount; ++k) {
        const SVCNEEDLE *n = &Scan->Needles[k];
        for (uint32_t i = 0; i < n->Length; ++i)
            if (n->Bytes[i] == 0 || strchr(Special, n->Bytes[i]))
                return 1;
    }
    return 0;
}

size_t DrvLikePattern(const SVCNEEDLE *Needle, int Fold, char *Out) {
    size_t n = 0;
    Out[n++] = '%';
    for (uint32_t i = 0; i < Needle->Length; ++i) {
        unsigned char c = Needle->Bytes[i];
        if (c == '%' || c == '_' || c == '\\')
            Out[n++] = '\\';
        Out[n++] = (char)(Fold && c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    Out[n++] = '%';
    return n;
}
