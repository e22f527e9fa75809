// linedrv.cpp - a test-only driver: one record per line of a text file, fields separated by
// ";", the first line holding the field names. A field written as "!" cannot be read
// (SVC_GETFIELD answers 0). Records are addressed by number (SVCF_RECNO).
// Private service LINEDRV_READS answers the number of SVC_GETFIELD calls since SVC_OPEN.
// LINEDRV_HOLD (Index: a record) makes a read of that record wait until LINEDRV_HOLD names
// another (-1: none), for 10 seconds at most; LINEDRV_HELD answers 1 while one waits. Both are
// called past the host's turn, from another thread than the reader's.
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "drvfile.h"
#include "svcproto.h"

#define LINEDRV_READS 0x7F00
#define LINEDRV_HOLD 0x7F01
#define LINEDRV_HELD 0x7F02
#define LINEDRV_MAXFIELDS 16

static struct {
    char *Data;   // the whole file, lines cut at their "\n"
    char **Lines; // start of every line
    long LineCount;
    long Reads;
    int32_t HoldAt; // -1: none
    int Held;
} LineDrv = {NULL, NULL, 0, 0, -1, 0};

static void Hold(int32_t Record) {
    if (__atomic_load_n(&LineDrv.HoldAt, __ATOMIC_SEQ_CST) != Record)
        return;
    __atomic_store_n(&LineDrv.Held, 1, __ATOMIC_SEQ_CST);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        sched_yield();
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (__atomic_load_n(&LineDrv.HoldAt, __ATOMIC_SEQ_CST) == Record &&
             now.tv_sec - start.tv_sec < 10);
    __atomic_store_n(&LineDrv.Held, 0, __ATOMIC_SEQ_CST);
}

static void CloseFile(void) {
    free(LineDrv.Data);
    free(LineDrv.Lines);
    LineDrv.Data = NULL;
    LineDrv.Lines = NULL;
    LineDrv.LineCount = 0;
}

static int OpenFile(const char *Path) {
    CloseFile();
    LineDrv.Reads = 0;
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    int64_t size = DrvFileSize(fd);
    LineDrv.Data = (char *)calloc((size_t)size + 1, 1);
    if (LineDrv.Data == NULL || DrvRead(fd, LineDrv.Data, (size_t)size) != (long)size) {
        DrvClose(fd);
        CloseFile();
        return 0;
    }
    DrvClose(fd);
    long lines = 0;
    for (int64_t i = 0; i < size; ++i)
        lines += LineDrv.Data[i] == '\n';
    if (size > 0 && LineDrv.Data[size - 1] != '\n')
        ++lines;
    LineDrv.Lines = (char **)calloc((size_t)lines + 1, sizeof(char *));
    char *p = LineDrv.Data;
    for (long n = 0; n < lines; ++n) {
        LineDrv.Lines[n] = p;
        char *end = strchr(p, '\n');
        if (end == NULL)
            break;
        *end = '\0';
        p = end + 1;
    }
    LineDrv.LineCount = lines;
    return 1;
}

// Field f of line n into Buffer; 0 if the line has no such field or it is "!".
static int GetPart(long Line, uint16_t Field, char *Buffer, uint16_t Count) {
    if (Line < 0 || Line >= LineDrv.LineCount)
        return 0;
    const char *p = LineDrv.Lines[Line];
    for (uint16_t f = 0; f < Field; ++f) {
        p = strchr(p, ';');
        if (p == NULL)
            return 0;
        ++p;
    }
    size_t len = strcspn(p, ";");
    if (len == 1 && p[0] == '!')
        return 0;
    DrvStoreText(Buffer, Count, p, len);
    return 1;
}

static uint16_t FieldCount(void) {
    if (LineDrv.LineCount == 0)
        return 0;
    uint16_t n = 1;
    for (const char *p = LineDrv.Lines[0]; *p; ++p)
        n += *p == ';';
    return n;
}

intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                      uint16_t Count) {
    switch (Message) {
    case SVC_INIT:
        return 1;
    case SVC_IDENTIFY:
        return (intptr_t) "Test lines";
    case SVC_EXTENSION:
        return (intptr_t) "*.TXT";
    case SVC_FLAGS:
        return SVCF_RECNO | SVCF_FOREIGN;
    case SVC_LOCATORSIZE:
        return 4;
    case SVC_OPEN:
        return OpenFile(Buffer);
    case SVC_CLOSE:
        CloseFile();
        return 0;
    case SVC_RECORDCOUNT:
    case SVC_COUNTRECORDS:
        return DRV_ANSWER(LineDrv.LineCount > 0 ? LineDrv.LineCount - 1 : 0);
    case SVC_FIELDCOUNT:
        return FieldCount();
    case SVC_GETNAME:
        return GetPart(0, FieldNumber, Buffer, Count);
    case SVC_GETKEY:
    case SVC_GETFIELD:
        ++LineDrv.Reads;
        Hold(Index);
        return GetPart((long)Index + 1, FieldNumber, Buffer, Count);
    case LINEDRV_READS:
        return DRV_ANSWER(LineDrv.Reads);
    case LINEDRV_HOLD:
        __atomic_store_n(&LineDrv.HoldAt, Index, __ATOMIC_SEQ_CST);
        return 1;
    case LINEDRV_HELD:
        return __atomic_load_n(&LineDrv.Held, __ATOMIC_SEQ_CST);
    default:
        return 0;
    }
}
