/* drvtext.h - what the line-oriented text drivers share: their one open file, read through
 * the read-ahead window, and the count and scan that find every line end of it.
 *
 * Line ends are CR, CR LF and LF. The LF of a CR LF pair is no line end of its own: it belongs
 * to the start of the next line, so that the line after a CR LF begins at that LF. A zero byte
 * is an ordinary byte to the count and the scan. Record k + 1 begins just past line end k of
 * the records' part of the file; text after the last line end is no record.
 */
#ifndef DATAPOP_DRVTEXT_H
#define DATAPOP_DRVTEXT_H

#include <stdint.h>

#include "drvahead.h"
#include "svcproto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How many parts side by side a scan of Bytes runs in (on a thread each): at least 4 MB a part,
 * at most four parts and no more than the cores the process may run on. */
int DrvTextParts(int64_t Bytes);
/* Opens Path for reading, replacing the file open before; 1, or 0 with nothing open. The
 * records start at offset 0 until DrvTextFirstRecord says otherwise. */
int DrvTextOpen(const char *Path);
/* SVC_CLOSE: closes the file and frees what the window and the count hold. */
void DrvTextClose(void);
/* The read-ahead window over the open file. */
DrvWindow *DrvTextWindow(void);
/* Where record 0 begins (past a header line). */
void DrvTextFirstRecord(int64_t Locator);
/* The open file's size, -1 with nothing open. */
int64_t DrvTextSize(void);
/* The line ends from the first record on, kept for DrvTextLineTable. */
uint32_t DrvTextLineEnds(void);
/* The offsets just past the first Limit line ends from the first record on, into Table
 * (32-bit little-endian numbers): what DrvTextLineEnds kept if it counted Limit, else read
 * again. Answers how many were stored; what was kept is freed. */
uint32_t DrvTextLineTable(unsigned char *Table, uint32_t Limit);
/* The whole locator table from what DrvTextLineEnds kept when it counted Ends line ends:
 * entry 0 the first record's locator, entry k + 1 the offset just past line end k and, when
 * Tail >= 0, Tail after them (a last line without a line end); a malloc block of exactly its
 * entries into *Table, what was kept is handed over with it. 0, Table untouched, when nothing
 * of that count was kept. */
int DrvTextTakeTable(uint32_t Ends, int64_t Tail, SVCTABLE *Table);
/* SVC_TAKETABLE after DrvTextCount: DrvTextTakeTable of what it counted, without a tail. */
int DrvTextTake(SVCTABLE *Table);
/* SVC_COUNTRECORDS for files whose records end at line ends: DrvTextLineEnds. */
int32_t DrvTextCount(void);
/* SVC_SCANRECORDS with 4-byte locators: entry 0 is the first record's, entry k + 1 the offset
 * just past line end k. After a count the table holds exactly count + 1 entries, even if the
 * file has grown since; what the count kept serves without reading the file again. */
int32_t DrvTextScan(unsigned char *Table);
/* Where the text of the line at Locator begins: past the LF of a CR LF that ended the line
 * before. -1 when nothing can be read at Locator. */
int64_t DrvTextLineStart(int64_t Locator);
/* The end of a line's text: a line end, a zero byte, or the end of the file (-1). */
static inline int DrvTextEnd(int c) {
    return c <= 0 || c == '\r' || c == '\n';
}
/* The offset just past the first line end at or after Offset, or where the file ends first. */
int64_t DrvTextNextLine(int64_t Offset);

#ifdef __cplusplus
}
#endif

#endif
