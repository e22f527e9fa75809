/* dbfdrv - the dBase table driver (DBFDRV.DBD).
 *
 * Every record of a .DBF table is one record, every field descriptor one field. Records are
 * addressed by their 0-based number (SVCF_RECNO), so the host keeps no locator table. The
 * header and the descriptors are read once at SVC_OPEN; every value is then read straight from
 * the file with one positioned read. Date fields (type D, stored YYYYMMDD) come back as
 * DD.MM.YYYY; character, number and logical fields come back as stored, less trailing blanks.
 * Deleted records (mark '*') are counted and returned like any other. The table is only ever
 * read.
 *
 * Beyond dBase III plus: memo fields (M) come back as the first Count bytes of their text in
 * the table's .DBT (dBase III or IV blocks) or .FPT (FoxPro); Visual FoxPro's binary fields
 * integer (I), currency (Y), double (B) and date/time (T, and @) as numbers and as
 * DD.MM.YYYY HH:MM:SS; dBase 7 tables (version 4, a 68-byte header and 48-byte descriptors with
 * names of up to 31 characters) and tables of up to 2046 fields.
 */
#include "drvahead.h"
#include "drvcodepage.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvscan.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Table header: 32 bytes at offset 0, little-endian. */
enum {
    DBF_HEADER_SIZE = 32,
    DBF_HDR_RECORDS = 4,       /* 32-bit number of records */
    DBF_HDR_HEADERLENGTH = 8,  /* 16-bit offset of the first record */
    DBF_HDR_RECORDLENGTH = 10, /* 16-bit distance from one record to the next */
    DBF_HDR_LANGUAGE = 29,     /* language driver byte: the code page of the texts */
};

/* Field descriptors: 32 bytes each from offset 32, ended by the byte 0x0D. */
enum {
    DBF_DESC_SIZE = 32,
    DBF_DESC_NAME = 0, /* 11 bytes, zero-terminated when shorter */
    DBF_NAME_SIZE = 11,
    DBF_DESC_TYPE = 11,   /* type letter */
    DBF_DESC_LENGTH = 16, /* 1-byte field width */
    DBF_TERMINATOR = 0x0D,
    /* As many descriptors as a 16-bit header length can hold. */
    DBF_MAX_FIELDS = (0xFFFF - DBF_HEADER_SIZE - 1) / DBF_DESC_SIZE,
};

/* dBase 7 (version byte 4 in its low three bits): a 68-byte header, 48-byte descriptors. */
enum {
    DBF7_HEADER_SIZE = 68,
    DBF7_DESC_SIZE = 48,
    DBF7_NAME_SIZE = 32,
    DBF7_DESC_TYPE = 32,
    DBF7_DESC_LENGTH = 33,
};

/* Memo files: the block a memo field names holds its text. */
enum {
    DBT_BLOCK = 512,        /* dBase III blocks; the text ends at 0x1A */
    DBT4_BLOCKSIZE_AT = 20, /* dBase IV: the block size in the header, 16-bit */
    FPT_BLOCKSIZE_AT = 6,   /* FoxPro: big-endian 16-bit block size in the header */
    MEMO_END = 0x1A,
};
enum MemoKind { MEMO_NONE, MEMO_DBT, MEMO_FPT };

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
    unsigned char Field[DBF7_DESC_SIZE];   /* the descriptor last read */
    uint32_t RecordCount;                  /* as the header says, cut to what the file holds */
    uint16_t FieldCount;                   /* 0 .. DBF_MAX_FIELDS */
    unsigned char FieldType[DBF_MAX_FIELDS + 1];
    /* Offset of field i in a record; at most 1 + 2046 x 255. */
    uint32_t FieldOffset[DBF_MAX_FIELDS + 1];
    long n;                 /* bytes moved by the last read */
    int DescStart;          /* offset of the first descriptor: 32, or 68 in dBase 7 */
    int DescSize;           /* 32, or 48 in dBase 7 */
    int Visual;             /* Visual FoxPro: B is a double, memo numbers are binary */
    int Memo;               /* the memo file, -1 none */
    enum MemoKind MemoKind; /* how its blocks are laid out */
    uint32_t MemoBlock;     /* its block size */
} Dbf = {{0}, -1, {0}, {0}, 0, 0, {0}, {0}, 0, DBF_HEADER_SIZE, DBF_DESC_SIZE, 0, -1, MEMO_NONE, 0};

