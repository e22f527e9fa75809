/*
 * fixdrv.cpp - FIXDRV.DBD, the driver for ASCII text files in SDF form ("*.SDF").
 *
 * One record per line, every field at a fixed column. The first line is the header line: each
 * "." in it marks the column where a field begins, and the text after the dot, up to the next
 * dot, names the field. Every later line is one record; field i runs from the column of dot i
 * to the column before dot i + 1, the last field to the end of the line. Columns count from 0
 * after tabs are expanded to stops every 8 columns. A record's locator is the file offset just
 * past the line end before it. The host counts (SVC_COUNTRECORDS) and scans (SVC_SCANRECORDS)
 * once and keeps the locators in its index file; a field is then read from the block cached
 * around the record's locator.
 *
 * Line ends are CR, CR LF and LF. After a CR LF the next line's locator is the offset of the LF,
 * which is skipped at the line's start; after a lone LF it is the offset just past it. Text after
 * the last line end is no record. Lines are read in full whatever their length, tabs expanded;
 * a zero byte ends a line's text but hides no line end from the count and the scan.
 */
#include <stddef.h>
#include <stdint.h>

#include "drvfile.h"
#include "drvmodule.h"
#include "drvtext.h"

namespace {

constexpr uint16_t LocatorSize = 4;
// Records are read in file order when the host searches: a window of this many bytes serves
// most of them without a system call. Every answer is that of a single 2048-byte block.
constexpr size_t BlockSize = 64 * 1024;
constexpr unsigned MaxFields = 256; // field dots of the header line; further dots are ignored
constexpr uint32_t TabStop = 8;
constexpr uint32_t Unlimited = UINT32_MAX;

constexpr int FieldDot = '.';
constexpr int CR = '\r';
constexpr int LF = '\n';

// Driver state, module-wide: one open data file for every caller of the library.
struct DriverState {
    int Handle = -1; // the open data file, -1 none
    uint16_t FieldCount = 0;
    uint32_t FieldColumn[MaxFields] = {}; // the column of each field's dot in the header line
    int64_t FirstRecord = 0;              // locator of record 0: just past the header line's end
    int64_t Counted = -1; // the last SVC_COUNTRECORDS answer since SVC_OPEN, -1 none
    DrvBlock Cache = {-1, -1, 0, nullptr, 0}; // the cached block and its locator
    DrvKept Kept = {nullptr, 0, 0};           // locators the count found, for the scan
    unsigned char Block[BlockSize];
};
DriverState State;

DrvBlock &Cache() {
    if (!State.Cache.Data) {
        State.Cache.Data = State.Block;
        State.Cache.Size = BlockSize;
    }
    State.Cache.Fd = State.Handle;
    return State.Cache;
}

// The end of a line's text: the line end, a zero byte, or the end of the file.
inline bool LineEnd(int c) {
    return c <= 0 || c == CR || c == LF;
}

// The characters of one line, tabs expanded, each at its column.
struct Line {
    DrvBlock *b;
    int64_t p;           // offset of the next byte
    uint32_t Column = 0; // column of the next character
    uint32_t Blanks = 0; // blanks still owed to the tab just read

    // The next character, -1 at the end of the line.
    int Next() {
        if (Blanks) {
            Blanks--;
            Column++;
            return ' ';
        }
        int c = DrvBlockByte(b, p);
        if (LineEnd(c))
            return -1;
        p++;
        if (c == '\t') {
            Blanks = TabStop - Column % TabStop - 1;
            c = ' ';
        }
        Column++;
        return c;
    }

