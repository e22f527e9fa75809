/* drvmodule.h - a driver as a table of what it can do, and the one dispatcher over the codes.
 *
 * A driver fills one const DrvModule and names it once with DRV_ENTRY at file scope; the
 * dispatcher then answers every service code, applying the rules every driver shares:
 *   - a null Buffer answers 0 for the services that read or fill it (SVC_OPEN, SVC_SCANRECORDS,
 *     SVC_GETNAME, SVC_GETKEY, SVC_GETFIELD), and the driver is not called;
 *   - a field number at or beyond *FieldCount answers 0 and leaves Buffer untouched (unless
 *     DRV_EMPTY_PAST_COUNT asks for an empty text), and the driver is not called;
 *   - 32-bit answers (record counts, scans) are sign-extended to intptr_t, 16-bit ones (flags,
 *     locator size, field count) zero-extended; GETNAME, GETKEY and GETFIELD answer 1 or 0;
 *   - a slot left 0 answers 0 (SVC_CLOSE answers 0 always), as does every code not listed.
 *
 *     namespace {
 *     int Open(const char *Path) { ... }
 *     ...
 *     constexpr DrvModule Module = {.Name = "Comma Delimited", .Mask = "*.TXT",
 *         .Flags = SVCF_FOREIGN, .LocatorSize = 4, .Open = Open, .Close = Close,
 *         .FieldCount = &State.FieldCount, .GetField = GetField, .CodePage = CodePage};
 *     }
 *     DRV_ENTRY(Module)
 *
 * Slots are only ever appended, so a table filled before a slot existed leaves it 0.
 */
#ifndef DATAPOP_DRVMODULE_H
#define DATAPOP_DRVMODULE_H

#include <stdint.h>

#include "svcproto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options of a table (DrvModule.Options). */
#define DRV_EMPTY_PAST_COUNT 0x0001 /* GETKEY/GETFIELD past the field count store an empty text */

typedef struct DrvModule {
    /* SVC_IDENTIFY: the display name the database selection lists; static text. */
    const char *Name;
    /* SVC_EXTENSION: the file mask, "*." and the extension (at most 5 characters for the classic
     * formats), or a list of masks separated by ";"; static. */
    const char *Mask;
    /* SVC_FLAGS: SVCF_ bits. */
    uint16_t Flags;
    /* SVC_LOCATORSIZE: bytes per locator table entry, 2 or 4. */
    uint16_t LocatorSize;
    /* DRV_ options of the dispatcher's rules. */
    uint16_t Options;

    /* SVC_OPEN: opens Path (never null) and reads what later calls need, replacing the state
     * of a file still open; nonzero on success (the low 16 bits are looked at), 0 on failure. */
    int (*Open)(const char *Path);
    /* SVC_CLOSE: closes the open file, if any. The counts keep their values. */
    void (*Close)(void);
    /* SVC_RECORDCOUNT: the records SVC_OPEN found (answered as a 32-bit signed number). Left 0
     * in a table with CountRecords: -1, only reading the whole file can tell. */
    const uint32_t *RecordCount;
    /* SVC_FIELDCOUNT: the fields SVC_OPEN found. It also bounds FieldNumber for the three
     * field services below: they are only called with FieldNumber < *FieldCount. */
    const uint16_t *FieldCount;
    /* SVC_COUNTRECORDS: the records, counted by reading the whole file. */
    int32_t (*CountRecords)(void);
    /* SVC_SCANRECORDS: fills the host's zero-filled locator table (never null) of record count
     * + 1 entries of LocatorSize bytes; answers the records found. */
    int32_t (*ScanRecords)(unsigned char *Table);
    /* SVC_GETNAME: the name of FieldNumber into Buffer (never null; Count characters and a zero
     * byte); 1 stored, 0 no name (Buffer left as it was). */
    int (*GetName)(uint16_t FieldNumber, char *Buffer, uint16_t Count);
    /* SVC_GETFIELD: field FieldNumber of the record Index locates (a record number with
     * SVCF_RECNO, a locator table entry otherwise) into Buffer (never null); 1 stored, 0 not. */
    int (*GetField)(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count);
    /* SVC_GETKEY: as GetField, but from the record's key; 0 here: GetField serves. */
    int (*GetKey)(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count);

    /* SVC_CODEPAGE: the code page the open file declares, 0 when it does not say. */
    int32_t (*CodePage)(void);
    /* Every code the slots above do not answer (services still without a slot of their own):
     * answers as _SERVICEPROC would, 0 for codes it does not know. */
    intptr_t (*Service)(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                        uint16_t Count);
    /* SVC_OPTION: takes a "KEY=value" setting (Buffer, never null) for the next SVC_OPEN;
     * nonzero when the driver knows the key. */
    int (*Option)(const char *Setting);
    /* SVC_LASTERROR: why the last open or read failed, as static or driver-held text; null or
     * empty when there is nothing to say. The dispatcher stores it as Count characters. */
    const char *(*LastError)(void);
    /* SVC_CODEPAGE with a Buffer: where the file says its code page, for the user ("language
     * driver 0x57"); static or driver-held text, null for none. Asked only after CodePage
     * answered nonzero; the dispatcher stores it as Count characters. */
    const char *(*CodePageOrigin)(void);
    /* SVC_READRANGE: field FieldNumber (< *FieldCount) of every record of Range into its slots
     * and answers, each as GetField gives it; 1 served. Must be reentrant (svcproto.h). Range,
     * its arrays and Stride (> Count) are checked by the dispatcher. */
    int (*ReadRange)(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count);
    /* SVC_TAKETABLE: the whole locator table the last count kept, into *Table (never null);
     * 1 handed over, 0 none (Table untouched). */
    int (*TakeTable)(SVCTABLE *Table);
    /* SVC_READERROR: why the last read that answered 0 failed, as static or driver-held text;
     * null or empty when it answered 0 for a record or field without a value. */
    const char *(*ReadError)(void);
    /* SVC_REFRESH: Begin 1, check for changes and reopen (2 reopened, 1 unchanged, 3 reopening
     * failed: the reason through ReadError); Begin 0, let go of what is held on the server or
     * file (1). */
    int (*Refresh)(int Begin);
    /* SVC_SCANRANGE: as ReadRange, passing over the records whose bytes hold none of Scan's
     * needles (svcproto.h); 1 served, 0 not (the host reads the range with ReadRange). Scan's
     * range and needles are checked by the dispatcher. */
    int (*ScanRange)(uint16_t FieldNumber, const SVCSCAN *Scan, uint16_t Count);
} DrvModule;