/* Values are read through the read-ahead window: the host reads records in file order when it
 * searches, so most reads cost no system call. */
static DrvWindow Window = DRV_WINDOW_INIT;

/* Copies up to Size bytes at At into Dest through the window w; the bytes copied, 0 past the
 * end of the file. */
static long ReadValue(DrvWindow *w, void *Dest, size_t Size, int64_t At) {
    return (long)DrvAheadCopy(w, At, Dest, Size);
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
    DrvClose(Dbf.Memo);
    Dbf.Memo = -1;
    Dbf.MemoKind = MEMO_NONE;
}

/* Opens the table's memo file: its name with the extension .DBT or .FPT, in either case. */
static void OpenMemo(void) {
    static const char *const Exts[] = {"dbt", "DBT", "Dbt", "fpt", "FPT", "Fpt"};
    char path[PATH_MAX + 8];
    const char *slash = strrchr(Dbf.File, '/');
    const char *dot = strrchr(Dbf.File, '.');
    size_t stem = dot && (!slash || dot > slash) ? (size_t)(dot - Dbf.File) : strlen(Dbf.File);
    for (size_t i = 0; i < sizeof Exts / sizeof Exts[0] && Dbf.Memo < 0; i++) {
        snprintf(path, sizeof path, "%.*s.%s", (int)stem, Dbf.File, Exts[i]);
        Dbf.Memo = DrvOpenRead(path);
        if (Dbf.Memo >= 0)
            Dbf.MemoKind = i < 3 ? MEMO_DBT : MEMO_FPT;
    }
    unsigned char head[32];
    if (Dbf.Memo < 0 || DrvReadAt(Dbf.Memo, head, sizeof head, 0) != (long)sizeof head) {
        DrvClose(Dbf.Memo);
        Dbf.Memo = -1;
        Dbf.MemoKind = MEMO_NONE;
        return;
    }
    if (Dbf.MemoKind == MEMO_FPT)
        Dbf.MemoBlock = (uint32_t)head[FPT_BLOCKSIZE_AT] << 8 | head[FPT_BLOCKSIZE_AT + 1];
    else if (Dbf.Header[0] != 0x83) /* dBase IV and 7 give their block size */
        Dbf.MemoBlock = DrvGet16(head + DBT4_BLOCKSIZE_AT);
    if (Dbf.MemoBlock == 0 || (Dbf.MemoKind == MEMO_DBT && Dbf.Header[0] == 0x83))
        Dbf.MemoBlock = DBT_BLOCK;
}

/* Why the last open failed, for the user (SVC_LASTERROR). */
static char OpenError[80];

/* The version bytes of dBase II to 7, FoxPro and Visual FoxPro: a file that begins with none of
 * them and does not open is no dBase file at all (a text file, say). */
static const unsigned char KnownVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63,
                                              0x7B, 0x83, 0x8B, 0x8C, 0xCB, 0xE5, 0xF5, 0xFB};

static void SayWhyOpenFailed(long headerBytes) {
    int known = 0;
    for (size_t i = 0; i < sizeof KnownVersions; i++)
        known |= Dbf.Header[0] == KnownVersions[i];
    if (headerBytes <= 0)
        snprintf(OpenError, sizeof OpenError, "an empty file");
    else if (!known)
        snprintf(OpenError, sizeof OpenError, "not a dBase file (unknown version byte 0x%02X)",
                 Dbf.Header[0]);
    else
        snprintf(OpenError, sizeof OpenError, "a damaged dBase header (version byte 0x%02X)",
                 Dbf.Header[0]);
}

static const char *LastError(void) {
    return OpenError;
}

/* Opens the table and reads its header and descriptors; 1 on success, 0 on failure, with
 * nothing left open. */
