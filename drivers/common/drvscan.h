/* drvscan.h - finding a search's needles in a file's bytes before any field is read
 * (SVC_SCANRANGE).
 *
 * A search reads one field of every record and compares it; most records cannot match, and
 * their bytes tell so at a few bytes a cycle: a record whose bytes hold none of the host's
 * needles is passed over without its field being walked, copied or converted.
 */
#ifndef DATAPOP_DRVSCAN_H
#define DATAPOP_DRVSCAN_H

#include <stddef.h>
#include <stdint.h>

#include "svcproto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a driver looks for: the host's needles and, for a CSV reader that drops a closing quote
 * followed by more text ("ab"cd reads abcd), that quote between two bytes of text, which may
 * join two halves of a needle. */
typedef struct DrvScan {
    const SVCNEEDLE *Needles;
    uint32_t Count;
    int Vanish; /* the quote that may vanish between two bytes of text, -1 none */
    int Sep;    /* the separator: a quote beside it, a line end or another quote stays */
} DrvScan;

/* The first offset p >= From where a needle lies whole in Bytes[p, Length) (or, with Vanish, a
 * vanishing quote stands); Length when there is none. */
size_t DrvScanFind(const DrvScan *Scan, const unsigned char *Bytes, size_t Length, size_t From);

/* Whether a needle holds one of the bytes of Special (a zero-terminated list; the zero byte
 * counts too): a driver that changes those bytes in its values cannot scan for it. */
int DrvNeedlesHold(const SVCSCAN *Scan, const char *Special);

/* A needle as a pattern of SQL's LIKE that finds it anywhere in a value ("LIKE ? ESCAPE '\'"):
 * '%' around it, its '%', '_' and '\' escaped; Fold lowers its ASCII letters. Out holds
 * 2 * Length + 3 bytes; answers the pattern's length (no zero byte is stored). */
size_t DrvLikePattern(const SVCNEEDLE *Needle, int Fold, char *Out);

#ifdef __cplusplus
}
#endif

#endif
