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
 * language, and its first row is record 0. Cells are placed by their row and column whatever
 * their order in the file (some writers store a sheet column by column): opening walks every
 * cell record once and keeps where each stands. Records follow the rows' numbers: a row without
 * cells between others is an empty record, and the last record is the last row with a cell
 * (within the range). A record is located by the file offset of its row's first cell record in
 * the file, an empty row by 0 (the opening record, no cell); the host collects these once with
 * SVC_SCANRECORDS.
 *
 * Cell texts: a label (opcode 15) gives its text after the alignment prefix; an integer (13)
 * and a number (14) give the value as the worksheet shows it in general format; a formula (16)
 * its stored result; a blank cell (12) an empty text. Field names are the labels of the names
 * row (a number there names nothing). Records that are not cells (formats, column widths...)
 * are passed over; the end-of-file record (opcode 1) and the end of the file end the sheet.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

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

/* Where a cell stands in the sheet and in the file. */
struct CellAt {
    uint16_t Row, Col;
    uint32_t At; /* its record's header */
};

static struct {
    int Handle;                    /* -1: no file */
    uint32_t RecordCount;          /* rows from the first record's to the last with a cell */
    uint16_t FieldCount;           /* end column - start column + 1 */
    bool Labels;                   /* the sheet has a label: its row names the fields */
    uint16_t NamesRow;             /* the first label's row */
    uint32_t FirstRecordRow;       /* the row of record 0 */
    std::vector<CellAt> Cells;     /* by row and column, the first of each in the file */
    std::vector<CellAt> RowStarts; /* by row, each row's first cell in the file */
    int64_t Offset;                /* where the next record is read */
    WrkRecord Record;              /* the record last read */
    DrvWindow Window;              /* reading the cells costs no system call per record */
} Wrk = {-1, 0, 0, false, 0, 0, {}, {}, 0, {0, 0, {0}}, DRV_WINDOW_INIT};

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

static bool ByPlace(const CellAt &a, const CellAt &b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
}

/* After the cells were collected in file order: sorted by place (the first of two at one place
 * counts), each row's first cell in the file, and the records from the first record's row to
 * the last row with a cell, no further than the range's last row. */
static void PlaceCells(bool Ranged, uint16_t RangeEndRow) {
    std::stable_sort(Wrk.Cells.begin(), Wrk.Cells.end(), ByPlace);
    Wrk.Cells.erase(std::unique(Wrk.Cells.begin(), Wrk.Cells.end(),
                                [](const CellAt &a, const CellAt &b) {
                                    return a.Row == b.Row && a.Col == b.Col;
                                }),
                    Wrk.Cells.end());
    Wrk.RowStarts.clear();
    for (const CellAt &c : Wrk.Cells)
        if (Wrk.RowStarts.empty() || Wrk.RowStarts.back().Row != c.Row)
            Wrk.RowStarts.push_back(c);
        else if (c.At < Wrk.RowStarts.back().At)
            Wrk.RowStarts.back().At = c.At;
    uint32_t last = Wrk.Cells.back().Row;
    if (Ranged && RangeEndRow < last)
        last = RangeEndRow;
    Wrk.RecordCount = last >= Wrk.FirstRecordRow ? last - Wrk.FirstRecordRow + 1 : 0;
    /* Every record is taken to cost a byte of the file: a damaged row number cannot make the
     * host fill a table for rows the file does not hold. */
    int64_t size = DrvFileSize(Wrk.Handle);
    if (size >= 0 && Wrk.RecordCount > (uint64_t)size)
        Wrk.RecordCount = (uint32_t)size;
}