static int Open(const char *FileName) {
    /* A new open replaces the state; the earlier handle could never be used again. */
    CloseTable();
    Dbf.FieldCount = 0;
    OpenError[0] = 0;
    if (!fstrcpy(FileName))
        return 0;
    int fd = DrvOpenRead(Dbf.File);
    if (fd < 0)
        return 0;

    Dbf.n = DrvReadAt(fd, Dbf.Header, DBF_HEADER_SIZE, 0);
    long headerBytes = Dbf.n;
    /* A header length below 32 would put the records inside the header; a record length of
     * 0 would put every record at one place. */
    if (Dbf.n != DBF_HEADER_SIZE || HeaderLength() < DBF_HEADER_SIZE || RecordLength() == 0)
        goto fail;
    {
        int seven = (Dbf.Header[0] & 0x07) == 4;
        Dbf.DescStart = seven ? (int)DBF7_HEADER_SIZE : (int)DBF_HEADER_SIZE;
        Dbf.DescSize = seven ? (int)DBF7_DESC_SIZE : (int)DBF_DESC_SIZE;
        Dbf.Visual = Dbf.Header[0] == 0x30 || Dbf.Header[0] == 0x31 || Dbf.Header[0] == 0x32;
    }

    {
        /* The header length bounds the descriptors; the 0x0D terminator ends them, so that
         * the area some writers leave behind the terminator is not taken for fields. */
        int bound = (HeaderLength() - Dbf.DescStart) / Dbf.DescSize;
        int count = 0;
        int typeAt = Dbf.DescSize == DBF7_DESC_SIZE ? (int)DBF7_DESC_TYPE : (int)DBF_DESC_TYPE;
        int lengthAt =
            Dbf.DescSize == DBF7_DESC_SIZE ? (int)DBF7_DESC_LENGTH : (int)DBF_DESC_LENGTH;
        Dbf.FieldOffset[0] = DBF_MARK_SIZE;
        while (count < bound) {
            Dbf.n = DrvReadAt(fd, Dbf.Field, (size_t)Dbf.DescSize,
                              Dbf.DescStart + (int64_t)count * Dbf.DescSize);
            if (Dbf.n >= 1 && Dbf.Field[0] == DBF_TERMINATOR)
                break;
            if (Dbf.n != Dbf.DescSize || count == DBF_MAX_FIELDS)
                goto fail;
            Dbf.FieldType[count] = Dbf.Field[typeAt];
            Dbf.FieldOffset[count + 1] = Dbf.FieldOffset[count] + Dbf.Field[lengthAt];
            count++;
        }
        Dbf.FieldCount = (uint16_t)count;
    }
    {
        /* No more records than the file holds after the header: a damaged count cannot make
         * the host read (or a dump print) records that are not there. A part of a record
         * beyond the last whole one counts, the end-of-file mark 0x1A alone does not. */
        int64_t size = DrvFileSize(fd), body = size - HeaderLength();
        uint64_t held = body > 0 ? (uint64_t)body / RecordLength() : 0;
        if (body > 0 && (uint64_t)body % RecordLength() > 1)
            held++;
        Dbf.RecordCount = DrvGet32(Dbf.Header + DBF_HDR_RECORDS);
        if (size >= 0 && Dbf.RecordCount > held)
            Dbf.RecordCount = (uint32_t)held;
    }
    Dbf.Handle = fd;
    DrvWindowReset(&Window, fd);
    OpenMemo();
    return 1;

fail:
    SayWhyOpenFailed(headerBytes);
    DrvClose(fd);
    memset(Dbf.Header, 0, sizeof Dbf.Header);
    Dbf.RecordCount = 0;
    Dbf.FieldCount = 0;
    return 0;
}

/* Writes the name of field FieldNumber, cut to Count characters, into Name; 1 or 0. */
static int GetName(uint16_t FieldNumber, char *Name, uint16_t Count) {
    Dbf.n = DrvReadAt(Dbf.Handle, Dbf.Field, (size_t)Dbf.DescSize,
                      Dbf.DescStart + (int64_t)FieldNumber * Dbf.DescSize);
    if (Dbf.n != Dbf.DescSize)
        return 0;
    const char *name = (const char *)Dbf.Field + DBF_DESC_NAME;
    size_t size = Dbf.DescSize == DBF7_DESC_SIZE ? (size_t)DBF7_NAME_SIZE : (size_t)DBF_NAME_SIZE;
    DrvStoreText(Name, Count, name, strnlen(name, size));
    return 1;
}

/* Rewrites the YYYYMMDD date in Buffer[0..7] as DD.MM.YYYY and a zero byte (11 bytes). The
 * characters are moved unchecked: a blank date becomes "  .  .    ". */
