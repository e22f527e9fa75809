/*
 * internal.cpp - the INTERNAL.DBD driver: reads the system's own record files (*.ZEB).
 *
 * A 12-byte header gives the record count, the record size, the offset of field 1 within a
 * record (field 0 lies at 0) and the offset of the data area from the start of the key area,
 * which follows the header. Both areas hold one slot of the record size per record; each field
 * is a zero-terminated text. SVC_GETKEY reads a record's slot in the key area, SVC_GETFIELD its
 * slot in the data area. Records are addressed by their full 0-based number (SVCF_RECNO); the
 * format has no field names.
 */
#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

namespace {

// Header (little-endian).
constexpr unsigned HDR_SIGNATURE = 0;   // 16-bit, 0x0D07
constexpr unsigned HDR_RECORDCOUNT = 2; // 32-bit
constexpr unsigned HDR_RECORDSIZE = 6;  // 16-bit
constexpr unsigned HDR_FIELD1 = 8;      // 16-bit: offset of field 1 within a record
constexpr unsigned HDR_DATAAREA = 10;   // 16-bit: data area offset from the key area
constexpr unsigned HDR_SIZE = 12;       // the key area starts here
constexpr uint16_t SIGNATURE = 0x0D07;
constexpr uint16_t FIELD_COUNT = 2;

struct ZebState {
    int File = -1;
    unsigned char Header[HDR_SIZE] = {};
    uint32_t RecordCount = 0;
    uint16_t RecordSize = 0;
    uint16_t Field1 = 0;
    uint16_t DataArea = 0;
    DrvWindow Window = DRV_WINDOW_INIT; // records read in order cost few reads
};

ZebState Zeb;

void Close() {
    DrvClose(Zeb.File);
    Zeb.File = -1;
    DrvWindowFree(&Zeb.Window);
}

int Open(const char *Path) {
    DrvClose(Zeb.File);
    Zeb.File = DrvOpenRead(Path);
    DrvWindowReset(&Zeb.Window, Zeb.File);
    if (Zeb.File < 0)
        return 0;
    if (DrvReadAt(Zeb.File, Zeb.Header, HDR_SIZE, 0) != (long)HDR_SIZE ||
        DrvGet16(Zeb.Header + HDR_SIGNATURE) != SIGNATURE) {
        Close();
        return 0;
    }
    uint32_t count = DrvGet32(Zeb.Header + HDR_RECORDCOUNT);
    Zeb.RecordCount = count > INT32_MAX ? INT32_MAX : count;
    Zeb.RecordSize = DrvGet16(Zeb.Header + HDR_RECORDSIZE);
    Zeb.Field1 = DrvGet16(Zeb.Header + HDR_FIELD1);
    Zeb.DataArea = DrvGet16(Zeb.Header + HDR_DATAAREA);
    // No more records than the data area can hold (a slot that begins within the file counts):
    // a damaged count cannot have the host list records that are not there.
    int64_t size = DrvFileSize(Zeb.File), base = (int64_t)HDR_SIZE + Zeb.DataArea;
    int64_t held = size > base ? size - base : 0;
    if (Zeb.RecordSize)
        held = (held + Zeb.RecordSize - 1) / Zeb.RecordSize;
    if (size >= 0 && (int64_t)Zeb.RecordCount > held)
        Zeb.RecordCount = (uint32_t)held;
    return 1;
}

// A field's text from the record's slot in the key area (Data false) or the data area. The
// read stops at the end of the record's slot, so that a text without its zero byte does not
// run on into the next record.
int ReadField(bool Data, uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    if (Zeb.File < 0 || Count == 0 || Index < 0 || (uint32_t)Index >= Zeb.RecordCount)
        return 0;
    uint32_t offset = FieldNumber ? Zeb.Field1 : 0;
    if (offset >= Zeb.RecordSize)
        return 0;
    uint32_t room = Zeb.RecordSize - offset;
    int64_t at = HDR_SIZE + (Data ? Zeb.DataArea : 0) + (int64_t)Index * Zeb.RecordSize + offset;
    size_t got = DrvAheadCopy(&Zeb.Window, at, Buffer, room < Count ? room : Count);
    if (got == 0)
        return 0;
    Buffer[got] = 0;
    return 1;
}

// The table is left untouched: records go by number.
int32_t ScanRecords(unsigned char *) {
    return (int32_t)Zeb.RecordCount;
}

int GetKey(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return ReadField(false, FieldNumber, Index, Buffer, Count);
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return ReadField(true, FieldNumber, Index, Buffer, Count);
}

// No field names: SVC_GETNAME answers 0.
// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = "ZEB Datenbanken", .Mask = "*.ZEB", .Flags = SVCF_NATIVE | SVCF_OWNKEY | SVCF_RECNO,
    .LocatorSize = 2, .Open = Open, .Close = Close, .RecordCount = &Zeb.RecordCount,
    .FieldCount = &FIELD_COUNT, .ScanRecords = ScanRecords, .GetField = GetField, .GetKey = GetKey};
// clang-format on

} // namespace

DRV_ENTRY(Module)