static int Open(const char *Path) {
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    int saved = Wrk.Handle;
    Wrk.Handle = fd;
    Wrk.Offset = 0;
    DrvWindowReset(&Wrk.Window, fd);
    /* The open file's cells stay until this one is taken. */
    std::vector<CellAt> cells;
    bool labels = false, ranged = false;
    uint16_t namesRow = 0;
    uint16_t rangeEnd = 0;
    if (ReadRecord() && Wrk.Record.Opcode == OP_BOF && Wrk.Record.Length >= 2) {
        uint16_t version = DrvGet16(Wrk.Record.Body);
        if (version >= VersionFirst && version <= VersionLast) {
            for (int64_t at = Wrk.Offset; ReadRecord(); at = Wrk.Offset) {
                uint16_t op = Wrk.Record.Opcode;
                if (op == OP_RANGE && Wrk.Record.Length >= RangeSize) {
                    const unsigned char *b = Wrk.Record.Body;
                    int32_t cols =
                        (int32_t)DrvGet16(b + RangeEndCol) - DrvGet16(b + RangeStartCol) + 1;
                    Wrk.FieldCount = (uint16_t)(cols <= 0           ? 0
                                                : cols > MaxColumns ? MaxColumns
                                                                    : cols);
                    ranged = true;
                    rangeEnd = DrvGet16(b + RangeEndRow);
                } else if (op == OP_EOF) {
                    break;
                } else if (IsCell(op) && at <= 0xFFFFFFFF) {
                    if (op == OP_LABEL && !labels) {
                        labels = true;
                        namesRow = Row();
                    }
                    cells.push_back({Row(), Column(), (uint32_t)at});
                }
            }
            if (!cells.empty()) {
                /* Without a label every row is a record, from the first row with a cell. */
                uint32_t top = std::min_element(cells.begin(), cells.end(), ByPlace)->Row;
                Wrk.Cells.swap(cells);
                Wrk.Labels = labels;
                Wrk.NamesRow = namesRow;
                Wrk.FirstRecordRow = labels ? namesRow + 1u : top;
                PlaceCells(ranged, rangeEnd);
                return 1;
            }
        }
    }
    DrvClose(fd);
    Wrk.Handle = saved;
    DrvWindowReset(&Wrk.Window, saved); /* nothing read from the refused file stays */
    return 0;
}

/* The text of the cell at Row and Column; a place without a cell (or, with LabelsOnly, without
 * a label) gives an empty text. */
static int CellText(uint32_t Row, uint16_t Column, bool LabelsOnly, char *Buffer, uint16_t Count) {
    CellAt want = {(uint16_t)Row, Column, 0};
    auto it = std::lower_bound(Wrk.Cells.begin(), Wrk.Cells.end(), want, ByPlace);
    if (Row > 0xFFFF || it == Wrk.Cells.end() || it->Row != Row || it->Col != Column) {
        Buffer[0] = '\0';
        return 1;
    }
    Wrk.Offset = it->At;
    if (!ReadRecord() || !IsCell(Wrk.Record.Opcode))
        return 0;
    if (LabelsOnly && Wrk.Record.Opcode != OP_LABEL)
        Buffer[0] = '\0';
    else
        StoreCell(Buffer, Count);
    return 1;
}

/* The cell of column FieldNumber in the row whose first cell record is at Start (0: an empty
 * row). */
static int FindCell(int64_t Start, uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Wrk.Handle < 0 || FieldNumber >= Wrk.FieldCount)
        return 0;
    if (Start == 0) {
        Buffer[0] = '\0';
        return 1;
    }
    Wrk.Offset = Start;
    if (!ReadRecord() || !IsCell(Wrk.Record.Opcode))
        return 0;
    return CellText(Row(), FieldNumber, false, Buffer, Count);
}

/* The locator of record Record: its row's first cell record in the file, 0 for an empty row. */
static uint32_t NextRecord(uint32_t Record) {
    uint64_t row = (uint64_t)Wrk.FirstRecordRow + Record;
    CellAt want = {(uint16_t)(row > 0xFFFF ? 0xFFFF : row), 0, 0};
    auto it = std::lower_bound(Wrk.RowStarts.begin(), Wrk.RowStarts.end(), want, ByPlace);
    return row <= 0xFFFF && it != Wrk.RowStarts.end() && it->Row == row ? it->At : 0;
}

static int32_t ScanRecords(unsigned char *Table) {
    return Wrk.Handle >= 0 ? DrvScanEach(Table, Wrk.RecordCount, NextRecord) : 0;
}

static void Close() {
    DrvClose(Wrk.Handle);
    Wrk.Handle = -1;
    DrvWindowFree(&Wrk.Window);
    std::vector<CellAt>().swap(Wrk.Cells);
    std::vector<CellAt>().swap(Wrk.RowStarts);
}

static int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Wrk.Handle < 0 || !Wrk.Labels)
        return 0; /* the host names the fields of a sheet without labels */
    return CellText(Wrk.NamesRow, FieldNumber, true, Buffer, Count);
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
