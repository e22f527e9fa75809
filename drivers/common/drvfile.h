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

/* Stores at most Count of the Len bytes of Src and a zero byte into Buffer (Count + 1 bytes);
 * answers the number of characters stored. */
size_t DrvStoreText(char *Buffer, uint16_t Count, const char *Src, size_t Len);

#ifdef __cplusplus
}
#endif

#endif
