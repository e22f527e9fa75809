/* The one dispatcher over the service codes, and the common library initialisation. */
#include "drvmodule.h"
#include "drvfile.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* There is no private heap to set up on this platform; a HeapSize of 0 still refuses the load,
 * as callers rely on. */
int LIBMAIN(void *Instance, uint16_t DataSeg, uint16_t HeapSize, const char *CmdLine) {
    (void)Instance;
    (void)DataSeg;
    (void)CmdLine;
    return HeapSize != 0;
}

/* Serves a range one record at a time for drivers that take record numbers; Locators is not used.
   With Stride 21 the third record's value goes to Values + 42. The answer is 1 even when single
   fields fail: Stored tells which ones did. */
int DrvReadRangeEach(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count,
                     int (*GetField)(uint16_t, int32_t, char *, uint16_t)) {
    for (uint32_t i = 0; i < Range->Records; i++)
        Range->Stored[i] =
            (unsigned char)GetField(FieldNumber, (int32_t)(Range->First + i),
                                    Range->Values + (size_t)i * Range->Stride, Count);
    return 1;
}

/* Answers 0 without a path, 1 when Begin is 0 or the file is unchanged, 2 when it was opened
   again, and 3 when that failed. */
int DrvRefreshWhole(int Begin, const char *Path, const DrvFileStamp *Opened,
                    int (*Open)(const char *)) {
    if (!Path || !*Path)
        return 0;
    if (!Begin)
        return 1;
    DrvFileStamp now;
    /* A stamp that cannot be taken, or an Opened that was not settled, counts as changed: in doubt
       the file is opened again. */
    if (DrvStampPath(Path, &now) && DrvStampUnchanged(Opened, &now))
        return 1;
    char *copy = strdup(Path); /* Open starts by forgetting the file it had */
    int answer = copy && Open(copy) ? 2 : 3;
    free(copy);
    return answer;
}

/* Fills Table with little-endian locators and answers how many precede the end mark. If Next gives
   the mark for record 2, three entries are written and the answer is 2; if all Count entries are
   filled, no mark is stored. */
int32_t DrvScanEach(unsigned char *Table, uint32_t Count, uint32_t (*Next)(uint32_t Record)) {
    uint32_t r = 0;
    for (; r < Count; r++) {
        uint32_t locator = Next(r);
        DrvPut32(Table + 4 * (size_t)r, locator);
        if (locator == DRV_LOCATOR_END)
            break;
    }
    return (int32_t)r;
}

/* The field services' shared rules: a buffer to store into and a field that exists. */
static int FieldExists(const DrvModule *m, uint16_t FieldNumber, const char *Buffer) {
    /* Field numbers start at 0. The count is read through its pointer at each call, so a driver
       may change it when it opens another file. */
    return Buffer && m->FieldCount && FieldNumber < *m->FieldCount;
}

/* A range of SVC_READRANGE or SVC_SCANRANGE the driver may read: an existing field, locators
 * unless records are numbered, and slots and answers for its records. */
static int ReadRangeValid(const DrvModule *m, uint16_t FieldNumber, const SVCRANGE *r,
                          uint16_t Count) {
    /* The range itself stands in for the buffer, as only its being non-null matters to
       FieldExists. */
    if (!FieldExists(m, FieldNumber, (const char *)r) || (!r->Locators && !(m->Flags & SVCF_RECNO)))
        return 0;
    /* An empty range needs no arrays. Otherwise each slot must hold Count characters and the zero
       byte: a Count of 20 needs a Stride of at least 21. */
    return !r->Records || (r->Values && r->Stored && r->Stride > Count);
}

static intptr_t Value(const DrvModule *m, uint16_t FieldNumber, int32_t Index, char *Buffer,
                      uint16_t Count, int (*Read)(uint16_t, int32_t, char *, uint16_t)) {
    if (!FieldExists(m, FieldNumber, Buffer)) {
        /* The answer is 0 either way; with this option the buffer also holds an empty text instead
           of what it held before. */
        if (Buffer && (m->Options & DRV_EMPTY_PAST_COUNT))
            Buffer[0] = '\0';
        return 0;
    }
    return Read && Read(FieldNumber, Index, Buffer, Count) ? 1 : 0;
}

/* A reason the driver gives as text: stored as Count characters, 1; 0 when it has none. */
static intptr_t Reason(const char *(*Why)(void), char *Buffer, uint16_t Count) {
    /* Why is not called without a buffer. It must not be null itself: the dispatcher tests the
       hook before passing it. */
    const char *why = Buffer ? Why() : NULL;
    if (!why || !*why)
        return 0;
    DrvStoreText(Buffer, Count, why, strlen(why));
    return 1;
}

/* Cases that return settle the service here, even when the driver lacks the function. Those that
   break when an optional hook is null leave the message to Service, so a driver can still answer
   it there. */
