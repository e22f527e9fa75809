/* The reading shared by the Open Access II and III drivers (see openaccess.h). */
#include "openaccess.h"

#include <string.h>

#include "drvfile.h"

// Reads record files made of a header, a table of field descriptors and pages of fixed-length
// slots, with an OaFormat supplying what differs between the formats. OaOpen must succeed first:
// it checks the header and fills this one shared state, so one file is served at a time.
// OaFieldOffset turns a slot and field number into a file offset, from which OaGetField reads
// through the window, while OaGetName goes back to the descriptors on disk.
OaState Oa = {nullptr, -1, {0}, 0, 0, 0, 0, 0, {0}, 0, DRV_WINDOW_INIT};

// A slot never straddles two pages, so the page is found first: with records of 1000 bytes a page
// holds 4, and slot 5 begins at DataStart + 4096 + 1000. It divides by SlotsPerPage, which is
// nonzero only after a successful OaOpen.
int64_t OaFieldOffset(uint32_t Slot, uint16_t FieldNumber) {
    const OaState *s = &Oa;
    return (int64_t)s->DataStart + (int64_t)(Slot / s->SlotsPerPage) * OaPageSize +
           (int64_t)(Slot % s->SlotsPerPage) * s->RecordLength + s->FieldOffset[FieldNumber];
}

int OaOpen(const OaFormat *f, const char *Path) {
    OaState *s = &Oa;
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    unsigned char header[sizeof s->Header];
    // The whole buffer is kept in the state later, so bytes past a shorter format's HeaderSize
    // must be zero.
    memset(header, 0, sizeof header);
    if (DrvReadAt(fd, header, f->HeaderSize, 0) != (long)f->HeaderSize ||
        header[0] != (unsigned char)f->Magic[0] || header[1] != (unsigned char)f->Magic[1])
        goto fail;
    {
        uint16_t length = DrvGet16(header + OaRecordLengthOffset);
        uint16_t fields = DrvGet16(header + OaFieldCountOffset);
        /* No slot fits a page beyond 4096 bytes, and the offset table holds 127 fields. */
        if (length == 0 || length > OaPageSize || fields == 0 || fields > OaMaxFields)
            goto fail;
        unsigned char descriptors[OaMaxFields * OaDescriptorSize];
        size_t want = (size_t)fields * OaDescriptorSize;
        if (DrvReadAt(fd, descriptors, want, (int64_t)f->HeaderSize) != (long)want)
            goto fail;
        uint32_t offset = 0;
        s->FieldOffset[0] = 0;
        for (uint16_t k = 0; k < fields; k++) {
            offset += DrvGet16(descriptors + k * OaDescriptorSize + OaFieldSizeOffset);
            // One entry more than there are fields, so the last field has an end too. Capping
            // keeps the offsets from wrapping and decreasing: a sum of 70000 is stored as 65535,
            // and later fields get width 0.
            s->FieldOffset[k + 1] = (uint16_t)(offset > 0xFFFF ? 0xFFFF : offset);
        }
        unsigned char count[16];
        int64_t block = (int64_t)DrvGet16(header + OaCountBlockOffset) * OaBlockSize;
        if (DrvReadAt(fd, count, 4, block) != 4)
            goto fail;
        // The high word comes first: words 1 and 2 give 65538.
        uint32_t records = ((uint32_t)DrvGet16(count) << 16) | DrvGet16(count + 2);
        if (records > 0x7FFFFFFF) /* not a count the protocol can answer (-1 means "scan") */
            goto fail;
        memcpy(s->Header, header, sizeof header);
        s->RecordLength = length;
        s->FieldCount = fields;
        s->SlotsPerPage = (uint16_t)(OaPageSize / length);
        s->DataStart = f->DataStartInHeader
                           ? (uint32_t)(header[OaDataStartOffset] & 0x7F) * OaBlockSize
                           : f->FixedDataStart;
        /* No more records than slots that begin within the file: a damaged count cannot have
         * the host list (or scan for) records that are not there. */
        int64_t size = DrvFileSize(fd), bytes = size - (int64_t)s->DataStart;
        uint64_t held = 0;
        if (bytes > 0) {
            // With 100-byte records, 250 bytes in the last page begin 3 slots; 4050 bytes would
            // give 41, so the page's 40 is the cap.
            uint64_t rest = (uint64_t)bytes % OaPageSize, inLast = (rest + length - 1) / length;
            held = (uint64_t)bytes / OaPageSize * s->SlotsPerPage +
                   (inLast < s->SlotsPerPage ? inLast : s->SlotsPerPage);
        }
        s->RecordCount = size >= 0 && records > held ? (uint32_t)held : records;
        s->SlotCounter = 0;
        s->Format = f;
        s->Handle = fd;
        DrvWindowReset(&s->Window, fd);
        return 1;
    }
fail:
    DrvClose(fd);
    return 0;
}

// With the handle at -1, OaGetName and OaGetField answer 0.
void OaClose(void) {
    DrvClose(Oa.Handle);
    Oa.Handle = -1;
    DrvWindowFree(&Oa.Window);
}

int OaGetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    const OaState *s = &Oa;
    if (s->Handle < 0 || FieldNumber >= s->FieldCount)
        return 0;
    unsigned char d[OaDescriptorSize];
    int64_t at = (int64_t)s->Format->HeaderSize + (int64_t)OaDescriptorSize * FieldNumber;
    if (DrvReadAt(s->Handle, d, sizeof d, at) != (long)sizeof d)
        return 0;
    size_t len = d[OaNameLengthOffset] > OaNameMax ? OaNameMax : d[OaNameLengthOffset];
    DrvStoreText(Buffer, Count, (const char *)d + OaNameOffset, len);
    return 1;
}

int OaGetField(uint16_t FieldNumber, uint32_t Slot, char *Buffer, uint16_t Count) {
    OaState *s = &Oa;
    if (s->Handle < 0 || FieldNumber >= s->FieldCount)
        return 0;
    /* A value never runs past its field into the next one. */
    size_t size = (size_t)(s->FieldOffset[FieldNumber + 1] - s->FieldOffset[FieldNumber]);
    // The length byte comes last in the head, after the two-byte presence word if the format has
    // one.
    size_t head = s->Format->PresenceWord ? 3 : 1;
    unsigned char v[3 + 255];
    int64_t at = OaFieldOffset(Slot, FieldNumber);
    size_t got = DrvAheadCopy(&s->Window, at, v, sizeof v < size ? sizeof v : size);
    if (got < head) {
        Buffer[0] = '\0';
        return 1; /* the file ends in the value or before it: an empty text */
    }
    if (s->Format->PresenceWord && DrvGet16(v) == OaNoValue) {
        Buffer[0] = '\0';
        return 1;
    }
    size_t len = v[head - 1];
    // In a 10-byte field without a presence word, a length byte of 200 yields 9 characters.
    if (len > got - head)
        len = got - head;
    DrvStoreText(Buffer, Count, (const char *)v + head, len);
    return 1;
}
