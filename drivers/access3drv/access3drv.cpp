/*
 * access3drv - the Open Access III driver (ACCESS3DRV.DBD).
 *
 * The file: a 36-byte header beginning with "DT", n field descriptors of 24 bytes from offset
 * 36, a count block (record count as high word, low word) and a data area from
 * (header byte 12 & 0x7F) x 512 of fixed-length slots in 4096-byte pages. A slot holds a record
 * unless its first word is 0 or 0xFFFF; a value is a presence word (0xFFFF: none), a length
 * byte and the text. Records are located by their slot number, collected once by
 * SVC_SCANRECORDS. The locator is 4 bytes wide so that slots beyond 65535 can be reached.
 */
#include <stdint.h>

#include "drvfile.h"
#include "openaccess.h"
#include "svcproto.h"

static const char Identification[] = "Open Access III";
static const char DefaultExtension[] = "*.DF";

enum { Access3Flags = SVCF_FOREIGN, Access3LocatorSize = 4 };
static const uint32_t EndMarker = 0xFFFFFFFFu;

static const OaFormat Access3Format = {{'D', 'T'}, 36, 1, 0, 1};
static OaState Access3 = {&Access3Format, -1, {0}, 0, 0, 0, 0, 0, {0}, 0};

/* Stores the slot numbers of the next records, reading the data area a page at a time. */
static intptr_t ScanRecords(unsigned char *Table) {
    OaState *s = &Access3;
    unsigned char page[OaPageSize];
    int64_t pageAt = -1;
    long pageLength = 0;
    uint32_t i = 0;
    while (i < s->RecordCount) {
        uint32_t slot = s->SlotCounter;
        int64_t at = OaFieldOffset(s, slot, 0);
        int64_t start = at - (int64_t)(slot % s->SlotsPerPage) * s->RecordLength;
        if (start != pageAt) {
            pageLength = DrvReadAt(s->Handle, page, sizeof page, start);
            pageAt = start;
        }
        long within = (long)(at - start);
        if (pageLength < within + 2 || slot == EndMarker)
            break; /* the data area ends before the record count is reached */
        s->SlotCounter++;
        uint16_t word = DrvGet16(page + within);
        if (word == 0 || word == OaNoValue)
            continue;
        DrvPut32(Table + 4 * (size_t)i, slot);
        i++;
    }
    uint32_t found = i;
    for (; i < s->RecordCount; i++)
        DrvPut32(Table + 4 * (size_t)i, EndMarker);
    return DRV_ANSWER(found);
}

static intptr_t ServiceProc(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                            uint16_t Count) {
    switch (Message) {
    case SVC_INIT:
        return 1;
    case SVC_IDENTIFY:
        return (intptr_t)Identification;
    case SVC_EXTENSION:
        return (intptr_t)DefaultExtension;
    case SVC_FLAGS:
        return Access3Flags;
    case SVC_LOCATORSIZE:
        return Access3LocatorSize;
    case SVC_OPEN:
        return Buffer ? OaOpen(&Access3, Buffer) : 0;
    case SVC_CLOSE:
        return OaClose(&Access3);
    case SVC_RECORDCOUNT:
        return DRV_ANSWER(Access3.RecordCount);
    case SVC_FIELDCOUNT:
        return Access3.FieldCount;
    case SVC_SCANRECORDS:
        return Buffer && Access3.Handle >= 0 ? ScanRecords((unsigned char *)Buffer) : 0;
    case SVC_GETNAME:
        return Buffer ? OaGetName(&Access3, FieldNumber, Buffer, Count) : 0;
    case SVC_GETFIELD:
    case SVC_GETKEY:
        if (!Buffer || (uint32_t)Index == EndMarker)
            return 0;
        return OaGetField(&Access3, FieldNumber, (uint32_t)Index, Buffer, Count);
    default:
        return 0;
    }
}

intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                      uint16_t Count) {
    return ServiceProc(Message, FieldNumber, Index, Buffer, Count);
}
