/* dbfdrv - the dBase III plus table driver (DBFDRV.DBD).
 *
 * Every record of a .DBF table is one record, every field descriptor one field. Records are
 * addressed by their 0-based number (SVCF_RECNO), so the host keeps no locator table. The
 * header and the descriptors are read once at SVC_OPEN; every value is then read straight from
 * the file with one positioned read. Date fields (type D, stored YYYYMMDD) come back as
 * DD.MM.YYYY; all other fields come back as stored, less trailing blanks. Deleted records
 * (mark '*') are counted and returned like any other. The table is only ever read.
 */
#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

#include <limits.h>
#include <string.h>

/* Table header: 32 bytes at offset 0, little-endian. */
enum {
    DBF_HEADER_SIZE = 32,
    DBF_HDR_RECORDS = 4,       /* 32-bit number of records */
    DBF_HDR_HEADERLENGTH = 8,  /* 16-bit offset of the first record */
    DBF_HDR_RECORDLENGTH = 10, /* 16-bit distance from one record to the next */
};

/* Field descriptors: 32 bytes each from offset 32, ended by the byte 0x0D. */
enum {
    DBF_DESC_SIZE = 32,
    DBF_DESC_NAME = 0, /* 11 bytes, zero-terminated when shorter */
    DBF_NAME_SIZE = 11,
    DBF_DESC_TYPE = 11,   /* type letter */
    DBF_DESC_LENGTH = 16, /* 1-byte field width */
    DBF_TERMINATOR = 0x0D,
    DBF_MAX_FIELDS = 255, /* what FieldType and FieldOffset hold */
};

/* Records: one deletion mark byte, then the fields in descriptor order. */
enum { DBF_MARK_SIZE = 1 };

/* Date fields: YYYYMMDD, returned as DD.MM.YYYY. */
enum { DBF_DATE_STORED = 8, DBF_DATE_SHOWN = 10 };
static const char DBF_TYPE_DATE = 'D';

/* The one open table, shared by every caller of the loaded library. */
static struct {
    char File[PATH_MAX + 1];               /* path of the open table: any Linux path */
    int Handle;                            /* -1 while no table is open */
    unsigned char Header[DBF_HEADER_SIZE]; /* the header as read */
    unsigned char Field[DBF_DESC_SIZE];    /* the descriptor last read */
    uint32_t RecordCount;                  /* as the header says */
    uint16_t FieldCount;                   /* 0 .. DBF_MAX_FIELDS */
    unsigned char FieldType[DBF_MAX_FIELDS + 1];
    /* Offset of field i in a record; at most 1 + 255 x 255. */
    uint16_t FieldOffset[DBF_MAX_FIELDS + 1];
    long n; /* bytes moved by the last read */
} Dbf = {{0}, -1, {0}, {0}, 0, 0, {0}, {0}, 0};

/* Values are read through the read-ahead window: the host reads records in file order when it
 * searches, so most reads cost no system call. */
static DrvWindow Window = DRV_WINDOW_INIT;

/* Copies up to Size bytes at At into Dest; the bytes copied, 0 past the end of the file. */
static long ReadValue(void *Dest, size_t Size, int64_t At) {
    size_t avail;
    const unsigned char *p = DrvAhead(&Window, At, Size, &avail);
    size_t n = avail < Size ? avail : Size;
    if (p && n)
        memcpy(Dest, p, n);
    return (long)n;
}

static uint16_t HeaderLength() {
    return DrvGet16(Dbf.Header + DBF_HDR_HEADERLENGTH);
}
static uint16_t RecordLength() {
    return DrvGet16(Dbf.Header + DBF_HDR_RECORDLENGTH);
}

/* Copies String into File; nullptr when it does not fit, so that a cut path never opens
 * some other file. */
static char *fstrcpy(const char *String) {
    size_t len = strlen(String);
    if (len >= sizeof Dbf.File)
        return nullptr;
    memcpy(Dbf.File, String, len + 1);
    return Dbf.File;
}

static void CloseTable() {
    DrvClose(Dbf.Handle);
    Dbf.Handle = -1;
    DrvWindowFree(&Window);
}

/* Opens the table and reads its header and descriptors; 1 on success, 0 on failure, with
 * nothing left open. */
