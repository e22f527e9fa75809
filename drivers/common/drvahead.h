/* drvahead.h - the read-ahead window every driver reads its file through.
 *
 * A driver asks for the bytes at an offset, at least so many of them, and gets a pointer into
 * the window (as archive readers ask their core for bytes instead of buffering): reading a
 * file in order costs one system call per window, and a record that lies in the window costs
 * none. The window grows when more is asked than it holds.
 */
#ifndef DATAPOP_DRVAHEAD_H
#define DATAPOP_DRVAHEAD_H

#include <stddef.h>
#include <stdint.h>

#include "svcproto.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DRV_WINDOW_SIZE 65536

typedef struct DrvWindow {
    int Fd;               /* the file read, -1 none */
    int64_t Start;        /* file offset of Bytes[0] */
    size_t Length;        /* valid bytes in Bytes */
    size_t Size;          /* bytes allocated */
    int AtEnd;            /* the last read stopped short: the file ends at Start + Length */
    unsigned char *Bytes; /* allocated on the first read */
} DrvWindow;

#define DRV_WINDOW_INIT                                                                            \
    { -1, 0, 0, 0, 0, NULL }

/* Forgets what the window holds; it reads Fd from now on. */
void DrvWindowReset(DrvWindow *Window, int Fd);
/* Frees the window's memory and forgets the file (the caller closes it). */
void DrvWindowFree(DrvWindow *Window);

/* Where a walk over a record's fields stopped: the record's locator (-1 none), the field
 * number and the offset where that field begins. */
typedef struct DrvWalk {
    int64_t Locator;
    unsigned Field;
    int64_t Offset;
} DrvWalk;

/* SVC_READRANGE for drivers whose locators are 4-byte file offsets in order: Read(Window,
 * Walk, FieldNumber, Locator, Buffer, Count) reads one field as SVC_GETFIELD would, going on
 * from *Walk when it holds a field of that record at or before FieldNumber, and leaves there
 * where it stopped. The window is the calling thread's own, kept from one call to the next and
 * made to hold the range's records at once where they fit it, and the walks of the last range on
 * the thread are kept with it: the fields of a block read one after the other read the file once
 * and walk each record once (a fresh window a call read an 84 MB file about twelve times over in
 * a threaded dump). Both start afresh when Fd or Generation differ from the last
 * call's (a driver counts its opens: a new file may get the old one's descriptor); they are freed
 * when the thread ends. 1 served, 0 without memory. */
int DrvReadRange(int Fd, uint32_t Generation, uint16_t FieldNumber, const SVCRANGE *Range,
                 uint16_t Count,
                 int (*Read)(DrvWindow *Window, DrvWalk *Walk, uint16_t FieldNumber,
                             int32_t Locator, char *Buffer, uint16_t Count));

/* SVC_SCANRANGE over DrvReadRange's window: each window's records whose bytes hold none of
 * Scan's needles are passed over (drvscan.h; Vanish and Sep as DrvScan's, -1 none), the others
 * read by Read as DrvReadRange reads them. A range's last record is always read: its end is not
 * known. 1 served, 0 without memory. */
int DrvScanRange(int Fd, uint32_t Generation, uint16_t FieldNumber, const SVCSCAN *Scan,
                 uint16_t Count, int Vanish, int Sep,
                 int (*Read)(DrvWindow *Window, DrvWalk *Walk, uint16_t FieldNumber,
                             int32_t Locator, char *Buffer, uint16_t Count));

/* The bytes of the file from Offset on: answers a pointer to the byte at Offset and stores in
 * *Avail (if given) how many bytes follow it in the window, at least Need unless the file ends
 * first. Answers NULL (and 0) at or after the end of the file, for a negative Offset, on a read
 * error or without memory. The pointer is valid until the next call. */
const unsigned char *DrvAhead(DrvWindow *Window, int64_t Offset, size_t Need, size_t *Avail);

/* Copies up to N bytes at Offset into Dest; the bytes copied, fewer at the end of the file and
 * 0 where DrvAhead answers NULL. */
size_t DrvAheadCopy(DrvWindow *Window, int64_t Offset, void *Dest, size_t N);

/* The byte at Offset, or -1 where DrvAhead answers NULL. */
static inline int DrvAheadByte(DrvWindow *Window, int64_t Offset) {
    uint64_t rel = (uint64_t)(Offset - Window->Start);
    if (Offset >= 0 && rel < Window->Length)
        return Window->Bytes[rel];
    const unsigned char *p = DrvAhead(Window, Offset, 1, NULL);
    return p ? *p : -1;
}

#ifdef __cplusplus
}
#endif

#endif
