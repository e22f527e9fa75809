/*
 * celldrv - the SYLK driver (CELLDRV.DBD).
 *
 * A SYLK file is a sequence of text lines, each a record whose first letter names its type and
 * whose fields are separated by ";" (a doubled ";;" stands for a ";" inside a text). The driver
 * uses the ID record that opens the file, the B record with the worksheet's bounds (Y rows,
 * X columns), the C records of the cells (X column, Y row, K value) and the E record that ends
 * the file. Each worksheet row is a record and each column a field; the first row gives the
 * field names and is also record 0. A record is located by the file offset of its row's first
 * C line; the host collects these once with SVC_SCANRECORDS.
 *
 * A C or F line without X or Y keeps the column or row of the line before it, as SYLK writers
 * rely on. A cell is the C line of that row and column; a row without one gives an empty text.
 * A K value in double quotes gives its text: a doubled quote inside stands for one quote (as
 * Excel writes it), and a quote that is followed by neither ";" nor the line's end is a quote of
 * the text (LibreOffice and gnumeric write them undoubled); a doubled ";;" is the one ";" it
 * stands for, and LibreOffice's line break inside a cell (ESC, " :") a line feed; gnumeric
 * writes the line feed itself, and the text goes on over the lines that are no records. A K value
 * without quotes (a number) gives the number as written, or a date (DD.MM.YYYY) when the cell's
 * F record gives it a picture with a day or year in it (P records, in the order they stand).
 *
 * Rows are placed by their Y numbers: record 0 is the row of the first C line, record i the row
 * i below it, and a row without cells between rows with cells is an empty record (its locator
 * is 0, the ID line, which no row starts at). The record count reaches the last row with a cell
 * (within the B record's rows when there is one), and at most one record for each byte of the
 * file, so that a damaged Y number cannot make the host fill a huge table.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "drvarray.h"
#include "drvfile.h"
#include "drvformat.h"
#include "drvline.h"
#include "drvmodule.h"

/* One line taken apart. Coordinates are 0 when the line does not give them. */
struct SylkLine {
    char Type;         /* first character */
    uint32_t X, Y;     /* column and row, counted from 1 */
    const char *Value; /* the K field's value (after "K"), or null */
    size_t ValueLen;
};

/* A row's first C line. */
struct RowStart {
    uint32_t Row;
    uint32_t At;
};

