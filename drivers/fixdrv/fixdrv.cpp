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

#include "drvmodule.h"
#include "drvtext.h"

namespace {

constexpr unsigned MaxFields = 256; // field dots of the header line; further dots are ignored
constexpr uint32_t TabStop = 8;
constexpr uint32_t Unlimited = UINT32_MAX;

constexpr int FieldDot = '.';

// Driver state, module-wide: the header line of the open file (drvtext.h).
struct DriverState {
    uint16_t FieldCount = 0;
    uint32_t FieldColumn[MaxFields] = {}; // the column of each field's dot in the header line
};
DriverState State;

// The characters of one line, tabs expanded, each at its column.
struct Line {
    DrvWindow *b;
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
        int c = DrvAheadByte(b, p);
        if (DrvTextEnd(c))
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
    l.b = DrvTextWindow();
    l.p = DrvTextLineStart(Locator);
    return l.p >= 0;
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
    Line l;
    if (!DrvTextOpen(Path))
        return 0;
    if (!ReadLine(0, l)) {
        DrvTextClose();
        return 0;
    }
    ReadHeader(l);
    DrvTextFirstRecord(DrvTextNextLine(0));
    return 1;
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = "ASCII (SDF)", .Mask = "*.SDF", .Flags = SVCF_FOREIGN, .LocatorSize = 4, .Open = Open,
    .Close = DrvTextClose, .FieldCount = &State.FieldCount, .CountRecords = DrvTextCount,
    .ScanRecords = DrvTextScan, .GetName = GetName, .GetField = GetField,
    .TakeTable = DrvTextTake};
// clang-format on

} // namespace

DRV_ENTRY(Module)
