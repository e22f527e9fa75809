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
#include "drvmodule.h"
#include "openaccess.h"

static const OaFormat Access3Format = {{'D', 'T'}, 36, 1, 0, 1};

/* Stores the slot numbers of the next records, reading the data area a page at a time. */
static int32_t ScanRecords(unsigned char *Table) {
    OaState *s = &Oa;
    if (s->Handle < 0)
        return 0;
    unsigned char page[OaPageSize];
    int64_t pageAt = -1;
    long pageLength = 0;
    uint32_t i = 0;
    while (i < s->RecordCount) {
        uint32_t slot = s->SlotCounter;
        int64_t at = OaFieldOffset(slot, 0);
        int64_t start = at - (int64_t)(slot % s->SlotsPerPage) * s->RecordLength;
        if (start != pageAt) {
            pageLength = (long)DrvAheadCopy(&s->Window, start, page, sizeof page);
            pageAt = start;
        }
        long within = (long)(at - start);
        if (pageLength < within + 2 || slot == DRV_LOCATOR_END)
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
        DrvPut32(Table + 4 * (size_t)i, DRV_LOCATOR_END);
    return (int32_t)found;
}

static int Open(const char *Path) {
    return OaOpen(&Access3Format, Path);
}

static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return (uint32_t)Index != DRV_LOCATOR_END &&
           OaGetField(FieldNumber, (uint32_t)Index, Buffer, Count);
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "Open Access III", .Mask = "*.DF", .Flags = SVCF_FOREIGN, .LocatorSize = 4,
    .Open = Open, .Close = OaClose, .RecordCount = &Oa.RecordCount, .FieldCount = &Oa.FieldCount,
    .ScanRecords = ScanRecords, .GetName = OaGetName, .GetField = GetField};
// clang-format on

DRV_ENTRY(Module)