static struct {
    int Handle; /* -1: no file */
    DrvLines Lines;
    uint32_t RecordCount;         /* rows from the first row with cells to the last */
    uint16_t FieldCount;          /* columns of the B record */
    int64_t FirstCell;            /* offset of the file's first C line: record 0 and the names */
    uint32_t FirstRow;            /* its row */
    std::vector<RowStart> Starts; /* by row, each row's first C line (from the first row on) */
} Sylk = {-1, {-1, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, {}};

static void FreeRow();

/* The line buffers go with the library. */
static struct Unload {
    ~Unload() {
        DrvLinesFree(&Sylk.Lines);
        FreeRow();
    }
} Unloader;

/* Splits a line into its fields. Fields after a quoted K value are part of no coordinate: a
 * cell line gives its position before its text. */
static void ParseLine(const char *s, size_t n, SylkLine *l) {
    const char *end = s + n;
    l->Type = n ? s[0] : '\0';
    l->X = l->Y = 0;
    l->Value = 0;
    l->ValueLen = 0;
    const char *p = s;
    while (p < end && *p != ';')
        p++;
    while (p < end) {
        p++; /* the ";" before a field */
        const char *f = p;
        if (f < end && *f == 'K') {
            const char *v = f + 1;
            if (v < end && *v == '"') {
                const char *q = v + 1;
                while (q < end) {
                    if (*q == '"' && q + 1 < end && q[1] == '"')
                        q += 2; /* a doubled quote */
                    else if (*q == '"' &&
                             (q + 1 == end || (q[1] == ';' && !(q + 2 < end && q[2] == ';'))))
                        break; /* the closing quote */
                    else
                        q++;
                }
                l->Value = v + 1;
                l->ValueLen = (size_t)(q - (v + 1));
                if (q == end) /* no closing quote: the rest of the line and its line end */
                    l->ValueLen = (size_t)-1;
                return;
            }
            while (p < end && !(*p == ';' && !(p + 1 < end && p[1] == ';')))
                p += (*p == ';') ? 2 : 1;
            l->Value = v;
            l->ValueLen = (size_t)(p - v);
            continue;
        }
        while (p < end && !(*p == ';' && !(p + 1 < end && p[1] == ';')))
            p += (*p == ';') ? 2 : 1;
        if (f < p && (*f == 'X' || *f == 'Y')) {
            uint32_t v = DrvDigits(f + 1, p);
            if (*f == 'X')
                l->X = v;
            else
                l->Y = v;
        }
        if (f < end && *f == '"')
            return;
    }
}

/* Reads the line at *Offset, moving *Offset past it. False at the end of the file. */
static bool ReadLine(int64_t *Offset, int64_t *Start, SylkLine *l) {
    const char *s;
    int64_t next;
    int ended;
    long n = DrvLinesRead(&Sylk.Lines, *Offset, &s, &next, &ended);
    if (n < 0 || next == *Offset)
        return false;
    *Start = *Offset;
    *Offset = next;
    ParseLine(s, (size_t)n, l);
    return true;
}

/* Copies a value, a doubled ";" or quote inside it giving one as the writer meant it, and the
 * line break ESC " :" a line feed. */
static size_t CopyValue(char *Buffer, uint16_t Count, const char *v, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len && n < Count; i++) {
        if (v[i] == 0x1B && i + 2 < len && v[i + 1] == ' ' && v[i + 2] == ':') {
            Buffer[n++] = '\n';
            i += 2;
            continue;
        }
        Buffer[n++] = v[i];
        if ((v[i] == ';' || v[i] == '"') && i + 1 < len && v[i + 1] == v[i])
            i++;
    }
    Buffer[n] = '\0';
    return n;
}

/* Cells and columns whose F record gives a date picture: Row 0 stands for a whole column. */
struct DateCell {
    uint32_t Row, Col;
};
static std::vector<DateCell> DateCells;

static bool IsDateCell(uint32_t Row, uint32_t Col) {
    for (const DateCell &d : DateCells)
        if (d.Col == Col && (d.Row == Row || d.Row == 0))
            return true;
    return false;
}

/* A picture with a day or a year in it, outside quoted literals and [...] codes. */
static bool DatePicture(const char *p) {
    bool quoted = false, bracket = false;
    for (; *p; p++) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == '[')
            bracket = true;
        else if (*p == ']')
            bracket = false;
        else if (!quoted && !bracket && strchr("dDyY", *p))
            return true;
    }
    return false;
}

/* The number of the field that begins with Letter in an F line (";P1", ";C5"), or -1. */
static long FieldNumberOf(const char *s, char Letter) {
    for (const char *p = strchr(s, ';'); p; p = strchr(p + 1, ';'))
        if (p[1] == Letter && p[2] >= '0' && p[2] <= '9')
            return strtol(p + 2, nullptr, 10);
    return -1;
}

/* A spreadsheet date serial (days since 30.12.1899, the fraction the time of day) as text. */
static bool SerialDate(const char *v, size_t len, char *Out, size_t Size) {
    char num[64];
    if (len == 0 || len >= sizeof num)
        return false;
    memcpy(num, v, len);
    num[len] = '\0';
    char *end;
    double serial = strtod(num, &end);
    if (*end || serial < 1 || serial > 2958465)
        return false;
    long days = (long)serial;
    /* the civil date of the day: serial 25569 is 1 January 1970 */
    long z = days - 25569 + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    long y = yoe + era * 400 + (m <= 2);
    long secs = (long)((serial - (double)days) * 86400 + 0.5);
    if (secs)
        snprintf(Out, Size, "%02ld.%02ld.%04ld %02ld:%02ld:%02ld", d, m, y, secs / 3600 % 24,
                 secs / 60 % 60, secs % 60);
    else
        snprintf(Out, Size, "%02ld.%02ld.%04ld", d, m, y);
    return true;
}

