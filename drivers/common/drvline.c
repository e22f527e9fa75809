#include "drvline.h"

#include <stdlib.h>
#include <string.h>

#include "drvarray.h"
#include "drvfile.h"

void DrvLinesInit(DrvLines *r, int Fd) {
    memset(r, 0, sizeof *r);
    DrvWindowReset(&r->Window, Fd);
}

void DrvLinesFree(DrvLines *r) {
    DrvWindowFree(&r->Window);
    free(r->Line);
    r->Line = NULL;
    r->LineCap = 0;
}

int DrvLinesClose(DrvLines *r, int *Handle) {
    if (*Handle < 0)
        return 0;
    DrvClose(*Handle);
    *Handle = -1;
    DrvLinesFree(r);
    return 1;
}

void DrvLinesReset(DrvLines *r, int Fd) {
    DrvWindowReset(&r->Window, Fd);
}

static int IsEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

/* Keeps the first N bytes at p (at most DRV_LINE_MAX) as the line last read; their count. */
static long Keep(DrvLines *r, const unsigned char *p, size_t n, const char **Line) {
    if (n > DRV_LINE_MAX)
        n = DRV_LINE_MAX;
    void *line = r->Line;
    if (!DrvGrow(&line, &r->LineCap, n + 1, 1))
        return -1;
    r->Line = (char *)line;
    memcpy(r->Line, p, n);
    r->Line[n] = '\0';
    *Line = r->Line;
    return (long)n;
}

/* The offset just past the line end that begins at or after At, or the end of the file. */
static int64_t SkipLine(DrvWindow *w, int64_t At, int *Ended) {
    size_t n;
    const unsigned char *q;
    while ((q = DrvAhead(w, At, 1, &n)) != NULL) {
        size_t k = 0;
        while (k < n && !IsEnd(q[k]))
            k++;
        if (k < n) {
            int64_t end = At + (int64_t)k + 1;
            if (q[k] == '\r' && DrvAheadByte(w, end) == '\n')
                end++;
            *Ended = 1;
            return end;
        }
        At += (int64_t)n;
    }
    *Ended = 0;
    return At;
}

long DrvLinesRead(DrvLines *r, int64_t Offset, const char **Line, int64_t *Next, int *Ended) {
    size_t avail, i = 0, need = 1;
    for (;;) {
        const unsigned char *p = DrvAhead(&r->Window, Offset, need, &avail);
        if (!p)
            return -1;
        while (i < avail && !IsEnd(p[i]))
            i++;
        if (i < avail) {
            if (p[i] == '\r' && i + 1 == avail && need < i + 2) {
                need = i + 2; /* whether an LF follows the CR */
                continue;
            }
            size_t end = i + 1 + (p[i] == '\r' && i + 1 < avail && p[i + 1] == '\n');
            *Next = Offset + (int64_t)end;
            *Ended = 1;
            return Keep(r, p, i, Line);
        }
        if (avail < need) { /* the file ends in the line */
            *Next = Offset + (int64_t)i;
            *Ended = 0;
            return Keep(r, p, i, Line);
        }
        if (avail >= DRV_LINE_MAX) { /* an over-long line: its head, and its end further on */
            long n = Keep(r, p, DRV_LINE_MAX, Line);
            *Next = SkipLine(&r->Window, Offset + (int64_t)avail, Ended);
            return n;
        }
        need = avail + 1;
    }
}