static void dBaseDate(char *Buffer) {
    /* Every empty form of a date becomes the blank one ("  .  .    ", which the host shows as
     * empty): zeros (pyshp, QGIS and others store a missing date as 00000000), a date with a
     * part left blank or zero. */
    bool whole = memcmp(Buffer, "0000", 4) != 0 && memcmp(Buffer + 4, "00", 2) != 0 &&
                 memcmp(Buffer + 6, "00", 2) != 0;
    for (int i = 0; whole && i < DBF_DATE_STORED; i++)
        whole = Buffer[i] >= '0' && Buffer[i] <= '9';
    if (!whole)
        memset(Buffer, ' ', DBF_DATE_STORED);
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

/* The text of memo block Block into Buffer (at most Count bytes and a zero byte). */
static void MemoText(uint32_t Block, char *Buffer, uint16_t Count) {
    unsigned char head[8];
    int64_t at = (int64_t)Block * Dbf.MemoBlock;
    size_t len = 0;
    Buffer[0] = '\0';
    if (Block == 0 || Dbf.Memo < 0)
        return;
    if (Dbf.MemoKind == MEMO_FPT) {
        /* big-endian type and length, then the text */
        if (DrvReadAt(Dbf.Memo, head, 8, at) != 8)
            return;
        uint32_t size =
            (uint32_t)head[4] << 24 | (uint32_t)head[5] << 16 | (uint32_t)head[6] << 8 | head[7];
        long got = DrvReadAt(Dbf.Memo, Buffer, size < Count ? size : Count, at + 8);
        len = got > 0 ? (size_t)got : 0;
    } else if (DrvReadAt(Dbf.Memo, head, 8, at) == 8 && head[0] == 0xFF && head[1] == 0xFF &&
               head[2] == 0x08 && head[3] == 0x00) {
        /* dBase IV: a block mark and the length, the 8 bytes of both included */
        uint32_t size = DrvGet32(head + 4);
        size = size > 8 ? size - 8 : 0;
        long got = DrvReadAt(Dbf.Memo, Buffer, size < Count ? size : Count, at + 8);
        len = got > 0 ? (size_t)got : 0;
    } else {
        /* dBase III: the text runs to the end mark */
        long got = DrvReadAt(Dbf.Memo, Buffer, Count, at);
        len = got > 0 ? (size_t)got : 0;
        const char *end = (const char *)memchr(Buffer, MEMO_END, len);
        if (end)
            len = (size_t)(end - Buffer);
    }
    Buffer[len] = '\0';
}

/* The civil date of a Julian day number, as DD.MM.YYYY. */
static int JulianDate(char *Out, size_t Size, int64_t Day) {
    int64_t a = Day + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    int day = (int)(e - (153 * m + 2) / 5 + 1), month = (int)(m + 3 - 12 * (m / 10));
    int64_t year = 100 * b + d - 4800 + m / 10;
    return snprintf(Out, Size, "%02d.%02d.%04lld", day, month, (long long)year);
}

/* The shortest decimal text that reads back as V. */
static void Shortest(char *Out, size_t Size, double V) {
    for (int digits = 15; digits <= 17; digits++) {
        snprintf(Out, Size, "%.*g", digits, V);
        if (strtod(Out, nullptr) == V)
            return;
    }
}

/* Whether a field of this type and width holds a binary value (Visual FoxPro, dBase 7). */
static int IsBinary(unsigned char Type, uint32_t Width) {
    if (Width == 4)
        return Type == 'I' || Type == '+';
    return Width == 8 && (Type == 'Y' || Type == 'O' || Type == 'T' || Type == '@' ||
                          (Type == 'B' && Dbf.Visual));
}

/* A binary value (IsBinary) as text in Out. An empty (all zero) date/time is an empty text. */
static void BinaryValue(unsigned char Type, const unsigned char *v, char *Out, size_t Size) {
    Out[0] = '\0';
    if (Type == 'I' || Type == '+') {
        uint32_t u = DrvGet32(v);
        if (Dbf.DescSize == DBF7_DESC_SIZE) /* big-endian with the sign bit flipped */
            u = ((uint32_t)v[0] << 24 | (uint32_t)v[1] << 16 | (uint32_t)v[2] << 8 | v[3]) ^
                0x80000000u;
        snprintf(Out, Size, "%ld", (long)(int32_t)u);
    } else if (Type == 'Y') {
        int64_t c = (int64_t)((uint64_t)DrvGet32(v) | (uint64_t)DrvGet32(v + 4) << 32);
        uint64_t mag = c < 0 ? 0 - (uint64_t)c : (uint64_t)c;
        int n = snprintf(Out, Size, "%s%llu.%04u", c < 0 ? "-" : "",
                         (unsigned long long)(mag / 10000), (unsigned)(mag % 10000));
        while (n > 0 && Out[n - 1] == '0') /* 12.3400 as 12.34, 1000.0000 as 1000 */
            Out[--n] = '\0';
        if (n > 0 && Out[n - 1] == '.')
            Out[--n] = '\0';
    } else if (Type == 'B' || Type == 'O') {
        uint64_t bits = (uint64_t)DrvGet32(v) | (uint64_t)DrvGet32(v + 4) << 32;
        if (Type == 'O') { /* dBase 7: big-endian, positive numbers with the sign bit set */
            bits = 0;
            for (int i = 0; i < 8; i++)
                bits = bits << 8 | v[i];
            bits = bits >> 63 ? bits ^ 0x8000000000000000ull : ~bits;
        }
        double d;
        memcpy(&d, &bits, sizeof d);
        Shortest(Out, Size, d);
    } else { /* T, @: the Julian day and the milliseconds since midnight */
        uint32_t day = DrvGet32(v), ms = DrvGet32(v + 4);
        if (day == 0 && ms == 0)
            return;
        int n = JulianDate(Out, Size, day);
        snprintf(Out + n, Size - (size_t)n, " %02u:%02u:%02u", ms / 3600000u % 24, ms / 60000u % 60,
                 ms / 1000u % 60);
    }
}

/* Writes field FieldNumber of record Index, at most Count characters and a zero byte, into
 * Buffer through the window w; 1 or 0 (the record lies beyond the end of the file, or the field
 * does not exist). */
static int ReadField(DrvWindow *w, uint16_t FieldNumber, int32_t Index, char *Buffer,
                     uint16_t Count) {
    long n;
    int64_t at = (int64_t)HeaderLength() + (int64_t)(uint32_t)Index * RecordLength() +
                 Dbf.FieldOffset[FieldNumber];
    uint32_t width = Dbf.FieldOffset[FieldNumber + 1] - Dbf.FieldOffset[FieldNumber];
    unsigned char type = Dbf.FieldType[FieldNumber];

    if ((type == 'M' && width <= 10) || IsBinary(type, width)) {
        unsigned char raw[10];
        char text[64];
        n = ReadValue(w, raw, width, at);
        if (n <= 0)
            return 0;
        if (type == 'M' && Dbf.Memo >= 0) {
            /* the block number: 10 digits, or 4 binary bytes in Visual FoxPro */
            uint32_t block = 0;
            if (width == 4 && n == 4)
                block = DrvGet32(raw);
            else
                for (long i = 0; i < n; i++)
                    if (raw[i] >= '0' && raw[i] <= '9')
                        block = block * 10 + (uint32_t)(raw[i] - '0');
            MemoText(block, Buffer, Count);
            return 1;
        }
        if (type != 'M' && (uint32_t)n == width) {
            BinaryValue(type, raw, text, sizeof text);
            DrvStoreText(Buffer, Count, text, strlen(text));
            return 1;
        }
        /* a memo without its memo file, or a value cut by the file's end: as stored */
    }

    if (type == DBF_TYPE_DATE) {
        /* The date is converted in a buffer of ours, so a small Count gets a cut date and
         * never more than Count + 1 bytes. */
        char date[256];
        n = ReadValue(w, date, width, at);
        if (n <= 0)
            return 0;
        if (n >= DBF_DATE_STORED) {
            dBaseDate(date);
            DrvStoreText(Buffer, Count, date, DBF_DATE_SHOWN);
            return 1;
        }
        /* A date field cut short by the end of the file is returned as text. */
        size_t len = (size_t)n;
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
        n = ReadValue(w, &probe, 1, width ? at : at - Dbf.FieldOffset[FieldNumber]);
        if (n <= 0)
            return 0;
        Buffer[0] = '\0';
        return 1;
    }
    n = ReadValue(w, Buffer, want, at);
    if (n <= 0)
        return 0;
    size_t len = (size_t)n;
    while (len && Buffer[len - 1] == ' ')
        len--;
    Buffer[len] = '\0';
    return 1;
}

static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return ReadField(&Window, FieldNumber, Index, Buffer, Count);
}

