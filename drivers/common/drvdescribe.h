/* drvdescribe.h - description files of the server and query drivers (NAME.PGQ, NAME.SQLQ):
 * small text files of lines "key = value" that people write by hand.
 *
 *   - a line beginning with '#', ';' or '[' is a comment (or a section name, passed over);
 *   - '#' or ';' after a blank ends a value, outside quotes ('...' or "...");
 *   - an indented line that names no known key goes on with the value before it (a query over
 *     several lines), joined by a blank;
 *   - keys are known names in any case; an unknown key or a line without '=' is refused.
 */
#ifndef DATAPOP_DRVDESCRIBE_H
#define DATAPOP_DRVDESCRIBE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest description read: anything longer is no hand-written description. */
#define DRV_DESCRIPTION_MAX (64 * 1024)

typedef struct DrvDescription {
    size_t Count;
    char **Keys;   /* lower case, from the Known list */
    char **Values; /* blanks around them removed */
    char Error[256];
} DrvDescription;

/* Reads Path with the keys of Known (lower case, null-terminated list). 1 read; 0 with the
 * reason in Out->Error. Free with DrvFreeDescription either way. */
int DrvReadDescription(const char *Path, const char *const *Known, DrvDescription *Out);
void DrvFreeDescription(DrvDescription *d);
/* The value of Key (lower case) last given, or NULL. */
const char *DrvDescriptionValue(const DrvDescription *d, const char *Key);

#ifdef __cplusplus
}
#endif

#endif
