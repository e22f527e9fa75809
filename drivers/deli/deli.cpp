/*
 * deli.cpp - DELI.DBD, the driver for comma-delimited text files ("*.TXT").
 *
 * One record per line, fields separated by commas; a field whose first character is a double
 * quote runs to the next double quote, commas included; two quotes in a row inside it stand for
 * one quote, as every spreadsheet writes it. The first line names the fields and is also record
 * 0; a UTF-8 byte-order mark in front of it is no part of the first name. A record's locator is the
 * file offset of its line. The driver cannot know the record count without reading the whole file:
 * the host counts (SVC_COUNTRECORDS) and scans (SVC_SCANRECORDS) once and keeps the locators in its
 * index file; a field is then read from the block cached around the record's locator.
 *
 * Line ends are CR, CR LF and LF. After a CR LF the next line's locator is the offset of the LF,
 * which is skipped as the line's leading white space; after a lone LF it is the offset just past
 * it. Text after the last line end is a record too, unless it is only the DOS end-of-file mark
 * (Ctrl-Z). Lines are read in full whatever their length;
 * a zero byte ends a line's text but hides no line end from the count and the scan. A UTF-16
 * file (its byte-order mark) is refused: it is the CSV driver's.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "drvcodepage.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvscan.h"
#include "drvtext.h"

namespace {

constexpr unsigned MaxFields = 0xFFFF; // field numbers are 16-bit

constexpr int Quote = '"';
constexpr int Comma = ',';
constexpr int CR = '\r';
constexpr int LF = '\n';
constexpr int CtrlZ = 0x1A;

// Driver state, module-wide, beside the open file drvtext.h keeps.
struct DriverState {
    uint16_t FieldCount = 0; // fields of the first line
    int64_t Counted = -1;    // the last SVC_COUNTRECORDS answer since SVC_OPEN, -1 none
    uint32_t LineEnds = 0;   // line ends that count found; one record fewer without a tail
    int64_t End = 0;         // the file's size at that count: the last record's end
    uint32_t Generation = 0; // opens and closes, to tell a thread's window is stale
};
DriverState State;

// What a field read goes through: a read-ahead window over the open file and where the last
// field walk stopped, so that reading a record's fields in order walks its line once (the
// record's locator, the field number and the file offset of that field). SVC_GETFIELD uses
// the driver's one reader; SVC_READRANGE the calling thread's (DrvReadRange).
struct Reader {
    DrvWindow *W;
    DrvWalk Walk = {-1, 0, 0};
};
Reader Main{DrvTextWindow()};

// The first character of the line at Locator: past the LF of a CR LF that ended the line before,
// and past blanks and tabs. -1 if nothing can be read at Locator.
int64_t LineStart(DrvWindow *b, int64_t Locator) {
    int c = DrvAheadByte(b, Locator);
    if (c < 0)
        return -1;
    int64_t p = Locator;
    if (c == LF && Locator > 0 && DrvAheadByte(b, Locator - 1) == CR)
        c = DrvAheadByte(b, ++p);
    if (p == 0 && c == 0xEF && DrvAheadByte(b, 1) == 0xBB && DrvAheadByte(b, 2) == 0xBF)
        c = DrvAheadByte(b, p = 3);
    while (c == ' ' || c == '\t')
        c = DrvAheadByte(b, ++p);
    return p;
}

// Moves past one field that begins at p: a quoted text first, then up to and past the next comma.
// False when the line ends first (the record has no further field).
bool SkipField(DrvWindow *b, int64_t &p) {
    int c = DrvAheadByte(b, p);
    if (c == Quote) {
        for (;;) {
            do
                c = DrvAheadByte(b, ++p);
            while (c != Quote && !DrvTextEnd(c));
            if (c != Quote)
                return false;
            c = DrvAheadByte(b, ++p);
            if (c != Quote)
                break; // the closing quote; a doubled one stands for a quote
        }
    }
    while (c != Comma) {
        if (DrvTextEnd(c))
            return false;
        c = DrvAheadByte(b, ++p);
    }
    ++p;
    return true;
}

// Where a walk to field FieldNumber of the record at Locator may start: field *From at *At, a
// field the last walk passed on that record, or field 0 (*At -1: the line start is to be found).
void WalkFrom(const Reader &rd, uint16_t FieldNumber, int64_t Locator, unsigned *From,
              int64_t *At) {
    *From = 0;
    *At = -1;
    if (rd.Walk.Locator == Locator && rd.Walk.Field <= FieldNumber) {
        *From = rd.Walk.Field;
        *At = rd.Walk.Offset;
    }
}

void WalkReached(Reader &rd, int64_t Locator, unsigned Field, int64_t At) {
    rd.Walk.Locator = Locator;
    rd.Walk.Field = Field;
    rd.Walk.Offset = At;
}

// The offset of field FieldNumber of the record at Locator, or -1 if it has no such field.
int64_t FindField(Reader &rd, uint16_t FieldNumber, int64_t Locator) {
    DrvWindow *b = rd.W;
    unsigned n;
    int64_t p;
    WalkFrom(rd, FieldNumber, Locator, &n, &p);
    if (p < 0 && (p = LineStart(b, Locator)) < 0)
        return -1;
    for (; n < FieldNumber; n++)
        if (!SkipField(b, p))
            return -1;
    WalkReached(rd, Locator, n, p);
    return p;
}

// Byte classes of the field walk below: one table lookup a byte instead of four comparisons.
enum : unsigned char { Plain = 0, IsComma = 1, IsQuote = 2, IsEnd = 4 };
struct ClassTable {
    unsigned char c[256];
    constexpr ClassTable() : c() {
        c[0] = c[CR] = c[LF] = IsEnd;
        c[Comma] = IsComma;
        c[Quote] = IsQuote;
    }
};
constexpr ClassTable Classes;

// GetField's walk over the cached block's bytes in place, for the common case of a record that
// lies within the block: 1 stored, 0 no such field, -1 undecided (the walk reached the block's
// end), when GetField walks again byte by byte. Both walks give the same answers.
int FastField(Reader &rd, uint16_t FieldNumber, int64_t Locator, char *Buffer, uint16_t Count) {
    DrvWindow *b = rd.W;
    unsigned n;
    int64_t at;
    WalkFrom(rd, FieldNumber, Locator, &n, &at);
    const unsigned char *p;
    if (at >= 0) {
        // resume where the last walk of this record stopped, if the window still holds it
        if (at < b->Start || (uint64_t)(at - b->Start) >= b->Length)
            return -1;
        p = b->Bytes + (at - b->Start);
    } else {
        // the byte in front of the line too, to tell the LF of a CR LF
        size_t avail;
        p = Locator > 0 ? DrvAhead(b, Locator - 1, 2, &avail) : nullptr;
        if (!p || avail < 2)
            return -1;
        if (*++p == LF && p[-1] == CR)
            ++p;
        while (p < b->Bytes + b->Length && (*p == ' ' || *p == '\t'))
            ++p;
    }
    const unsigned char *e = b->Bytes + b->Length;
    for (; n < FieldNumber; n++) {
        if (p >= e)
            return -1;
        if (*p == Quote) {
            for (;;) {
                do
                    if (++p >= e)
                        return -1;
                while (!(Classes.c[*p] & (IsQuote | IsEnd)));
                if (*p != Quote)
                    return 0;
                if (++p >= e)
                    return -1;
                if (*p != Quote)
                    break;
            }
        }
        while (!(Classes.c[*p] & (IsComma | IsEnd)))
            if (++p >= e)
                return -1;
        if (*p != Comma)
            return 0;
        ++p;
    }
    if (p >= e)
        return -1;
    WalkReached(rd, Locator, n, b->Start + (p - b->Bytes));
    unsigned char stop = IsComma;
    if (*p == Quote) {
        stop = IsQuote;
        if (++p >= e)
            return -1;
    }
    uint16_t k = 0;
    for (; k < Count; k++, p++) {
        if (p >= e)
            return -1;
        if (Classes.c[*p] & (stop | IsEnd)) {
            if (*p != Quote || stop != IsQuote)
                break;
            if (p + 1 >= e)
                return -1;
            if (p[1] != Quote)
                break;
            ++p; // a doubled quote: one quote of the text
        }
        Buffer[k] = (char)*p;
    }
    Buffer[k] = '\0';
    return 1;
}

// Field FieldNumber of the record at Index into Buffer (Count characters and a zero byte);
// Buffer stays untouched when the record has no such field.
int ReadField(Reader &rd, uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    int r = FastField(rd, FieldNumber, (int64_t)(uint32_t)Index, Buffer, Count);
    if (r >= 0)
        return r;
    int64_t p = FindField(rd, FieldNumber, (int64_t)(uint32_t)Index);
    if (p < 0)
        return 0;
    DrvWindow *b = rd.W;
    int c = DrvAheadByte(b, p);
    int stop = Comma;
    if (c == Quote) {
        stop = Quote;
        c = DrvAheadByte(b, ++p);
    }
    uint16_t n = 0;
    while (n < Count && !DrvTextEnd(c)) {
        if (c == stop) {
            if (stop != Quote || DrvAheadByte(b, p + 1) != Quote)
                break;
            ++p; // a doubled quote: one quote of the text
        }
        Buffer[n++] = (char)c;
        c = DrvAheadByte(b, ++p);
    }
    Buffer[n] = '\0';
    return 1;
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return ReadField(Main, FieldNumber, Index, Buffer, Count);
}

// SVC_READRANGE: each record's field through the calling thread's window and walks, which
// DrvReadRange keeps from call to call (a threaded dump read an 84 MB file in 15,636 windows of
// 64 KB before, and walked each line again for every field).
int RangeField(DrvWindow *w, DrvWalk *Walk, uint16_t FieldNumber, int32_t Locator, char *Buffer,
               uint16_t Count) {
    Reader rd{w, *Walk};
    int r = ReadField(rd, FieldNumber, Locator, Buffer, Count);
    *Walk = rd.Walk;
    return r;
}

int ReadRange(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count) {
    return DrvReadRange(DrvTextWindow()->Fd, State.Generation, FieldNumber, Range, Count,
                        RangeField);
}

// SVC_SCANRANGE: a value is its line's bytes but for a doubled quote, so a needle without a
// quote, comma or line end is found in the bytes of every record whose value holds it.
int ScanRange(uint16_t FieldNumber, const SVCSCAN *Scan, uint16_t Count) {
    if (DrvNeedlesHold(Scan, "\",\r\n"))
        return 0;
    return DrvScanRange(DrvTextWindow()->Fd, State.Generation, FieldNumber, Scan, Count, -1, -1,
                        RangeField);
}

// The fields of the first line: one more than its commas outside quoted texts.
uint16_t CountFields() {
    DrvWindow *b = DrvTextWindow();
    int64_t p = LineStart(b, 0);
    if (p < 0)
        return 0;
    unsigned n = 1;
    while (n < MaxFields && SkipField(b, p))
        n++;
    return (uint16_t)n;
}

// The first bytes of the open file (at most Size), as many as it has.
size_t Head(unsigned char *Bytes, size_t Size) {
    DrvWindow *b = DrvTextWindow();
    size_t got = 0;
    for (int c; got < Size && (c = DrvAheadByte(b, int64_t(got))) >= 0; ++got)
        Bytes[got] = (unsigned char)c;
    return got;
}

const char *Refusal = nullptr; // why the last open refused the file

constexpr size_t SampleSize = 64 * 1024;
constexpr unsigned SampleLines = 20;

// Why the first lines are plainly no comma-delimited text (the CSV driver's to read), or null:
// UTF-16 without a byte-order mark (a zero byte in most odd or even places, few in the others),
// tabs or semicolons as often on every line where commas are not, or a quoted field that runs past
// its line end (a quote that begins a field and is not closed on its line, a quote on the next).
const char *NotCommaDelimited(const unsigned char *b, size_t n) {
    size_t zeros[2] = {0, 0};
    for (size_t i = 0; i < n; i++)
        zeros[i & 1] += b[i] == 0;
    for (int k = 0; k < 2; k++) // hardly any in the other places: not a run of zeros
        if (n >= 4 && zeros[k] * 5 > n && zeros[1 - k] * 8 <= zeros[k])
            return "UTF-16 text, read by the CSV driver";
    unsigned lines = 0, tabs = 0, semis = 0, commas = 0;
    bool sameTabs = true, sameSemis = true, sameCommas = true;
    bool opened = false; // the line before ended inside a quote that began a field
    for (size_t i = 0; i < n && lines < SampleLines;) {
        size_t end = i;
        unsigned t = 0, s = 0, c = 0;
        bool open = false, fieldStart = true; // inside a quote that began a field
        for (; end < n && b[end] != '\r' && b[end] != '\n'; end++) {
            unsigned char x = b[end];
            if (x == Quote && (open || fieldStart))
                open = !open;
            fieldStart = !open && (x == '\t' || x == ';' || x == ',');
            t += x == '\t';
            s += x == ';';
            c += x == ',';
        }
        if (end == n && n == SampleSize)
            break; // a line cut by the sample says nothing
        if (end > i && b[i] != '#') {
            if (opened && memchr(b + i, Quote, end - i))
                return "a quoted field runs past its line end: read by the CSV driver";
            sameTabs = sameTabs && (lines == 0 || t == tabs);
            sameSemis = sameSemis && (lines == 0 || s == semis);
            opened = open;
            sameCommas = sameCommas && (lines == 0 || c == commas);
            tabs = t, semis = s, commas = c;
            lines++;
        }
        i = end + 1;
    }
    if (lines >= 2 && !(sameCommas && commas) && ((sameTabs && tabs) || (sameSemis && semis)))
        return "fields separated by tabs or semicolons: read by the CSV driver";
    return nullptr;
}

void Close() {
    State.Generation++;
    DrvTextClose();
}

int Open(const char *Path) {
    State.Generation++;
    State.Counted = -1;
    Main.Walk.Locator = -1;
    Refusal = nullptr;
    if (!DrvTextOpen(Path))
        return 0;
    // UTF-16 text (a spreadsheet's "Unicode text") has a zero byte in every character: read
    // here it would be one field of garbage. No DOS file starts with these bytes; the CSV
    // driver, whose masks include *.TXT, reads it.
    static unsigned char head[SampleSize];
    size_t got = Head(head, sizeof head);
    uint16_t cp = DrvByteOrderMark(head, got, nullptr);
    Refusal = cp == DRV_CP_UTF16LE || cp == DRV_CP_UTF16BE ? "UTF-16 text, read by the CSV driver"
                                                           : NotCommaDelimited(head, got);
    if (Refusal) {
        DrvTextClose();
        return 0;
    }
    State.FieldCount = CountFields();
    return 1;
}

const char *LastError() {
    return Refusal;
}

// Whether the file ends in a last line without a line end: any byte but a line end, and but a
// lone Ctrl-Z (the end-of-file mark DOS editors left behind) after one.
bool HasTail(int64_t End) {
    if (End <= 0)
        return false;
    DrvWindow *b = DrvTextWindow();
    int c = DrvAheadByte(b, End - 1), before = End >= 2 ? DrvAheadByte(b, End - 2) : LF;
    if (c < 0 || before < 0 || c == CR || c == LF)
        return false;
    return !(c == CtrlZ && (before == CR || before == LF));
}

int32_t CountRecords() {
    State.End = DrvTextSize();
    if (State.End < 0)
        return 0;
    Main.Walk.Locator = -1;
    uint32_t n = DrvTextLineEnds();
    State.LineEnds = n;
    bool tail = n < INT32_MAX && HasTail(State.End);
    State.Counted = n + tail;
    return (int32_t)State.Counted;
}

// Entry 0 is 0, entry k + 1 the offset just past line end k. After a count the table holds
// exactly count + 1 entries, even if the file has grown since; the locators the count kept
// serve without reading the file again.
// A last line without a line end ends at the file's end, the table's last entry.
int32_t ScanRecords(unsigned char *Table) {
    if (DrvTextSize() < 0)
        return 0;
    if (State.Counted < 0)
        CountRecords();
    DrvPut32(Table, 0);
    Main.Walk.Locator = -1;
    uint32_t ends = State.LineEnds;
    bool tail = State.Counted > (int64_t)ends;
    ends = DrvTextLineTable(Table + 4, ends);
    if (tail)
        DrvPut32(Table + 4 * ((size_t)ends + 1), (uint32_t)State.End);
    return (int32_t)(ends + tail);
}

// SVC_TAKETABLE: the table ScanRecords would fill, from what the count kept.
int TakeTable(SVCTABLE *Table) {
    if (DrvTextSize() < 0 || State.Counted < 0)
        return 0;
    bool tail = State.Counted > (int64_t)State.LineEnds;
    if (!DrvTextTakeTable(State.LineEnds, tail ? State.End : -1, Table))
        return 0;
    Main.Walk.Locator = -1;
    return 1;
}

int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    return GetField(FieldNumber, 0, Buffer, Count);
}

// A UTF-8 byte-order mark says the file's code page; without one the file says nothing.
int32_t CodePage() {
    if (DrvTextSize() < 0)
        return 0;
    unsigned char head[3];
    return DrvByteOrderMark(head, Head(head, sizeof head), nullptr) == DRV_CP_UTF8 ? DRV_CP_UTF8
                                                                                   : 0;
}

const char *CodePageOrigin() {
    return "byte-order mark";
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = "Comma Delimited", .Mask = "*.TXT", .Flags = SVCF_FOREIGN, .LocatorSize = 4,
    .Open = Open, .Close = Close, .FieldCount = &State.FieldCount,
    .CountRecords = CountRecords, .ScanRecords = ScanRecords, .GetName = GetName,
    .GetField = GetField, .CodePage = CodePage, .LastError = LastError,
    .CodePageOrigin = CodePageOrigin, .ReadRange = ReadRange, .TakeTable = TakeTable,
    .ScanRange = ScanRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