/* The locator a scan stores for a record it does not find. */
#define DRV_LOCATOR_END 0xFFFFFFFFu

/* SVC_SCANRECORDS for formats that find one record after the other: stores Next(r) as the
 * 4-byte entry r for r from 0 while r < Count, up to the first DRV_LOCATOR_END (stored too);
 * answers the records found. */
int32_t DrvScanEach(unsigned char *Table, uint32_t Count, uint32_t (*Next)(uint32_t Record));

/* SVC_READRANGE for a driver whose GetField may be called from several threads at once (its
 * values in memory that do not change while the file is open): GetField for each record of
 * Range (record numbers, SVCF_RECNO) into its slots; answers 1. */
int DrvReadRangeEach(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count,
                     int (*GetField)(uint16_t FieldNumber, int32_t Index, char *Buffer,
                                     uint16_t Count));

/* SVC_REFRESH for a driver that reads its whole file at SVC_OPEN, having taken Opened
 * (drvfile.h) before it read, and holds nothing between reads: 0 without a file (Path empty),
 * 1 for Begin 0 and while the file at Path is still the one it read, else Open(Path) again: 2,
 * or 3 when that failed. */
struct DrvFileStamp;
int DrvRefreshWhole(int Begin, const char *Path, const struct DrvFileStamp *Opened,
                    int (*Open)(const char *Path));

/* The value of an SVC_OPTION setting "KEY=value" whose key is Key (any case), else NULL. */
const char *DrvSettingValue(const char *Setting, const char *Key);

/* Answers one call to _SERVICEPROC from the driver's table. */
intptr_t DrvDispatch(const DrvModule *Module, uint16_t Message, uint16_t FieldNumber, int32_t Index,
                     char *Buffer, uint16_t Count);

/* Defines the driver's exported _SERVICEPROC over its table (LIBMAIN is common to all). */
#define DRV_ENTRY(Module)                                                                          \
    DRV_EXTERN_C intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index,      \
                                       char *Buffer, uint16_t Count) {                             \
        return DrvDispatch(&(Module), Message, FieldNumber, Index, Buffer, Count);                 \
    }

#ifdef __cplusplus
}
#endif

#endif
