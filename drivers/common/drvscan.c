#include "drvscan.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

size_t DrvScanFind(const DrvScan *s, const unsigned char *Bytes, size_t Length, size_t From) {
    size_t longest = 1;
    for (uint32_t k = 0; k < s->Count; ++k)
        if (s->Needles[k].Length > longest)
            longest = s->Needles[k].Length;
    size_t p = From;
#if defined(__SSE2__)
    /* 16 starts at a time: a start is looked at closely only where a needle's first and last
     * bytes both fit (or a quote stands between two bytes of text). */
    enum { kMaxSimd = 8 };
    if (s->Count <= kMaxSimd) {
        __m128i firstOr[kMaxSimd], firstIs[kMaxSimd], lastOr[kMaxSimd], lastIs[kMaxSimd];
        size_t lastAt[kMaxSimd];
        for (uint32_t k = 0; k < s->Count; ++k) {
            const SVCNEEDLE *n = &s->Needles[k];
            unsigned char f = n->Bytes[0], l = n->Bytes[n->Length - 1];
            firstOr[k] = _mm_set1_epi8((char)OrBits(n, f));
            firstIs[k] = _mm_set1_epi8((char)(f | OrBits(n, f)));
            lastOr[k] = _mm_set1_epi8((char)OrBits(n, l));
            lastIs[k] = _mm_set1_epi8((char)(l | OrBits(n, l)));
            lastAt[k] = n->Length - 1;
        }
        const int vanish = s->Vanish >= 0;
        const __m128i q = _mm_set1_epi8((char)(vanish ? s->Vanish : 0));
        const __m128i sep = _mm_set1_epi8((char)(s->Sep >= 0 ? s->Sep : CR));
        const __m128i cr = _mm_set1_epi8(CR), lf = _mm_set1_epi8(LF);
        if (vanish && p == 0 && Length > 0 && FoundAt(s, Bytes, Length, 0))
            return 0;
        if (vanish && p == 0)
            p = 1; /* the quote's neighbour before it is loaded below */
        while (p + 16 + longest <= Length) {
            const __m128i at = _mm_loadu_si128((const __m128i *)(Bytes + p));
            unsigned mask = 0;
            for (uint32_t k = 0; k < s->Count; ++k) {
                const __m128i e = _mm_loadu_si128((const __m128i *)(Bytes + p + lastAt[k]));
                __m128i hit =
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(at, firstOr[k]), firstIs[k]),
                                  _mm_cmpeq_epi8(_mm_or_si128(e, lastOr[k]), lastIs[k]));
                mask |= (unsigned)_mm_movemask_epi8(hit);
            }
            if (vanish) {
                unsigned quotes = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(at, q));
                if (quotes) {
                    const __m128i b = _mm_loadu_si128((const __m128i *)(Bytes + p - 1));
                    const __m128i a = _mm_loadu_si128((const __m128i *)(Bytes + p + 1));
                    __m128i bb =
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, q), _mm_cmpeq_epi8(b, sep)),
                                     _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)));
                    __m128i ab =
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, q), _mm_cmpeq_epi8(a, sep)),
                                     _mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf)));
                    mask |= quotes & ~(unsigned)_mm_movemask_epi8(_mm_or_si128(bb, ab));
                }
            }
            while (mask) {
                size_t at2 = p + (size_t)__builtin_ctz(mask);
                if (FoundAt(s, Bytes, Length, at2))
                    return at2;
                mask &= mask - 1;
            }
            p += 16;
        }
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
