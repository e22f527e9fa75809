/*
 * symphony - the worksheet driver for Lotus worksheet files (SYMPHONY.DBD), record format
 * versions 0x0404 to 0x0406.
 *
 * The file is a sequence of records, each a 4-byte header (opcode, body length; 16 bits each,
 * little-endian) and its body. The driver uses the opening record (opcode 0: version), the
 * worksheet range (opcode 6) and the cell records, whose bodies begin with a format byte, the
 * column and the row (16 bits each, counted from 0). The row of the first label holds the field
 * names; every following row is a record, column n is field n. A worksheet without any label
 * (a sheet of numbers) has no names from the driver, which the host then names in the user's
 * language, and its first row is record 0. A record is located by the file offset of its row's
 * first cell record; the host collects these once with SVC_SCANRECORDS. No more records are
 * reported than the file has cell records.
 *
 * Cell texts: a label (opcode 15) gives its text after the alignment prefix; an integer (13)
 * and a number (14) give the value as the worksheet shows it in general format; a formula (16)
 * its stored result; a blank cell (12) an empty text. Records that are not cells (formats,
 * column widths...) are passed over while walking a row; the end-of-file record (opcode 1) and
 * the end of the file end it.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

/* Opcodes. */
enum {
    OP_BOF = 0,
    OP_EOF = 1,
    OP_RANGE = 6,
    OP_BLANK = 12,
    OP_INTEGER = 13,
    OP_NUMBER = 14,
    OP_LABEL = 15,
    OP_FORMULA = 16
};
enum { VersionFirst = 0x0404, VersionLast = 0x0406 };
/* A worksheet has at most 256 columns; a wider range is read as that many fields. */
enum { MaxColumns = 256 };
/* Cell body layout. */
enum { CellFormat = 0, CellColumn = 1, CellRow = 3, CellValue = 5, CellHeaderSize = 5 };
/* Range body: start column, start row, end column, end row. */
enum { RangeStartCol = 0, RangeStartRow = 2, RangeEndCol = 4, RangeEndRow = 6, RangeSize = 8 };

struct WrkRecord {
    uint16_t Opcode;
    uint16_t Length;
    unsigned char Body[65536];
};

static struct {
    int Handle;           /* -1: no file */
    uint32_t RecordCount; /* end row - start row of the range */
    uint16_t FieldCount;  /* end column - start column + 1 */
    int64_t NamesOffset;  /* header of the file's first label, -1: the sheet has none */
    bool FirstRow;        /* without labels: the scan's first record is the first row itself */
    int64_t ScanOffset;   /* locator of the record last found by the scan */
    int64_t Offset;       /* where the next record is read */
    WrkRecord Record;     /* the record last read */
    DrvWindow Window;     /* walking a row costs no system call per record */
} Wrk = {-1, 0, 0, 0, false, 0, 0, {0, 0, {0}}, DRV_WINDOW_INIT};

static bool IsCell(uint16_t op) {
    return op >= OP_BLANK && op <= OP_FORMULA && Wrk.Record.Length >= CellHeaderSize;
}
static uint16_t Column() {
    return DrvGet16(Wrk.Record.Body + CellColumn);
}
static uint16_t Row() {
    return DrvGet16(Wrk.Record.Body + CellRow);
}

/* Reads Length bytes at Offset; false if the file ends first. */
static bool ReadBytes(int64_t Offset, void *Dest, size_t Length) {
    return DrvAheadCopy(&Wrk.Window, Offset, Dest, Length) == Length;
}

/* Reads the record at Wrk.Offset; false at the end of the file or on a short record. */
static bool ReadRecord() {
    unsigned char head[4];
    if (!ReadBytes(Wrk.Offset, head, 4))
        return false;
    Wrk.Record.Opcode = DrvGet16(head);
    Wrk.Record.Length = DrvGet16(head + 2);
    if (Wrk.Record.Length && !ReadBytes(Wrk.Offset + 4, Wrk.Record.Body, Wrk.Record.Length))
        return false;
    Wrk.Offset += 4 + Wrk.Record.Length;
    return true;
}

/* A number as a worksheet shows it in general format: up to 15 significant digits, no
 * trailing zeros, an exponent only for very large or very small magnitudes. */
static size_t FormatNumber(double v, char *out, size_t size) {
    if (isnan(v) || isinf(v)) {
        out[0] = '\0';
        return 0;
    }
    if (v == 0)
        v = 0; /* no "-0" */
    int n = snprintf(out, size, "%.15g", v);
    return n < 0 ? 0 : (size_t)n;
}

static void StoreCell(char *Buffer, uint16_t Count) {
    const unsigned char *b = Wrk.Record.Body;
    size_t len = Wrk.Record.Length;
    char num[64];
    switch (Wrk.Record.Opcode) {
    case OP_LABEL: {
        /* The text after the alignment prefix, up to its zero byte. */
        const char *t = (const char *)b + CellValue + 1;
        size_t max = len > CellValue + 1 ? len - (CellValue + 1) : 0;
        const char *z = (const char *)memchr(t, 0, max);
        DrvStoreText(Buffer, Count, t, z ? (size_t)(z - t) : max);
        return;
    }
    case OP_INTEGER:
        if (len >= CellValue + 2) {
            int n = snprintf(num, sizeof num, "%d", (int)(int16_t)DrvGet16(b + CellValue));
            DrvStoreText(Buffer, Count, num, (size_t)n);
            return;
        }
        break;
    case OP_NUMBER:
    case OP_FORMULA:
        if (len >= CellValue + 8) {
            uint64_t bits =
                (uint64_t)DrvGet32(b + CellValue) | ((uint64_t)DrvGet32(b + CellValue + 4) << 32);
            double v;
            memcpy(&v, &bits, sizeof v);
            DrvStoreText(Buffer, Count, num, FormatNumber(v, num, sizeof num));
            return;
        }
        break;
    default:
        break;
    }
    Buffer[0] = '\0';
}