intptr_t DrvDispatch(const DrvModule *m, uint16_t Message, uint16_t FieldNumber, int32_t Index,
                     char *Buffer, uint16_t Count) {
    switch (Message) {
    case SVC_INIT:
        return 1;
    case SVC_IDENTIFY:
        return (intptr_t)m->Name;
    case SVC_EXTENSION:
        return (intptr_t)m->Mask;
    case SVC_FLAGS:
        return m->Flags;
    case SVC_LOCATORSIZE:
        return m->LocatorSize;
    case SVC_OPEN:
        return Buffer && m->Open ? DRV_ANSWER(m->Open(Buffer)) : 0;
    case SVC_CLOSE:
        if (m->Close)
            m->Close();
        return 0;
    case SVC_SCANRECORDS:
        return Buffer && m->ScanRecords ? DRV_ANSWER(m->ScanRecords((unsigned char *)Buffer)) : 0;
    case SVC_RESERVED:
        return 0;
    case SVC_RECORDCOUNT:
        /* A known count is answered at once. Where only CountRecords could tell, the answer is -1
           and no counting is started; SVC_COUNTRECORDS runs it. */
        if (m->RecordCount)
            return DRV_ANSWER(*m->RecordCount);
        return m->CountRecords ? DRV_ANSWER(-1) : 0;
    case SVC_FIELDCOUNT:
        return m->FieldCount ? (intptr_t)*m->FieldCount : 0;
    case SVC_GETNAME:
        return FieldExists(m, FieldNumber, Buffer) && m->GetName &&
                       m->GetName(FieldNumber, Buffer, Count)
                   ? 1
                   : 0;
    case SVC_GETKEY:
        /* A driver without a key reader of its own has its keys read as plain fields. */
        return Value(m, FieldNumber, Index, Buffer, Count, m->GetKey ? m->GetKey : m->GetField);
    case SVC_GETFIELD:
        return Value(m, FieldNumber, Index, Buffer, Count, m->GetField);
    case SVC_COUNTRECORDS:
        return m->CountRecords ? DRV_ANSWER(m->CountRecords()) : 0;
    case SVC_CODEPAGE:
        if (m->CodePage) {
            int32_t cp = m->CodePage();
            /* Buffer may be null here: the code page is then answered without its origin. The
               origin is not asked for when the code page is 0. */
            const char *origin = cp && Buffer && m->CodePageOrigin ? m->CodePageOrigin() : NULL;
            if (origin)
                DrvStoreText(Buffer, Count, origin, strlen(origin));
            return DRV_ANSWER(cp);
        }
        break;
    case SVC_OPTION:
        if (m->Option)
            return Buffer ? m->Option(Buffer) != 0 : 0;
        break;
    case SVC_LASTERROR:
        if (m->LastError)
            return Reason(m->LastError, Buffer, Count);
        break;
    case SVC_READRANGE:
        if (m->ReadRange) {
            /* Buffer carries a structure for this service, while Count remains the most characters
               a value may have. */
            const SVCRANGE *r = (const SVCRANGE *)Buffer;
            if (!Buffer || !ReadRangeValid(m, FieldNumber, r, Count))
                return 0;
            return m->ReadRange(FieldNumber, r, Count) ? 1 : 0;
        }
        break;
    case SVC_SCANRANGE:
        if (m->ScanRange && Buffer) {
            const SVCSCAN *s = (const SVCSCAN *)Buffer;
            if (!ReadRangeValid(m, FieldNumber, &s->Range, Count) || !s->NeedleCount || !s->Needles)
                return 0;
            /* Each needle needs at least one byte: an empty one would be found in every record, so
               the scan could pass over none. */
            for (uint32_t k = 0; k < s->NeedleCount; ++k)
                if (!s->Needles[k].Bytes || !s->Needles[k].Length)
                    return 0;
            return m->ScanRange(FieldNumber, s, Count) ? 1 : 0;
        }
        break;
    case SVC_TAKETABLE:
        if (m->TakeTable)
            return Buffer ? m->TakeTable((SVCTABLE *)Buffer) != 0 : 0;
        break;
    case SVC_READERROR:
        if (m->ReadError)
            return Reason(m->ReadError, Buffer, Count);
        break;
    case SVC_REFRESH:
        /* Index carries the Begin flag. The answer is passed on as it is, because
           DrvRefreshWhole's values 1, 2 and 3 differ in meaning. */
        if (m->Refresh)
            return m->Refresh(Index != 0);
        break;
    default:
        break;
    }
    return m->Service ? m->Service(Message, FieldNumber, Index, Buffer, Count) : 0;
}

const char *DrvSettingValue(const char *Setting, const char *Key) {
    /* A match proves that Setting has at least n characters, so Setting[n] may be read. For the
       key "width", "Width=80" gives "80", "Width=" gives an empty text and "Widths=80" gives NULL,
       as an 's' stands where '=' must be. The answer points into Setting and lives as long as it
       does. */
    size_t n = strlen(Key);
    return strncasecmp(Setting, Key, n) == 0 && Setting[n] == '=' ? Setting + n + 1 : NULL;
}
