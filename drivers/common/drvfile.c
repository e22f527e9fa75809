/*
 * Wraps the POSIX calls on files behind descriptors, with one loop serving both positioned and
 * sequential reads. Callers open a file, read it by descriptor and close it, and can compare a
 * stamp taken before reading with a later one to learn whether the bytes still hold. No state is
 * kept here between calls. The macro must precede the includes, as it makes the system headers
 * declare the Linux names used below.
 */
#define _GNU_SOURCE
#include "drvfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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
    /* Checked on the descriptor and not on the path, so the file tested is the one opened. */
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
            /* An error after some bytes answers those bytes as a short count; -1 means that
               nothing was read. */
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
    /* Refused here because ReadFully takes a negative offset to mean the current position. */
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

/* Before must be taken ahead of the stat. The comparison is strict: a file modified at 100.5 s and
   stamped with the clock at 100.5 s is not settled, at 100.504 s it is. */
static int Stamp(int Ok, const struct stat *St, const struct timespec *Before, DrvFileStamp *Out) {
    memset(Out, 0, sizeof *Out);
    if (!Ok)
        return 0;
    Out->Size = (int64_t)St->st_size;
    Out->Sec = (int64_t)St->st_mtim.tv_sec;
    Out->Nsec = (int64_t)St->st_mtim.tv_nsec;
    Out->Dev = (uint64_t)St->st_dev;
    Out->Ino = (uint64_t)St->st_ino;
    /* The kernel stamps writes from the coarse clock: one read before the stat is the bound. */
    Out->Settled = Out->Sec < (int64_t)Before->tv_sec ||
                   (Out->Sec == (int64_t)Before->tv_sec && Out->Nsec < (int64_t)Before->tv_nsec);
    return 1;
}

int DrvStampFile(int Fd, DrvFileStamp *Out) {
    struct timespec now;
    struct stat st;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Stamp(fstat(Fd, &st) == 0, &st, &now, Out);
}

int DrvStampPath(const char *Path, DrvFileStamp *Out) {
    struct timespec now;
    struct stat st;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Stamp(Path && stat(Path, &st) == 0, &st, &now, Out);
}

int DrvStampUnchanged(const DrvFileStamp *Then, const DrvFileStamp *Now) {
    /* Only the older stamp has to be settled. A zeroed one never is, so a stamp that failed cannot
       pass as unchanged. */
    return Then->Settled && Then->Size == Now->Size && Then->Sec == Now->Sec &&
           Then->Nsec == Now->Nsec && Then->Dev == Now->Dev && Then->Ino == Now->Ino;
}

void DrvMarkUsed(const char *Path) {
    /* The modification time is omitted, not set, so DrvFileStamp comparisons are not disturbed. A
       failure is ignored. */
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    utimensat(AT_FDCWD, Path, times, AT_SYMLINK_NOFOLLOW);
}

size_t DrvStoreText(char *Buffer, uint16_t Count, const char *Src, size_t Len) {
    /* With Count 4 and six bytes of Src, four are copied and the zero goes to Buffer[4], which is
       why Buffer needs Count + 1 bytes. */
    size_t n = Len < Count ? Len : Count;
    if (n)
        memmove(Buffer, Src, n);
    Buffer[n] = '\0';
    return n;
}
