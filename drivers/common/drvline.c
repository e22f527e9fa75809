#include "drvline.h"

#include <stdlib.h>
#include <string.h>

#include "drvfile.h"

void DrvLinesInit(DrvLines *r, int Fd) {
    memset(r, 0, sizeof *r);
    r->Fd = Fd;
}

void DrvLinesFree(DrvLines *r) {
    free(r->Buf);
    free(r->Line);
    memset(r, 0, sizeof *r);
    r->Fd = -1;
}

void DrvLinesReset(DrvLines *r, int Fd) {
    r->Fd = Fd;
    r->Start = 0;
    r->Len = 0;
}

/* Makes the window hold the bytes from Offset on (at least one byte unless at end of file). */
static int Fill(DrvLines *r, int64_t Offset, size_t Want) {
    if (Want < DRV_LINE_WINDOW)
        Want = DRV_LINE_WINDOW;
    if (r->Cap < Want) {
        unsigned char *nb = (unsigned char *)realloc(r->Buf, Want);
        if (!nb)
            return -1;
        r->Buf = nb;
        r->Cap = Want;
    }
    long got = DrvReadAt(r->Fd, r->Buf, r->Cap, Offset);
    if (got < 0) {
        r->Len = 0;
        return -1;
    }
    r->Start = Offset;
    r->Len = (size_t)got;
    return 0;
}

static int SetLine(DrvLines *r, const unsigned char *p, size_t n) {
    if (n + 1 > r->LineCap) {
        size_t cap = n + 1 < 256 ? 256 : n + 1;
        char *nl = (char *)realloc(r->Line, cap);
        if (!nl)
            return -1;
        r->Line = nl;
        r->LineCap = cap;
    }
    memcpy(r->Line, p, n);
    r->Line[n] = '\0';
    return 0;
}

long DrvLinesRead(DrvLines *r, int64_t Offset, const char **Line, int64_t *Next, int *Ended) {
    if (r->Fd < 0 || Offset < 0)
        return -1;
    if (Offset < r->Start || Offset >= r->Start + (int64_t)r->Len) {
        if (Fill(r, Offset, 0) != 0 || r->Len == 0)
            return -1;
    }
    for (;;) {
        size_t from = (size_t)(Offset - r->Start);
        const unsigned char *p = r->Buf + from;
        size_t avail = r->Len - from;
        size_t i = 0;
        while (i < avail && p[i] != '\r' && p[i] != '\n')
            i++;
        int atEof = r->Len < r->Cap; /* the window stopped short: the file ends in it */
        if (i < avail && (p[i] == '\n' || i + 1 < avail || atEof)) {
            size_t end = i + 1;
            if (p[i] == '\r' && i + 1 < avail && p[i + 1] == '\n')
                end++;
            size_t keep = i < DRV_LINE_MAX ? i : DRV_LINE_MAX;
            if (SetLine(r, p, keep) != 0)
                return -1;
            *Line = r->Line;
            *Next = Offset + (int64_t)end;
            *Ended = 1;
            return (long)keep;
        }
        if (i == avail && atEof) { /* last line without a line end */
            size_t keep = i < DRV_LINE_MAX ? i : DRV_LINE_MAX;
            if (SetLine(r, p, keep) != 0)
                return -1;
            *Line = r->Line;
            *Next = Offset + (int64_t)i;
            *Ended = 0;
            return (long)keep;
        }
        /* The line (or its CR LF) runs past the window: refill from its start, larger if needed. */
        if (from == 0) {
            if (r->Cap >= DRV_LINE_MAX + 2) {
                /* An over-long line: keep its head and find its end further on. */
                int64_t scan = Offset + (int64_t)r->Len;
                if (SetLine(r, p, DRV_LINE_MAX) != 0)
                    return -1;
                for (;;) {
                    unsigned char tmp[4096];
                    long got = DrvReadAt(r->Fd, tmp, sizeof tmp, scan);
                    if (got <= 0) {
                        *Line = r->Line;
                        *Next = scan;
                        *Ended = 0;
                        r->Len = 0;
                        return DRV_LINE_MAX;
                    }
                    long k = 0;
                    while (k < got && tmp[k] != '\r' && tmp[k] != '\n')
                        k++;
                    if (k < got) {
                        int64_t end = scan + k + 1;
                        if (tmp[k] == '\r') {
                            unsigned char c;
                            if (DrvReadAt(r->Fd, &c, 1, end) == 1 && c == '\n')
                                end++;
                        }
                        *Line = r->Line;
                        *Next = end;
                        *Ended = 1;
                        r->Len = 0;
                        return DRV_LINE_MAX;
                    }
                    scan += got;
                }
            }
            if (Fill(r, Offset, r->Cap * 2) != 0)
                return -1;
        } else if (Fill(r, Offset, r->Cap) != 0) {
            return -1;
        }
    }
}
