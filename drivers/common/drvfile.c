/*
 * Opens, reads, positions and measures regular files through plain descriptors, and stores text
 * within a bound. The descriptor from DrvOpenRead is the caller's until DrvClose. Both read calls
 * share one loop, but only DrvRead moves the file position. The macro must stand before the first
 * system header to have effect.
 */
#define _GNU_SOURCE
#include "drvfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int DrvOpenRead(const char *Path) {
    if (!Path || !*Path)
        return -1;
    int fd;
    do
        fd = open(Path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    /* Opening a directory read-only succeeds, so the type has to be checked on the open
       descriptor. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

void DrvClose(int Fd) {
    if (Fd >= 0)
        close(Fd);
}

/* Reads until N bytes, the end of the file or an error: at Offset, or at the current position
 * for an Offset of -1. */
static long ReadFully(int Fd, void *Buf, size_t N, int64_t Offset) {
    size_t done = 0;
    while (done < N) {
        ssize_t r = Offset < 0
                        ? read(Fd, (char *)Buf + done, N - done)
                        : pread(Fd, (char *)Buf + done, N - done, (off_t)(Offset + (int64_t)done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            /* Bytes already read win over the error; -1 is answered only when nothing was read. */
            return done ? (long)done : -1;
        }
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (long)done;
}

long DrvRead(int Fd, void *Buf, size_t N) {
    return ReadFully(Fd, Buf, N, -1);
}

long DrvReadAt(int Fd, void *Buf, size_t N, int64_t Offset) {
    /* A negative offset would make ReadFully read at the current position. */
    return Offset < 0 ? -1 : ReadFully(Fd, Buf, N, Offset);
}

int64_t DrvSeek(int Fd, int64_t Offset, int Whence) {
    off_t r = lseek(Fd, (off_t)Offset, Whence);
    return r < 0 ? -1 : (int64_t)r;
}

int64_t DrvFileSize(int Fd) {
    struct stat st;
    if (fstat(Fd, &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

size_t DrvStoreText(char *Buffer, uint16_t Count, const char *Src, size_t Len) {
    size_t n = Len < Count ? Len : Count;
    if (n)
        memmove(Buffer, Src, n);
    Buffer[n] = '\0';
    return n;
}