/* SVC_READRANGE: through a window of this call's own over the open table (positioned reads). */
static int ReadRange(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count) {
    DrvWindow w = DRV_WINDOW_INIT;
    DrvWindowReset(&w, Window.Fd);
    for (uint32_t i = 0; i < Range->Records; ++i) {
        char *slot = Range->Values + (size_t)i * Range->Stride;
        Range->Stored[i] =
            (unsigned char)ReadField(&w, FieldNumber, (int32_t)(Range->First + i), slot, Count);
    }
    DrvWindowFree(&w);
    return 1;
}

/* Marks the records of Range from i on that the window holds whole and whose bytes of the field
 * (at Offset, Width bytes) begin no needle: Stored SVC_PASSED. Answers the first record not
 * decided: past them, or i + 1 where no record is whole in the window (it is read). */
static uint32_t PassOver(DrvWindow *w, const SVCRANGE *Range, const DrvScan *scan, uint32_t i,
                         uint32_t Offset, uint32_t Width) {
    uint32_t len = RecordLength();
    Range->Stored[i] = 0;
    int64_t at = (int64_t)HeaderLength() + (int64_t)(Range->First + i) * len;
    size_t avail;
    const unsigned char *b =
        DrvAhead(w, at, len > DRV_WINDOW_SIZE / 2 ? len : DRV_WINDOW_SIZE / 2, &avail);
    uint32_t whole = b && len ? (uint32_t)(avail / len) : 0;
    if (whole > Range->Records - i)
        whole = Range->Records - i;
    if (!whole)
        return i + 1;
    size_t length = (size_t)whole * len;
    memset(Range->Stored + i, SVC_PASSED, whole);
    for (size_t from = Offset; (from = DrvScanFind(scan, b, length, from)) < length;) {
        size_t k = from / len, in = from % len;
        if (in >= Offset) { /* else on at this record's field */
            if (in < Offset + Width)
                Range->Stored[i + k] = 0; /* read below */
            ++k;
        }
        from = k * len + Offset;
    }
    return i + whole;
}