    // Copies the characters of columns From to From + Width - 1, at most Count of them,
    // stopping early at the end of the line, and a zero byte.
    void Copy(uint32_t From, uint32_t Width, char *Buffer, uint16_t Count) {
        while (Column < From)
            if (Next() < 0)
                break;
        uint32_t take = Width < Count ? Width : Count;
        uint32_t n = 0;
        int c;
        while (n < take && Column >= From && (c = Next()) >= 0)
            Buffer[n++] = (char)c;
        Buffer[n] = '\0';
    }
};

// The line at Locator, past the LF of a CR LF that ended the line before. False if nothing
// can be read at Locator.
bool ReadLine(int64_t Locator, Line &l) {
    DrvBlock &b = Cache();
    int c = DrvBlockByte(&b, Locator);
    if (c < 0)
        return false;
    l.b = &b;
    l.p = Locator;
    if (c == LF && Locator > 0 && DrvBlockByte(&b, Locator - 1) == CR)
        l.p++;
    return true;
}

uint32_t FieldWidth(uint16_t FieldNumber) {
    return FieldNumber + 1u < State.FieldCount
               ? State.FieldColumn[FieldNumber + 1] - State.FieldColumn[FieldNumber]
               : Unlimited;
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    Line l;
    if (!ReadLine((int64_t)(uint32_t)Index, l))
        return 0;
    l.Copy(State.FieldColumn[FieldNumber], FieldWidth(FieldNumber), Buffer, Count);
    return 1;
}

// The text after the field's dot up to the next dot, blanks included.
int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    Line l;
    if (!ReadLine(0, l))
        return 0;
    uint32_t width = FieldWidth(FieldNumber);
    l.Copy(State.FieldColumn[FieldNumber] + 1, width == Unlimited ? width : width - 1, Buffer,
           Count);
    return 1;
}

// The field columns from the header line's dots.
void ReadHeader(Line &l) {
    State.FieldCount = 0;
    int c;
    while (State.FieldCount < MaxFields && (c = l.Next()) >= 0)
        if (c == FieldDot)
            State.FieldColumn[State.FieldCount++] = l.Column - 1;
}

int Open(const char *Path) {
    if (State.Handle >= 0)
        DrvClose(State.Handle); // its state is replaced: nothing could read it again
    State.Handle = DrvOpenRead(Path);
    State.Counted = -1;
    DrvKeptFree(&State.Kept);
    DrvBlockForget(&Cache());
    Line l;
    if (State.Handle < 0)
        return 0;
    if (!ReadLine(0, l)) {
        DrvClose(State.Handle);
        State.Handle = -1;
        return 0;
    }
    ReadHeader(l);
    int64_t next = DrvNextLine(&Cache(), 0);
    State.FirstRecord = next >= 0 ? next : DrvFileSize(State.Handle);
    return 1;
}

void Close() {
    DrvClose(State.Handle);
    State.Handle = -1;
    DrvKeptFree(&State.Kept);
    DrvBlockForget(&Cache());
}

int32_t CountRecords() {
    if (State.Handle < 0)
        return 0;
    uint32_t n = DrvCountLineEnds(&Cache(), State.FirstRecord, &State.Kept);
    State.Counted = n;
    return (int32_t)n;
}

// Entry 0 is the first-record locator, entry k + 1 the offset just past line end k after it.
// After a count the table holds exactly count + 1 entries, even if the file has grown since;
// the locators the count kept serve without reading the file again.
int32_t ScanRecords(unsigned char *Table) {
    if (State.Handle < 0)
        return 0;
    DrvPut32(Table, (uint32_t)State.FirstRecord);
    if (State.Counted >= 0 &&
        DrvKeptTake(&State.Kept, (uint32_t)State.Counted, Table + LocatorSize))
        return State.Counted;
    uint32_t limit = State.Counted >= 0 ? (uint32_t)State.Counted : INT32_MAX;
    return (int32_t)DrvScanLineEnds(&Cache(), State.FirstRecord, Table + LocatorSize, limit);
}

constexpr DrvModule Module = {
    .Name = "ASCII (SDF)",
    .Mask = "*.SDF",
    .Flags = SVCF_FOREIGN,
    .LocatorSize = LocatorSize,
    .Open = Open,
    .Close = Close,
    .FieldCount = &State.FieldCount,
    .CountRecords = CountRecords,
    .ScanRecords = ScanRecords,
    .GetName = GetName,
    .GetField = GetField,
};

} // namespace

DRV_ENTRY(Module)
