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
#include "drvfile.h"
#include "svcproto.h"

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
};

const char DisplayName[] = "ZEB Datenbanken";
const char FileMask[] = "*.ZEB";
const uint16_t Flags = SVCF_NATIVE | SVCF_OWNKEY | SVCF_RECNO;
const uint16_t LocatorSize = 2;

ZebState Zeb;

intptr_t Open(const char *Path) {
    DrvClose(Zeb.File);
    Zeb.File = DrvOpenRead(Path);
    if (Zeb.File < 0)
        return 0;
    if (DrvReadAt(Zeb.File, Zeb.Header, HDR_SIZE, 0) != (long)HDR_SIZE ||
        DrvGet16(Zeb.Header + HDR_SIGNATURE) != SIGNATURE) {
        DrvClose(Zeb.File);
        Zeb.File = -1;
        return 0;
    }
    uint32_t count = DrvGet32(Zeb.Header + HDR_RECORDCOUNT);
    Zeb.RecordCount = count > INT32_MAX ? INT32_MAX : count;
    Zeb.RecordSize = DrvGet16(Zeb.Header + HDR_RECORDSIZE);
    Zeb.Field1 = DrvGet16(Zeb.Header + HDR_FIELD1);
    Zeb.DataArea = DrvGet16(Zeb.Header + HDR_DATAAREA);
    return 1;
}

// A field's text from the record's slot in the key area (Data false) or the data area. The
// read stops at the end of the record's slot, so that a text without its zero byte does not
// run on into the next record.
intptr_t ReadField(bool Data, uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    if (Zeb.File < 0 || FieldNumber >= FIELD_COUNT || Count == 0 || Index < 0 ||
        (uint32_t)Index >= Zeb.RecordCount)
        return 0;
    uint32_t offset = FieldNumber ? Zeb.Field1 : 0;
    if (offset >= Zeb.RecordSize)
        return 0;
    uint32_t room = Zeb.RecordSize - offset;
    int64_t at = HDR_SIZE + (Data ? Zeb.DataArea : 0) + (int64_t)Index * Zeb.RecordSize + offset;
    long got = DrvReadAt(Zeb.File, Buffer, room < Count ? room : Count, at);
    if (got <= 0)
        return 0;
    Buffer[got] = 0;
    return 1;
}

intptr_t ServiceProc(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                     uint16_t Count) {
    switch (Message) {
    case SVC_INIT:
        return 1;
    case SVC_IDENTIFY:
        return (intptr_t)DisplayName;
    case SVC_EXTENSION:
        return (intptr_t)FileMask;
    case SVC_FLAGS:
        return Flags;
    case SVC_LOCATORSIZE:
        return LocatorSize;
    case SVC_OPEN:
        return Buffer ? Open(Buffer) : 0;
    case SVC_CLOSE:
        DrvClose(Zeb.File);
        Zeb.File = -1;
        return 0;
    case SVC_RECORDCOUNT:
    case SVC_SCANRECORDS: // the table is left untouched: records go by number
        return DRV_ANSWER(Zeb.RecordCount);
    case SVC_FIELDCOUNT:
        return FIELD_COUNT;
    case SVC_GETKEY:
        return Buffer ? ReadField(false, FieldNumber, Index, Buffer, Count) : 0;
    case SVC_GETFIELD:
        return Buffer ? ReadField(true, FieldNumber, Index, Buffer, Count) : 0;
    default: // SVC_GETNAME (no field names), SVC_COUNTRECORDS and the rest: 0
        return 0;
    }
}

} // namespace

intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                      uint16_t Count) {
    return ServiceProc(Message, FieldNumber, Index, Buffer, Count);
}