static int Open(const char *FileName) {
    /* A new open replaces the state; the earlier handle could never be used again. */
    CloseTable();
    Dbf.FieldCount = 0;
    if (!fstrcpy(FileName))
        return 0;
    int fd = DrvOpenRead(Dbf.File);
    if (fd < 0)
        return 0;

    Dbf.n = DrvReadAt(fd, Dbf.Header, DBF_HEADER_SIZE, 0);
    /* A header length below 32 would put the records inside the header; a record length of
     * 0 would put every record at one place. */
    if (Dbf.n != DBF_HEADER_SIZE || HeaderLength() < DBF_HEADER_SIZE || RecordLength() == 0)
        goto fail;

    {
        /* The header length bounds the descriptors; the 0x0D terminator ends them, so that
         * the area some writers leave behind the terminator is not taken for fields. */
        int bound = HeaderLength() / DBF_DESC_SIZE - 1;
        int count = 0;
        Dbf.FieldOffset[0] = DBF_MARK_SIZE;
        while (count < bound) {
            Dbf.n = DrvReadAt(fd, Dbf.Field, DBF_DESC_SIZE,
                              DBF_HEADER_SIZE + (int64_t)count * DBF_DESC_SIZE);
            if (Dbf.n >= 1 && Dbf.Field[0] == DBF_TERMINATOR)
                break;
            if (Dbf.n != DBF_DESC_SIZE || count == DBF_MAX_FIELDS)
                goto fail;
            Dbf.FieldType[count] = Dbf.Field[DBF_DESC_TYPE];
            Dbf.FieldOffset[count + 1] =
                (uint16_t)(Dbf.FieldOffset[count] + Dbf.Field[DBF_DESC_LENGTH]);
            count++;
        }
        Dbf.FieldCount = (uint16_t)count;
    }
    Dbf.RecordCount = DrvGet32(Dbf.Header + DBF_HDR_RECORDS);
    Dbf.Handle = fd;
    DrvWindowReset(&Window, fd);
    return 1;

fail:
    DrvClose(fd);
    memset(Dbf.Header, 0, sizeof Dbf.Header);
    Dbf.RecordCount = 0;
    Dbf.FieldCount = 0;
    return 0;
}

/* Writes the name of field FieldNumber, cut to Count characters, into Name; 1 or 0. */
static int GetName(uint16_t FieldNumber, char *Name, uint16_t Count) {
    Dbf.n = DrvReadAt(Dbf.Handle, Dbf.Field, DBF_DESC_SIZE,
                      DBF_HEADER_SIZE + (int64_t)FieldNumber * DBF_DESC_SIZE);
    if (Dbf.n != DBF_DESC_SIZE)
        return 0;
    const char *name = (const char *)Dbf.Field + DBF_DESC_NAME;
    DrvStoreText(Name, Count, name, strnlen(name, DBF_NAME_SIZE));
    return 1;
}

/* Rewrites the YYYYMMDD date in Buffer[0..7] as DD.MM.YYYY and a zero byte (11 bytes). The
 * characters are moved unchecked: a blank date becomes "  .  .    ". */
static void dBaseDate(char *Buffer) {
    char x[4];
    memcpy(x, Buffer, 4);
    Buffer[0] = Buffer[6];
    Buffer[1] = Buffer[7];
    Buffer[3] = Buffer[4];
    Buffer[4] = Buffer[5];
    memcpy(Buffer + 6, x, 4);
    Buffer[2] = '.';
    Buffer[5] = '.';
    Buffer[10] = '\0';
}

/* Writes field FieldNumber of record Index, at most Count characters and a zero byte, into
 * Buffer; 1 or 0 (the record lies beyond the end of the file, or the field does not exist). */
static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    int64_t at = (int64_t)HeaderLength() + (int64_t)(uint32_t)Index * RecordLength() +
                 Dbf.FieldOffset[FieldNumber];
    uint16_t width = (uint16_t)(Dbf.FieldOffset[FieldNumber + 1] - Dbf.FieldOffset[FieldNumber]);

    if (Dbf.FieldType[FieldNumber] == DBF_TYPE_DATE) {
        /* The date is converted in a buffer of ours, so a small Count gets a cut date and
         * never more than Count + 1 bytes. */
        char date[DBF_MAX_FIELDS + 1];
        Dbf.n = ReadValue(date, width, at);
        if (Dbf.n <= 0)
            return 0;
        if (Dbf.n >= DBF_DATE_STORED) {
            dBaseDate(date);
            DrvStoreText(Buffer, Count, date, DBF_DATE_SHOWN);
            return 1;
        }
        /* A date field cut short by the end of the file is returned as text. */
        size_t len = (size_t)Dbf.n;
        while (len && date[len - 1] == ' ')
            len--;
        DrvStoreText(Buffer, Count, date, len);
        return 1;
    }

    uint16_t want = width < Count ? width : Count;
    if (want == 0) {
        /* Nothing fits (Count 0) or the field has no width: an empty text, if the record is
         * there at all. */
        char probe;
        Dbf.n = ReadValue(&probe, 1, width ? at : at - Dbf.FieldOffset[FieldNumber]);
        if (Dbf.n <= 0)
            return 0;
        Buffer[0] = '\0';
        return 1;
    }
    Dbf.n = ReadValue(Buffer, want, at);
    if (Dbf.n <= 0)
        return 0;
    size_t len = (size_t)Dbf.n;
    while (len && Buffer[len - 1] == ' ')
        len--;
    Buffer[len] = '\0';
    return 1;
}

static const DrvModule Module = {
    .Name = "dBase III plus",
    .Mask = "*.DBF",
    .Flags = SVCF_FOREIGN | SVCF_RECNO,
    .LocatorSize = 2,
    .Open = Open,
    .Close = CloseTable,
    .RecordCount = &Dbf.RecordCount,
    .FieldCount = &Dbf.FieldCount,
    .GetName = GetName,
    .GetField = GetField,
};

DRV_ENTRY(Module)