/* Every row takes a cell record of 9 bytes at least: a damaged range cannot claim more. */
static void CapRecords(int64_t FileSize) {
    if (FileSize >= 0 && Wrk.RecordCount > (uint64_t)FileSize / (4 + CellHeaderSize))
        Wrk.RecordCount = (uint32_t)((uint64_t)FileSize / (4 + CellHeaderSize));
}

static int Open(const char *Path) {
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    int saved = Wrk.Handle;
    Wrk.Handle = fd;
    Wrk.Offset = 0;
    DrvWindowReset(&Wrk.Window, fd);
    int64_t firstCell = -1, size = DrvFileSize(fd);
    Wrk.FirstRow = false;
    if (ReadRecord() && Wrk.Record.Opcode == OP_BOF && Wrk.Record.Length >= 2) {
        uint16_t version = DrvGet16(Wrk.Record.Body);
        if (version >= VersionFirst && version <= VersionLast) {
            while (ReadRecord()) {
                uint16_t op = Wrk.Record.Opcode;
                if (op == OP_RANGE && Wrk.Record.Length >= RangeSize) {
                    const unsigned char *b = Wrk.Record.Body;
                    int32_t cols =
                        (int32_t)DrvGet16(b + RangeEndCol) - DrvGet16(b + RangeStartCol) + 1;
                    int32_t rows = (int32_t)DrvGet16(b + RangeEndRow) - DrvGet16(b + RangeStartRow);
                    Wrk.FieldCount = (uint16_t)(cols <= 0           ? 0
                                                : cols > MaxColumns ? MaxColumns
                                                                    : cols);
                    Wrk.RecordCount = (uint32_t)(rows > 0 ? rows : 0);
                } else if (op == OP_LABEL && IsCell(op)) {
                    Wrk.NamesOffset = Wrk.ScanOffset = Wrk.Offset - Wrk.Record.Length - 4;
                    CapRecords(size);
                    return 1;
                } else if (op == OP_EOF) {
                    break;
                } else if (IsCell(op) && firstCell < 0) {
                    firstCell = Wrk.Offset - Wrk.Record.Length - 4;
                }
            }
            if (firstCell >= 0) { /* no label at all: every row is a record */
                Wrk.NamesOffset = -1;
                Wrk.ScanOffset = firstCell;
                Wrk.FirstRow = true;
                Wrk.RecordCount++;
                CapRecords(size);
                return 1;
            }
        }
    }
    DrvClose(fd);
    Wrk.Handle = saved;
    DrvWindowReset(&Wrk.Window, saved); /* nothing read from the refused file stays */
    return 0;
}

/* The cell of column FieldNumber in the row whose first record is at Start. */
static int FindCell(int64_t Start, uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Wrk.Handle < 0 || FieldNumber >= Wrk.FieldCount)
        return 0;
    Wrk.Offset = Start;
    if (!ReadRecord() || !IsCell(Wrk.Record.Opcode))
        return 0;
    const uint16_t row = Row();
    for (;;) {
        if (IsCell(Wrk.Record.Opcode)) {
            if (Row() != row) { /* the row has no cell in that column */
                Buffer[0] = '\0';
                return 1;
            }
            if (Column() == FieldNumber) {
                StoreCell(Buffer, Count);
                return 1;
            }
        } else if (Wrk.Record.Opcode == OP_EOF) {
            Buffer[0] = '\0';
            return 1;
        }
        if (!ReadRecord())
            return 0;
    }
}

/* The locator of the next record: the first cell of the row after the one the scan is at. */
static uint32_t NextRecord(uint32_t) {
    if (Wrk.FirstRow) {
        Wrk.FirstRow = false;
        return (uint32_t)Wrk.ScanOffset;
    }
    Wrk.Offset = Wrk.ScanOffset;
    if (!ReadRecord() || !IsCell(Wrk.Record.Opcode))
        return DRV_LOCATOR_END;
    const uint16_t row = Row();
    for (;;) {
        int64_t at = Wrk.Offset;
        if (!ReadRecord() || Wrk.Record.Opcode == OP_EOF)
            return DRV_LOCATOR_END;
        if (IsCell(Wrk.Record.Opcode) && Row() != row) {
            Wrk.ScanOffset = at;
            return (uint32_t)at;
        }
    }
}

static int32_t ScanRecords(unsigned char *Table) {
    return Wrk.Handle >= 0 ? DrvScanEach(Table, Wrk.RecordCount, NextRecord) : 0;
}

static void Close() {
    DrvClose(Wrk.Handle);
    Wrk.Handle = -1;
    DrvWindowFree(&Wrk.Window);
}

static int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Wrk.NamesOffset < 0)
        return 0; /* the host names the fields of a sheet without labels */
    return FindCell(Wrk.NamesOffset, FieldNumber, Buffer, Count);
}

static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    if ((uint32_t)Index == DRV_LOCATOR_END)
        return 0;
    return FindCell((int64_t)(uint32_t)Index, FieldNumber, Buffer, Count);
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "Lotus Symphony", .Mask = "*.WRK;*.WK1;*.WKS", .Flags = SVCF_FOREIGN, .LocatorSize = 4,
    .Open = Open, .Close = Close, .RecordCount = &Wrk.RecordCount, .FieldCount = &Wrk.FieldCount,
    .ScanRecords = ScanRecords, .GetName = GetName, .GetField = GetField};
// clang-format on

DRV_ENTRY(Module)
