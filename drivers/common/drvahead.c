#include "drvahead.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "drvarray.h"
#include "drvfile.h"
#include "drvscan.h"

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

typedef struct ThreadWindow {
    DrvWindow Window;
    uint32_t Generation;
    const unsigned char *Locators; /* the range the walks belong to */
    uint32_t Records;
    size_t Capacity; /* walks allocated */
    /* For each record of the range where its last walk stopped: the field and its offset, -1
     * where not known. A driver that read a field to its end may leave the walk at the next
     * one, so a dump's fields one after the other walk each line once. */
    struct RecordWalk {
        int64_t Offset;
        unsigned Field;
    } * Walks;
} ThreadWindow;

static pthread_key_t s_threadKey;
static pthread_once_t s_threadOnce = PTHREAD_ONCE_INIT;
static int s_threadKeyMade;

static void FreeThreadWindow(void *p) {
    ThreadWindow *t = (ThreadWindow *)p;
    DrvWindowFree(&t->Window);
    free(t->Walks);
    free(t);
}

static void MakeThreadKey(void) {
    s_threadKeyMade = pthread_key_create(&s_threadKey, FreeThreadWindow) == 0;
}

/* A library unloaded while threads hold windows leaves them to the threads' end unfreed rather
 * than calling into code that is gone. */
__attribute__((destructor)) static void DeleteThreadKey(void) {
    if (s_threadKeyMade)
        pthread_key_delete(s_threadKey);
}

static ThreadWindow *ThisThread(void) {
    pthread_once(&s_threadOnce, MakeThreadKey);
    if (!s_threadKeyMade)
        return NULL;
    ThreadWindow *t = (ThreadWindow *)pthread_getspecific(s_threadKey);
    if (!t) {
        t = (ThreadWindow *)calloc(1, sizeof *t);
        if (!t || pthread_setspecific(s_threadKey, t) != 0) {
            free(t);
            return NULL;
        }
        t->Window = (DrvWindow)DRV_WINDOW_INIT;
    }
    return t;
}

enum { kRangeMargin = 8 * 1024 }; /* past the last record's start: most records are shorter */

/* The thread's window and walks for a range (see DrvReadRange). */
static ThreadWindow *RangeWindow(int Fd, uint32_t Generation, const unsigned char *Locators,
                                 uint32_t Records) {
    ThreadWindow *t = ThisThread();
    if (!t)
        return NULL;
    int fresh = t->Window.Fd != Fd || t->Generation != Generation;
    if (fresh) {
        DrvWindowReset(&t->Window, Fd);
        t->Generation = Generation;
    }
    if (fresh || t->Locators != Locators || t->Records != Records) {
        void *walks = t->Walks;
        if (!DrvGrow(&walks, &t->Capacity, Records ? Records : 1, sizeof *t->Walks))
            return NULL;
        t->Walks = (struct RecordWalk *)walks;
        memset(t->Walks, 0xFF, sizeof *t->Walks * Records); /* all -1 */
        t->Locators = Locators;
        t->Records = Records;
    }
    /* A range that fits a window is read at once, from the byte before the first record (a
     * driver looks there for the CR of a CR LF: a window from the record on read every block
     * twice) to a margin past the last one's start. A longer one is read a window at a time: a
     * window the size of a search's block (700 KB) made the copies from the page cache miss the
     * processor's cache, and a two-core search took 93 ms of processor time instead of 66. */
    if (Records) {
        uint32_t first = DrvGet32(Locators), last = DrvGet32(Locators + 4 * ((size_t)Records - 1));
        int64_t from = first > 0 ? (int64_t)first - 1 : 0;
        if (last >= first && (size_t)(last - from) + kRangeMargin <= DRV_WINDOW_SIZE)
            DrvAhead(&t->Window, from, (size_t)(last - from) + kRangeMargin, NULL);
    }
    return t;
}

/* Marks the records of Range from i on whose bytes the window holds whole (from its start to
 * the next record's) and hold nothing the scan looks for: Stored SVC_PASSED. Answers the first
 * record not decided (after i): the next window's first, or i + 1 where record i's end is not
 * in the window (it is read). */
