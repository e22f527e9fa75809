/* drvformat.h - the small text formatter the drivers share ("Feld %u").
 *
 * Conversions: %s (text), %u (unsigned decimal), %x / %X (hexadecimal), %% (one percent sign),
 * with an optional width: "%4x" right-aligns, "%-5s" left-aligns, a width beginning with 0
 * fills numbers with zeros. Every argument is one 16-bit value or one text; every conversion
 * takes the next argument, also one that produces nothing. Missing arguments read as 0 / "".
 */
#ifndef DATAPOP_DRVFORMAT_H
#define DATAPOP_DRVFORMAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef union DrvArg {
    uint16_t n;
    const char *s;
} DrvArg;

/* Writes at most DestSize - 1 characters and a zero byte into Dest (DestSize > 0) and answers
 * the number of characters stored, the zero byte not counted. */
/* The first run of digits in [P, End) as a number, capped at 0x7FFFFFFF; 0 without one. Signs
 * and decimal points are not read: the sheet formats' counts and coordinates need none. */
uint32_t DrvDigits(const char *P, const char *End);

size_t DrvFormat(char *Dest, size_t DestSize, const char *Format, const DrvArg *Args,
                 size_t ArgCount);

#ifdef __cplusplus
}
#endif

#endif
