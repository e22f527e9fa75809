// A driver for the database layer's tests: one record per line, fields separated by tabs, the
// first line holding the field names.
//
// Built twice: TOFFSET addresses records by the file offset of their line (SVCF_RECNO clear,
// SVC_RECORDCOUNT -1, SVC_COUNTRECORDS and SVC_SCANRECORDS), TRECNO by record number.
// Besides the two driver exports it exports a call counter per service code and a switch for
// the locator size, which tests reach with dlsym on the same loaded library.
#include <cstring>

#include <string>

#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kLineMax = 4096;

struct {
    int Handle = -1;
    int64_t Size;
    int64_t FirstRecord; // offset of the line after the names
    uint16_t FieldCount;
    int32_t Records; // counted at open by the record-number variant
    char Names[kLineMax];
    std::string Path; // the record-number variant reads again at a refresh when it changed
    DrvFileStamp Opened;
} Drv;

long Calls[17];
uint16_t LocatorSize = 4;

// Counter slot of a service code: 0x800n by its low nibble, SVC_INIT and SVC_IDENTIFY in the
// unused slots 12 and 13, the optional services from 0x8010 on together in slot 16.
unsigned Slot(uint16_t message) {
    if (message >= 0xFF00)
        return 12u + (message & 1u);
    return message >= 0x8010 ? 16u : message & 0x0Fu;
}

// The line at offset: its length, without the line end; -1 past the end of the file.
long LineAt(int64_t offset, char *line) {
    if (offset < 0 || offset >= Drv.Size)
        return -1;
    long n = DrvReadAt(Drv.Handle, line, kLineMax - 1, offset);
    if (n <= 0)
        return -1;
    long len = 0;
    while (len < n && line[len] != '\n')
        ++len;
    line[len] = 0;
    return len;
}

// The offset of the line after the one at offset, or -1.
int64_t NextLine(int64_t offset) {
    char line[kLineMax];
    long len = LineAt(offset, line);
    return len < 0 ? -1 : offset + len + 1;
}

bool StoreField(const char *line, uint16_t field, char *buffer, uint16_t count) {
    const char *p = line;
    for (uint16_t i = 0; i < field; ++i) {
        p = std::strchr(p, '\t');
        if (!p)
            return false;
        ++p;
    }
    const char *end = std::strchr(p, '\t');
    DrvStoreText(buffer, count, p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    return true;
}

int32_t CountRecords() {
    int32_t n = 0;
    for (int64_t at = Drv.FirstRecord; at >= 0 && at < Drv.Size; at = NextLine(at))
        ++n;
    return n;
}

intptr_t Open(const char *path) {
    DrvClose(Drv.Handle);
    Drv.Handle = DrvOpenRead(path);
    if (Drv.Handle < 0 || !DrvStampFile(Drv.Handle, &Drv.Opened))
        return 0;
    Drv.Path = path;
    Drv.Size = DrvFileSize(Drv.Handle);
    long len = LineAt(0, Drv.Names);
    if (len <= 0) { // no names line: not one of ours
        DrvClose(Drv.Handle);
        Drv.Handle = -1;
        return 0;
    }
    Drv.FirstRecord = len + 1;
    Drv.FieldCount = 1;
    for (const char *p = Drv.Names; (p = std::strchr(p, '\t')); ++p)
        ++Drv.FieldCount;
    Drv.Records = CountRecords();
    return 1;
}

intptr_t GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (Drv.Handle < 0 || field >= Drv.FieldCount)
        return 0;
    int64_t at;
#ifdef TESTDRV_RECNO
    if (index < 0 || index >= Drv.Records)
        return 0;
    at = Drv.FirstRecord;
    for (int32_t r = 0; r < index; ++r)
        at = NextLine(at);
#else
    at = LocatorSize == 2 ? static_cast<uint16_t>(index) : static_cast<uint32_t>(index);
    if (at < Drv.FirstRecord)
        return 0;
#endif
    char line[kLineMax];
    return LineAt(at, line) >= 0 && StoreField(line, field, buffer, count);
}

#ifdef TESTDRV_RECNO
int OpenAgain(const char *path) {
    return Open(path) ? 1 : 0;
}
#else
intptr_t ScanRecords(char *table) {
    int32_t n = 0;
    int64_t at = Drv.FirstRecord;
    for (; at >= 0 && at < Drv.Size; at = NextLine(at), ++n) {
        if (LocatorSize == 2)
            DrvPut16(table + 2 * n, static_cast<uint16_t>(at));
        else
            DrvPut32(table + 4 * n, static_cast<uint32_t>(at));
    }
    if (LocatorSize == 2)
        DrvPut16(table + 2 * n, static_cast<uint16_t>(Drv.Size));
    else
        DrvPut32(table + 4 * n, static_cast<uint32_t>(Drv.Size));
    return n;
}
#endif

intptr_t ServiceProc(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                     uint16_t Count) {
    ++Calls[Slot(Message)];
    switch (Message) {
    case SVC_INIT:
        return 1;
    case SVC_IDENTIFY:
        return reinterpret_cast<intptr_t>("Test lines");
    case SVC_EXTENSION:
        return reinterpret_cast<intptr_t>("*.TAB");
#ifdef TESTDRV_RECNO
    case SVC_FLAGS:
        return SVCF_FOREIGN | SVCF_RECNO;
    case SVC_RECORDCOUNT:
        return DRV_ANSWER(Drv.Records);
    case SVC_REFRESH:
        return Drv.Handle < 0 ? 0
                              : DrvRefreshWhole(Index, Drv.Path.c_str(), &Drv.Opened, OpenAgain);
#else
    case SVC_FLAGS:
        return SVCF_FOREIGN;
    case SVC_RECORDCOUNT:
        return DRV_ANSWER(-1);
    case SVC_COUNTRECORDS:
        return DRV_ANSWER(Drv.Records);
    case SVC_SCANRECORDS:
        return DRV_ANSWER(ScanRecords(Buffer));
#endif
    case SVC_LOCATORSIZE:
        return LocatorSize;
    case SVC_OPEN:
        return Open(Buffer);
    case SVC_CLOSE:
        DrvClose(Drv.Handle);
        Drv.Handle = -1;
        return 0;
    case SVC_FIELDCOUNT:
        return Drv.FieldCount;
    case SVC_GETNAME: {
        if (Drv.Handle < 0 || FieldNumber >= Drv.FieldCount)
            return 0;
        return StoreField(Drv.Names, FieldNumber, Buffer, Count);
    }
    case SVC_GETKEY:
    case SVC_GETFIELD:
        return GetField(FieldNumber, Index, Buffer, Count);
    default:
        return 0;
    }
}

} // namespace

DRV_EXPORT intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index,
                                 char *Buffer, uint16_t Count) {
    return ServiceProc(Message, FieldNumber, Index, Buffer, Count);
}

// Calls of a service code since the last reset.
TEST_EXPORT long TestDrvCalls(uint16_t message) {
    return Calls[Slot(message)];
}

TEST_EXPORT void TestDrvReset(uint16_t locatorSize) {
    std::memset(Calls, 0, sizeof Calls);
    LocatorSize = locatorSize;
}