static uint32_t PassOver(DrvWindow *w, const SVCRANGE *Range, const DrvScan *scan, uint32_t i) {
    const unsigned char *loc = Range->Locators;
    Range->Stored[i] = 0;
    if (i + 1 >= Range->Records)
        return i + 1; /* the range's last: where it ends is not in the range */
    uint32_t first = DrvGet32(loc + 4 * (size_t)i);
    int64_t from = first > 0 ? (int64_t)first - 1 : 0; /* where the field reads read from */
    size_t avail;
    /* Half a window at least, so that a window's last records are not read one by one. */
    const unsigned char *b = DrvAhead(w, from, DRV_WINDOW_SIZE / 2, &avail);
    if (!b)
        return i + 1;
    int64_t end = from + (int64_t)avail;
    uint32_t j = i, prev = first;
    while (j + 1 < Range->Records) {
        uint32_t next = DrvGet32(loc + 4 * ((size_t)j + 1));
        if (next < prev || next > end)
            break;
        prev = next;
        ++j;
    }
    if (j == i)
        return i + 1;
    const unsigned char *base = b + (first - from);
    size_t length = prev - first;
    memset(Range->Stored + i, SVC_PASSED, j - i);
    uint32_t k = i;
    for (size_t at = 0; (at = DrvScanFind(scan, base, length, at)) < length;) {
        while (k + 1 < j && DrvGet32(loc + 4 * ((size_t)k + 1)) - first <= at)
            ++k;
        Range->Stored[k] = 0; /* read below */
        if (++k >= j)
            break;
        at = DrvGet32(loc + 4 * (size_t)k) - first;
    }
    return j;
}

/* The first of Stored[i, End) that is not SVC_PASSED, End where all are: most of a scanned
 * range is passed over, and a byte at a time was a tenth of a two-core search. */
static uint32_t PassedTo(const unsigned char *Stored, uint32_t i, uint32_t End) {
    const uint64_t passed = 0x0101010101010101u * SVC_PASSED;
    for (; i + 8 <= End; i += 8) {
        uint64_t w;
        memcpy(&w, Stored + i, 8);
        if (w != passed)
            break;
    }
    while (i < End && Stored[i] == SVC_PASSED)
        ++i;
    return i;
}

static int ReadRangeOf(int Fd, uint32_t Generation, uint16_t FieldNumber, const SVCRANGE *Range,
                       uint16_t Count, const DrvScan *scan,
                       int (*Read)(DrvWindow *Window, DrvWalk *Walk, uint16_t FieldNumber,
                                   int32_t Locator, char *Buffer, uint16_t Count)) {
    ThreadWindow *t = RangeWindow(Fd, Generation, Range->Locators, Range->Records);
    if (!t)
        return 0;
    uint32_t decided = 0;
    for (uint32_t i = 0; i < Range->Records; ++i) {
        if (scan && i >= decided) {
            decided = PassOver(&t->Window, Range, scan, i);
            memset(t->Walks + i, 0xFF, sizeof *t->Walks * (decided - i)); /* no walks: -1 */
        }
        if (scan && (i = PassedTo(Range->Stored, i, decided)) >= decided) {
            --i; /* the next window's first is decided next */
            continue;
        }
        uint32_t locator = DrvGet32(Range->Locators + 4 * (size_t)i);
        DrvWalk walk = {-1, 0, 0};
        if (t->Walks[i].Offset >= 0 && t->Walks[i].Field <= FieldNumber)
            walk = (DrvWalk){locator, t->Walks[i].Field, t->Walks[i].Offset};
        char *slot = Range->Values + (size_t)i * Range->Stride;
        Range->Stored[i] =
            (unsigned char)Read(&t->Window, &walk, FieldNumber, (int32_t)locator, slot, Count);
        t->Walks[i].Offset = walk.Locator == (int64_t)locator ? walk.Offset : -1;
        t->Walks[i].Field = walk.Field;
    }
    return 1;
}

int DrvReadRange(int Fd, uint32_t Generation, uint16_t FieldNumber, const SVCRANGE *Range,
                 uint16_t Count,
                 int (*Read)(DrvWindow *Window, DrvWalk *Walk, uint16_t FieldNumber,
                             int32_t Locator, char *Buffer, uint16_t Count)) {
    return ReadRangeOf(Fd, Generation, FieldNumber, Range, Count, NULL, Read);
}

int DrvScanRange(int Fd, uint32_t Generation, uint16_t FieldNumber, const SVCSCAN *Scan,
                 uint16_t Count, int Vanish, int Sep,
                 int (*Read)(DrvWindow *Window, DrvWalk *Walk, uint16_t FieldNumber,
                             int32_t Locator, char *Buffer, uint16_t Count)) {
    DrvScan scan = {Scan->Needles, Scan->NeedleCount, Vanish, Sep};
    return ReadRangeOf(Fd, Generation, FieldNumber, &Scan->Range, Count, &scan, Read);
}