/* SVC_SCANRANGE: the values of character, number and logical fields are their bytes less
 * trailing blanks, so a needle is found in the field's bytes of every record whose value holds
 * it; dates, memos and binary numbers are made from their bytes and not scanned. */
static int ScanRange(uint16_t FieldNumber, const SVCSCAN *Scan, uint16_t Count) {
    unsigned char type = Dbf.FieldType[FieldNumber];
    uint32_t offset = Dbf.FieldOffset[FieldNumber];
    uint32_t width = Dbf.FieldOffset[FieldNumber + 1] - offset;
    if (!strchr("CNFL", type) || !type || IsBinary(type, width) || DrvNeedlesHold(Scan, ""))
        return 0;
    const SVCRANGE *Range = &Scan->Range;
    DrvScan scan = {Scan->Needles, Scan->NeedleCount, -1, -1};
    DrvWindow w = DRV_WINDOW_INIT;
    DrvWindowReset(&w, Window.Fd);
    for (uint32_t i = 0, decided = 0; i < Range->Records; ++i) {
        if (i >= decided)
            decided = PassOver(&w, Range, &scan, i, offset, width);
        if (Range->Stored[i] == SVC_PASSED)
            continue;
        char *slot = Range->Values + (size_t)i * Range->Stride;
        Range->Stored[i] =
            (unsigned char)ReadField(&w, FieldNumber, (int32_t)(Range->First + i), slot, Count);
    }
    DrvWindowFree(&w);
    return 1;
}

/* Where the code page CodePage answered came from. */
static char CodePageFrom[24];

/* The code page the table declares: a .cpg file beside it (the shapefile convention, which
 * GDAL and others write), else the language driver byte. */
static int32_t CodePage(void) {
    if (Dbf.Handle < 0)
        return 0;
    uint16_t cp = DrvCodePageFile(Dbf.File);
    if (cp) {
        strcpy(CodePageFrom, ".cpg file");
        return cp;
    }
    static const char Hex[] = "0123456789ABCDEF";
    unsigned char ldid = Dbf.Header[DBF_HDR_LANGUAGE];
    strcpy(CodePageFrom, "language driver 0x00");
    CodePageFrom[18] = Hex[ldid >> 4];
    CodePageFrom[19] = Hex[ldid & 15];
    return DrvLanguageDriverCodePage(ldid);
}

static const char *CodePageOrigin(void) {
    return CodePageFrom;
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "dBase III plus", .Mask = "*.DBF", .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 2,
    .Open = Open, .Close = CloseTable, .RecordCount = &Dbf.RecordCount,
    .FieldCount = &Dbf.FieldCount, .GetName = GetName, .GetField = GetField, .CodePage = CodePage,
    .LastError = LastError, .CodePageOrigin = CodePageOrigin, .ReadRange = ReadRange,
    .ScanRange = ScanRange};
// clang-format on

DRV_ENTRY(Module)
