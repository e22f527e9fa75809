/*
 * superdrv.cpp - the SUPERDRV.DBD driver: reads Super DB2 databases (*.SBD).
 *
 * A database is two files: the data file the user picks and a catalog of the same name whose
 * last character is C (DATA.SBD -> DATA.SBC). The catalog is CR LF text: lines 1-69 are passed
 * over, line 70 holds the field count, and each field then takes seven lines, its name and its
 * width first. The data file is a row of slots of (record length + 8) bytes; slot 0 holds no
 * record, record r is slot r + 1 and its fields follow the slot's first 8 bytes in catalog
 * order. Records are addressed by their 0-based number (SVCF_RECNO). Values come back as
 * stored, less trailing blanks. Both files are opened for reading only.
 */
#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned LINE_SIZE = 128; // a catalog line is read in pieces of up to 128 bytes
constexpr unsigned FIELDCOUNT_LINE = 70;
constexpr unsigned LINES_PER_FIELD = 7; // name, width and five lines passed over
constexpr unsigned MAX_FIELDS = 127;    // the field offset table's 128 entries
constexpr unsigned SLOT_HEADER = 8;     // bytes before the fields of every slot
constexpr char CATALOG_LAST = 'C';

struct SuperState {
    int DataFile = -1;
    int CatalogFile = -1;
    uint32_t RecordCount = 0;
    uint16_t FieldCount = 0;
    uint32_t RecordLength = 0;
    int64_t FieldListOffset = 0;               // catalog offset of line 71
    uint32_t FieldOffset[MAX_FIELDS + 1] = {}; // entry i + 1 = entry i + width of field i
    char Names[MAX_FIELDS][LINE_SIZE + 1] = {};
    DrvWindow Data = DRV_WINDOW_INIT; // values are read through it: a search costs few reads
};

SuperState Super;

// One catalog line from *Pos: up to 128 bytes, ending at the first CR, which with the byte
// behind it (the LF) is passed over. Without a CR the piece read counts as a line. False at
// the end of the catalog.
bool ReadLine(int64_t *Pos, char *Line, size_t *Length) {
    long got = DrvReadAt(Super.CatalogFile, Line, LINE_SIZE, *Pos);
    if (got <= 0)
        return false;
    const void *cr = memchr(Line, '\r', (size_t)got);
    size_t n = cr ? (size_t)((const char *)cr - Line) : (size_t)got;
    *Pos += cr ? (int64_t)n + 2 : (int64_t)n;
    Line[n] = 0;
    *Length = n;
    return true;
}

// A number: leading bytes up to 0x20 passed over within the line, then its decimal digits.
// A line without a digit gives 0; numbers above 65535 are cut to 65535.
uint32_t LineNumber(const char *Line, size_t Length) {
    size_t i = 0;
    while (i < Length && (unsigned char)Line[i] <= 0x20)
        i++;
    uint32_t v = 0;
    for (; i < Length && Line[i] >= '0' && Line[i] <= '9'; i++) {
        v = v * 10 + (uint32_t)(Line[i] - '0');
        if (v > 0xFFFF)
            v = 0xFFFF;
    }
    return v;
}

void CloseFiles() {
    DrvClose(Super.DataFile);
    DrvClose(Super.CatalogFile);
    Super.DataFile = Super.CatalogFile = -1;
    DrvWindowFree(&Super.Data);
}

int Fail() {
    CloseFiles();
    Super.RecordCount = 0;
    Super.FieldCount = 0;
    return 0;
}

int Open(const char *Path) {
    CloseFiles();
    size_t len = strlen(Path);
    if (len == 0)
        return 0;
    Super.DataFile = DrvOpenRead(Path);
    DrvWindowReset(&Super.Data, Super.DataFile);
    if (Super.DataFile < 0)
        return Fail();
    char *catalog = (char *)malloc(len + 1);
    if (!catalog)
        return Fail();
    memcpy(catalog, Path, len + 1);
    catalog[len - 1] = CATALOG_LAST;
    Super.CatalogFile = DrvOpenRead(catalog);
    if (Super.CatalogFile < 0 && Path[len - 1] >= 'a' && Path[len - 1] <= 'z') {
        catalog[len - 1] = (char)(CATALOG_LAST - 'A' + 'a'); // data.sbd -> data.sbc
        Super.CatalogFile = DrvOpenRead(catalog);
    }
    free(catalog);
    if (Super.CatalogFile < 0)
        return Fail();

    char line[LINE_SIZE + 1];
    size_t n = 0;
    int64_t pos = 0;
    for (unsigned i = 0; i < FIELDCOUNT_LINE; i++)
        if (!ReadLine(&pos, line, &n))
            return Fail();
    uint32_t fields = LineNumber(line, n);
    if (fields == 0 || fields > MAX_FIELDS)
        return Fail();
    Super.FieldListOffset = pos;

    // A catalog that ends before a field's name and width is refused: the slot size would be
    // unknown. The lines behind the last width may be missing.
    Super.FieldOffset[0] = 0;
    for (unsigned i = 0; i < fields; i++) {
        if (!ReadLine(&pos, line, &n))
            return Fail();
        size_t name = 0;
        while (name < n && (unsigned char)line[name] >= 0x20)
            name++;
        memcpy(Super.Names[i], line, name);
        Super.Names[i][name] = 0;
        if (!ReadLine(&pos, line, &n))
            return Fail();
        Super.FieldOffset[i + 1] = Super.FieldOffset[i] + LineNumber(line, n);
        for (unsigned k = 2; k < LINES_PER_FIELD && i + 1 < fields; k++)
            if (!ReadLine(&pos, line, &n))
                return Fail();
    }
    Super.RecordLength = Super.FieldOffset[fields];
    int64_t size = DrvFileSize(Super.DataFile);
    if (Super.RecordLength == 0 || size < 0)
        return Fail();
    int64_t slot = (int64_t)Super.RecordLength + SLOT_HEADER;
    int64_t records = size > slot ? (size - slot) / slot : 0;
    Super.RecordCount = records > INT32_MAX ? INT32_MAX : (uint32_t)records;
    Super.FieldCount = (uint16_t)fields;
    return 1;
}

int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    DrvStoreText(Buffer, Count, Super.Names[FieldNumber], strlen(Super.Names[FieldNumber]));
    return 1;
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    Buffer[0] = 0;
    if (Super.DataFile < 0 || Index < 0 || (uint32_t)Index >= Super.RecordCount)
        return 0;
    uint32_t width = Super.FieldOffset[FieldNumber + 1] - Super.FieldOffset[FieldNumber];
    if (width > Count)
        width = Count;
    int64_t slot = (int64_t)Super.RecordLength + SLOT_HEADER;
    int64_t at = ((int64_t)Index + 1) * slot + SLOT_HEADER + Super.FieldOffset[FieldNumber];
    size_t got = DrvAheadCopy(&Super.Data, at, Buffer, width);
    while (got > 0 && Buffer[got - 1] == ' ')
        got--;
    Buffer[got] = 0;
    return 1;
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = "Super DB2", .Mask = "*.SBD", .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 2,
    .Options = DRV_EMPTY_PAST_COUNT, .Open = Open, .Close = CloseFiles,
    .RecordCount = &Super.RecordCount, .FieldCount = &Super.FieldCount, .GetName = GetName,
    .GetField = GetField};
// clang-format on

} // namespace

DRV_ENTRY(Module)