/* Whether a line is a record: a type of one or two capitals ("C", "ID", "NN") alone or before
 * a ";". Any other line goes on with a text a line feed cut, as gnumeric writes a cell's line
 * break. */
static bool IsRecord(const char *s, long n) {
    long i = 0;
    while (i < n && i < 2 && s[i] >= 'A' && s[i] <= 'Z')
        i++;
    return i > 0 && (i == n || s[i] == ';');
}

/* After an unclosed text of n bytes in Buffer: the lines from Next on that are no records, up
 * to the one that ends in the closing quote, each after a line feed. Answers the new length, or -1
 * when no closing quote came. */
static long ContinueText(char *Buffer, uint16_t Count, size_t n, int64_t Next) {
    for (bool first = true;; first = false) {
        const char *s;
        int64_t next;
        int ended;
        long len = DrvLinesRead(&Sylk.Lines, Next, &s, &next, &ended);
        if (len < 0 || next == Next || IsRecord(s, len))
            return first ? -1 : (long)n; /* a text that goes on ends where the records resume */
        if (n < Count)
            Buffer[n++] = '\n';
        bool closed = len > 0 && s[len - 1] == '"';
        n += CopyValue(Buffer + n, (uint16_t)(Count - n), s, (size_t)(closed ? len - 1 : len));
        if (closed)
            return (long)n;
        Next = next;
    }
}

static void StoreValue(const SylkLine &l, char *Buffer, uint16_t Count, uint32_t Row, uint32_t Col,
                       int64_t Next) {
    if (!l.Value) {
        Buffer[0] = '\0';
        return;
    }
    char date[96];
    if (l.ValueLen != (size_t)-1 && l.Value[-1] != '"' && IsDateCell(Row, Col) &&
        SerialDate(l.Value, l.ValueLen, date, sizeof date)) {
        CopyValue(Buffer, Count, date, strlen(date));
        return;
    }
    if (l.ValueLen == (size_t)-1) {
        /* An unclosed text goes on over the lines that are no records; without them it keeps
         * the rest of the line followed by a line feed. */
        size_t n = CopyValue(Buffer, Count, l.Value, strlen(l.Value));
        if (ContinueText(Buffer, Count, n, Next) >= 0)
            return;
        if (n < Count) {
            Buffer[n] = '\n';
            Buffer[n + 1] = '\0';
        }
        return;
    }
    CopyValue(Buffer, Count, l.Value, l.ValueLen);
}

/* The C lines of the row last walked, kept so that reading field after field of one record
 * walks the row once. */
typedef struct RowCell {
    uint32_t Col;
    int64_t At;
} RowCell;

static struct {
    bool Valid;
    int64_t Start;   /* the row's locator */
    bool Readable;   /* the row begins with a C line */
    bool Ended;      /* the next row began (false: an E record or the end of the file came) */
    DrvArray Cells;  /* RowCell */
    uint32_t MaxCol; /* the largest column among Cells */
    uint32_t Number; /* the row's number, counted from 1 */
} Row = {false, 0, false, false, DRV_ARRAY_INIT(RowCell), 0, 0};

static void FreeRow() {
    DrvArrayFree(&Row.Cells);
    Row.Valid = false;
}

static bool AddCell(uint32_t Col, int64_t At) {
    RowCell cell = {Col, At};
    if (!DrvArrayPush(&Row.Cells, &cell))
        return false;
    Row.MaxCol = Col > Row.MaxCol ? Col : Row.MaxCol;
    return true;
}

