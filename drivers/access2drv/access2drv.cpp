/*
 * access2drv - the Open Access II driver (ACCESS2DRV.DBD).
 *
 * The layout of Open Access III (see ../access3drv/openaccess.h) with a 24-byte header
 * beginning with "BT", the data area at the fixed offset 1026, and values without a presence
 * word (a length byte and the text). Every slot from 0 up to the record count is a record, so
 * records are addressed by number and the host keeps no locator table.
 */
#include <stdint.h>

#include "../access3drv/openaccess.h"
#include "svcproto.h"

static const char Identification[] = "Open Access II";
static const char DefaultExtension[] = "*.DF";

enum { Access2Flags = SVCF_FOREIGN | SVCF_RECNO, Access2LocatorSize = 2 };

static const OaFormat Access2Format = {{'B', 'T'}, 24, 0, 1026, 0};
static OaState Access2 = {&Access2Format, -1, {0}, 0, 0, 0, 0, 0, {0}, 0};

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
        return Access2Flags;
    case SVC_LOCATORSIZE:
        return Access2LocatorSize;
    case SVC_OPEN:
        return Buffer ? OaOpen(&Access2, Buffer) : 0;
    case SVC_CLOSE:
        return OaClose(&Access2);
    case SVC_RECORDCOUNT:
        return DRV_ANSWER(Access2.RecordCount);
    case SVC_FIELDCOUNT:
        return Access2.FieldCount;
    case SVC_GETNAME:
        return Buffer ? OaGetName(&Access2, FieldNumber, Buffer, Count) : 0;
    case SVC_GETFIELD:
    case SVC_GETKEY:
        /* Record r is slot r, by its whole number. */
        if (!Buffer || (uint32_t)Index >= Access2.RecordCount)
            return 0;
        return OaGetField(&Access2, FieldNumber, (uint32_t)Index, Buffer, Count);
    default: /* SVC_SCANRECORDS is never sent: records are addressed by number */
        return 0;
    }
}

intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                      uint16_t Count) {
    return ServiceProc(Message, FieldNumber, Index, Buffer, Count);
}
