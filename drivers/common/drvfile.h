/* drvfile.h - the file and byte helpers drivers use instead of DOS calls.
 *
 * Drivers only read: every data file is opened read-only (DOS "read/write, deny none" would
 * refuse read-only files and has no POSIX twin). Reads retry on EINTR and answer the bytes
 * actually moved; a short count means end of file.
 */
#ifndef DATAPOP_DRVFILE_H
#define DATAPOP_DRVFILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a regular file for reading; -1 on failure (directories are refused). */
int DrvOpenRead(const char *Path);
void DrvClose(int Fd);
/* Reads up to N bytes at the current position; bytes read, 0 at end, -1 on error. */
long DrvRead(int Fd, void *Buf, size_t N);
/* Reads up to N bytes at Offset without moving the position; bytes read, 0 at end, -1 on error. */
long DrvReadAt(int Fd, void *Buf, size_t N, int64_t Offset);
/* Seeks as lseek does (0 = start, 1 = current, 2 = end); the position reached or -1. */
int64_t DrvSeek(int Fd, int64_t Offset, int Whence);
/* The file's size in bytes, or -1. */
int64_t DrvFileSize(int Fd);

/* What tells one state of a file from another: a file written in place (appended to, cut
 * short, rewritten) or replaced by a rename differs in one of these. Settled is nonzero when
 * the modification time lies before the moment the stamp was taken: a write after it then
 * moves the time, so an equal stamp later means equal bytes. A file stamped within the tick
 * of its last write may be written again in that tick and keep its stamp. */
typedef struct DrvFileStamp {
    int64_t Size, Sec, Nsec;
    uint64_t Dev, Ino;
    int Settled;
} DrvFileStamp;
/* The stamp of the open file Fd, or of the file at Path (followed as open would); 1 taken, 0
 * not (Stamp zeroed). Take it before reading what it stands for. */
int DrvStampFile(int Fd, DrvFileStamp *Stamp);
int DrvStampPath(const char *Path, DrvFileStamp *Stamp);
/* Nonzero when Now shows the bytes Then was taken of: the same stamp, and Then settled. */
int DrvStampUnchanged(const DrvFileStamp *Then, const DrvFileStamp *Now);

static inline uint16_t DrvGet16(const void *p) {
    const unsigned char *b = (const unsigned char *)p;
    return (uint16_t)(b[0] | (b[1] << 8));
}
static inline uint32_t DrvGet32(const void *p) {
    const unsigned char *b = (const unsigned char *)p;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
static inline void DrvPut16(void *p, uint16_t v) {
    unsigned char *b = (unsigned char *)p;
    b[0] = (unsigned char)v;
    b[1] = (unsigned char)(v >> 8);
}
static inline void DrvPut32(void *p, uint32_t v) {
    unsigned char *b = (unsigned char *)p;
    b[0] = (unsigned char)v;
    b[1] = (unsigned char)(v >> 8);
    b[2] = (unsigned char)(v >> 16);
    b[3] = (unsigned char)(v >> 24);
}

/* Marks a file the driver keeps in the cache folder as read now (its access time, set even
 * where the file system keeps none by itself): the host removes what was not used for long. A
 * link at Path is not followed. */
void DrvMarkUsed(const char *Path);

/* Stores at most Count of the Len bytes of Src and a zero byte into Buffer (Count + 1 bytes);
 * answers the number of characters stored. */
size_t DrvStoreText(char *Buffer, uint16_t Count, const char *Src, size_t Len);

#ifdef __cplusplus
}
#endif

#endif