/* Walks the whole file once: the date pictures (P records) and the cells and columns their F
 * records format, the first C line of every row and what the cells reach.
 * A file without a B record (LibreOffice writes none) has as many columns as its cells reach. */
static void MeasureCells(bool Bounds, uint32_t BoundRows) {
    int64_t off = 0, at;
    uint32_t row = 1, col = 1, rows = 0, cols = 0;
    std::vector<bool> pictures;
    SylkLine l;
    DateCells.clear();
    Sylk.Starts.clear();
    while (ReadLine(&off, &at, &l) && l.Type != 'E') {
        if (l.Type == 'P' && strncmp(Sylk.Lines.Line, "P;P", 3) == 0)
            pictures.push_back(DatePicture(Sylk.Lines.Line + 3));
        if (l.Type != 'C' && l.Type != 'F')
            continue;
        if (l.Y)
            row = l.Y;
        if (l.X)
            col = l.X;
        if (l.Type == 'F') {
            long pic = FieldNumberOf(Sylk.Lines.Line, 'P');
            if (pic < 0 || (size_t)pic >= pictures.size() || !pictures[(size_t)pic])
                continue;
            long column = FieldNumberOf(Sylk.Lines.Line, 'C');
            if (column > 0 && !l.X && !l.Y)
                DateCells.push_back({0, (uint32_t)column});
            else
                DateCells.push_back({row, col});
            continue;
        }
        rows = row > rows ? row : rows;
        cols = col > cols ? col : cols;
        if (row >= Sylk.FirstRow && at <= 0xFFFFFFFF &&
            (Sylk.Starts.empty() || Sylk.Starts.back().Row != row))
            Sylk.Starts.push_back({row, (uint32_t)at});
    }
    if (!Bounds)
        Sylk.FieldCount = (uint16_t)(cols > 0xFFFF ? 0xFFFF : cols);
    /* Rows written out of order: each row's first line in the file counts. */
    std::stable_sort(Sylk.Starts.begin(), Sylk.Starts.end(),
                     [](const RowStart &a, const RowStart &b) { return a.Row < b.Row; });
    Sylk.Starts.erase(
        std::unique(Sylk.Starts.begin(), Sylk.Starts.end(),
                    [](const RowStart &a, const RowStart &b) { return a.Row == b.Row; }),
        Sylk.Starts.end());
    uint32_t last = Bounds && BoundRows < rows ? BoundRows : rows;
    uint64_t count = last >= Sylk.FirstRow ? (uint64_t)last - Sylk.FirstRow + 1 : 1;
    /* Every record is taken to cost a byte of the file: Y numbers a damaged file makes huge
     * cannot make the host fill a table for rows it does not hold. */
    int64_t size = DrvFileSize(Sylk.Handle);
    if (size >= 0 && count > (uint64_t)size)
        count = (uint64_t)size;
    Sylk.RecordCount = (uint32_t)count;
}

static int Open(const char *Path) {
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    DrvLinesReset(&Sylk.Lines, fd);
    Row.Valid = false;
    int64_t off = 0, start = 0;
    SylkLine l;
    if (!ReadLine(&off, &start, &l) || strncmp(Sylk.Lines.Line, "ID", 2) != 0) {
        DrvClose(fd);
        DrvLinesFree(&Sylk.Lines);
        return 0;
    }
    uint32_t row = 0, boundRows = 0;
    bool bounds = false;
    while (ReadLine(&off, &start, &l)) {
        if (l.Type == 'E')
            break;
        if (l.Type == 'B') {
            boundRows = l.Y;
            Sylk.FieldCount = (uint16_t)(l.X > 0xFFFF ? 0xFFFF : l.X);
            bounds = true;
        } else if (l.Type == 'C' || l.Type == 'F') {
            if (l.Y)
                row = l.Y;
            if (l.Type == 'C') {
                Sylk.FirstCell = start;
                Sylk.FirstRow = row ? row : 1;
                Sylk.Handle = fd;
                MeasureCells(bounds, boundRows);
                return 1;
            }
        }
    }
    DrvClose(fd);
    DrvLinesFree(&Sylk.Lines);
    return 0;
}

