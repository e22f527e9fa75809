/* drvline.h - a buffered reader of text lines at file offsets, for the line-oriented formats.
 *
 * A line ends at CR LF, at a CR alone or at an LF alone; the line returned never includes its
 * end. Lines are read whole whatever their length (up to DRV_LINE_MAX bytes, beyond which the
 * rest is cut off but still skipped), so a long text never splits into two lines. Reads go
 * through the read-ahead window (drvahead.h).
 */
#ifndef DATAPOP_DRVLINE_H
#define DATAPOP_DRVLINE_H

#include <stddef.h>
#include <stdint.h>

#include "drvahead.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DRV_LINE_MAX (1 << 20)

typedef struct DrvLines {
    DrvWindow Window;
    char *Line; /* the line last read, zero-terminated */
    size_t LineCap;
} DrvLines;

void DrvLinesInit(DrvLines *r, int Fd);
void DrvLinesFree(DrvLines *r);
/* Closes *Handle (set to -1) and frees the reader; 0 when no file was open. */
int DrvLinesClose(DrvLines *r, int *Handle);
/* Forgets the window (the file changed or another file is opened). */
void DrvLinesReset(DrvLines *r, int Fd);

/* Reads the line that begins at Offset. Answers its length (the line end not counted) and
 * points *Line at a zero-terminated copy valid until the next call; *Next receives the offset
 * of the following line and *Ended whether a line end was found (0 for a last line that runs
 * to the end of the file). Answers -1 at the end of the file or on a read error. */
long DrvLinesRead(DrvLines *r, int64_t Offset, const char **Line, int64_t *Next, int *Ended);

#ifdef __cplusplus
}
#endif

#endif
