/*
 * access2drv - the Open Access II driver (ACCESS2DRV.DBD).
 *
 * The layout of Open Access III (see ../openaccess/openaccess.h) with a 24-byte header
 * beginning with "BT", the data area at the fixed offset 1026, and values without a presence
 * word (a length byte and the text). Every slot from 0 up to the record count is a record, so
 * records are addressed by number and the host keeps no locator table.
 */
#include <stdint.h>

#include "drvmodule.h"
#include "openaccess.h"

static const OaFormat Access2Format = {{'B', 'T'}, 24, 0, 1026, 0};

static int Open(const char *Path) {
    return OaOpen(&Access2Format, Path);
}

/* Record r is slot r, by its whole number. */
static int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    return (uint32_t)Index < Oa.RecordCount &&
           OaGetField(FieldNumber, (uint32_t)Index, Buffer, Count);
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "Open Access II", .Mask = "*.DF", .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 2,
    .Open = Open, .Close = OaClose, .RecordCount = &Oa.RecordCount, .FieldCount = &Oa.FieldCount,
    .GetName = OaGetName, .GetField = GetField};
// clang-format on

DRV_ENTRY(Module)
