/*
 * Serves file reads from one buffered stretch of the file. DrvAhead answers from the bytes it
 * holds or has Fill read again from the requested offset, and DrvAheadCopy builds on it; a window
 * has to be reset onto a file before it can read.
 */
#include "drvahead.h"

#include <stdlib.h>
#include <string.h>

#include "drvarray.h"
#include "drvfile.h"

void DrvWindowReset(DrvWindow *w, int Fd) {
    w->Fd = Fd;
    w->Start = 0;
    w->Length = 0;
    w->AtEnd = 0;
}

void DrvWindowFree(DrvWindow *w) {
    free(w->Bytes);
    w->Bytes = NULL;
    w->Size = 0;
    DrvWindowReset(w, -1);
}

/* Reads the window again from Offset, large enough for Need bytes. */
static int Fill(DrvWindow *w, int64_t Offset, size_t Need) {
    void *bytes = w->Bytes;
    if (!DrvGrow(&bytes, &w->Size, Need < DRV_WINDOW_SIZE ? DRV_WINDOW_SIZE : Need, 1))
        return -1;
    w->Bytes = (unsigned char *)bytes;
    long got = DrvReadAt(w->Fd, w->Bytes, w->Size, Offset);
    /* The failed read may have overwritten part of the buffer, so its old contents are forgotten. */
    if (got < 0) {
        DrvWindowReset(w, w->Fd);
        return -1;
    }
    w->Start = Offset;
    w->Length = (size_t)got;
    w->AtEnd = (size_t)got < w->Size;
    return 0;
}

const unsigned char *DrvAhead(DrvWindow *w, int64_t Offset, size_t Need, size_t *Avail) {
    if (Avail)
        *Avail = 0;
    if (Offset < 0 || w->Fd < 0)
        return NULL;
    if (Need == 0)
        Need = 1;
    int64_t end = w->Start + (int64_t)w->Length;
    /* A window that reaches the end of the file serves short requests too: with 100 bytes held
       from offset 0, asking for 36 at 90 gives 10 without another read. */
    int holds =
        Offset >= w->Start && (Offset + (int64_t)Need <= end || (w->AtEnd && Offset <= end));
    if (!holds && Fill(w, Offset, Need) != 0)
        return NULL;
    size_t rel = (size_t)(Offset - w->Start);
    if (rel >= w->Length)
        return NULL;
    if (Avail)
        *Avail = w->Length - rel;
    return w->Bytes + rel;
}

size_t DrvAheadCopy(DrvWindow *w, int64_t Offset, void *Dest, size_t N) {
    size_t avail;
    const unsigned char *p = DrvAhead(w, Offset, N, &avail);
    size_t n = avail < N ? avail : N;
    if (p && n)
        memcpy(Dest, p, n);
    return n;
}