static void Close() {
    if (DrvLinesClose(&Sylk.Lines, &Sylk.Handle))
        FreeRow();
}

static void WalkRow(int64_t Start) {
    Row.Valid = true;
    Row.Start = Start;
    Row.Cells.Count = 0;
    Row.MaxCol = 0;
    Row.Ended = false;
    int64_t off = Start, at;
    SylkLine l;
    Row.Readable = ReadLine(&off, &at, &l) && l.Type == 'C';
    if (!Row.Readable)
        return;
    uint32_t row = l.Y ? l.Y : 1, col = l.X ? l.X : 1;
    Row.Number = row;
    if (!AddCell(col, Start))
        return;
    while (ReadLine(&off, &at, &l) && l.Type != 'E') {
        if (l.Type != 'C' && l.Type != 'F')
            continue;
        if (l.Y && l.Y != row) {
            Row.Ended = true;
            return;
        }
        if (l.X)
            col = l.X;
        if (l.Type == 'C' && !AddCell(col, at))
            return;
    }
}

/* The cell of column FieldNumber + 1 in the row that starts at Start: the first C line of that
 * column; a row without one gives an empty text, unless an E record or the end of the file
 * ends the row. */
static int FindCell(int64_t Start, uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Sylk.Handle < 0 || FieldNumber >= Sylk.FieldCount || Start < 0)
        return 0;
    if (Start == 0) { /* a row without cells */
        Buffer[0] = '\0';
        return 1;
    }
    if (!Row.Valid || Row.Start != Start)
        WalkRow(Start);
    if (!Row.Readable)
        return 0;
    const uint32_t want = (uint32_t)FieldNumber + 1;
    const RowCell *cells = (const RowCell *)Row.Cells.Items;
    for (size_t i = 0; want <= Row.MaxCol && i < Row.Cells.Count; i++) {
        if (cells[i].Col != want)
            continue;
        int64_t off = cells[i].At, at;
        SylkLine l;
        if (!ReadLine(&off, &at, &l))
            return 0;
        StoreValue(l, Buffer, Count, Row.Number, want, off);
        return 1;
    }
    if (!Row.Ended)
        return 0;
    Buffer[0] = '\0';
    return 1;
}

/* The locator of record Record: the first C line of its row, or 0 for a row without cells. */
static uint32_t NextRecord(uint32_t Record) {
    if (Record == 0)
        return (uint32_t)Sylk.FirstCell;
    uint64_t row = (uint64_t)Sylk.FirstRow + Record;
    auto it = std::lower_bound(Sylk.Starts.begin(), Sylk.Starts.end(), row,
                               [](const RowStart &s, uint64_t r) { return s.Row < r; });
    return it != Sylk.Starts.end() && it->Row == row ? it->At : 0;
}

static int32_t ScanRecords(unsigned char *Table) {
    return Sylk.Handle >= 0 ? DrvScanEach(Table, Sylk.RecordCount, NextRecord) : 0;
}

static int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    return FindCell(Sylk.FirstCell, FieldNumber, Buffer, Count);
}

static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return FindCell((int64_t)(uint32_t)Index, FieldNumber, Buffer, Count);
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "SYLK", .Mask = "*.SLK", .Flags = SVCF_FOREIGN, .LocatorSize = 4, .Open = Open,
    .Close = Close, .RecordCount = &Sylk.RecordCount, .FieldCount = &Sylk.FieldCount,
    .ScanRecords = ScanRecords, .GetName = GetName, .GetField = GetField};
// clang-format on

DRV_ENTRY(Module)
