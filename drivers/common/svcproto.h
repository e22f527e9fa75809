/*
 * svcproto.h - the driver service protocol shared by the host and every driver library.
 *
 * A driver is a shared library <NAME>.DBD exporting, by name, exactly two C symbols:
 *   LIBMAIN       (ordinal 1)  int LIBMAIN(void *Instance, uint16_t DataSeg, uint16_t HeapSize,
 *                                          const char *CmdLine)
 *   _SERVICEPROC  (ordinal 2)  intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber,
 *                                                    int32_t Index, char *Buffer, uint16_t Count)
 * Numeric answers are 32-bit values sign-extended to intptr_t; SVC_IDENTIFY and SVC_EXTENSION
 * answer a const char * into the driver's static data. Texts stored in Buffer are at most Count
 * characters and a zero byte, in the DOS (CP437) character set.
 */
#ifndef DATAPOP_SVCPROTO_H
#define DATAPOP_SVCPROTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define DRV_EXTERN_C extern "C"
#else
#define DRV_EXTERN_C
#endif
#define DRV_EXPORT DRV_EXTERN_C __attribute__((visibility("default")))

/* Service codes (Message). */
#define SVC_INIT 0xFF00         /* answers 1; opens and resets nothing */
#define SVC_IDENTIFY 0xFF01     /* const char *: display name */
#define SVC_EXTENSION 0x8000    /* const char *: file mask "*.EXT", at most 5 characters */
#define SVC_FLAGS 0x8001        /* capability flags, 16 bits */
#define SVC_LOCATORSIZE 0x8002  /* 2 or 4 bytes per record locator */
#define SVC_OPEN 0x8003         /* Buffer: path; nonzero (low 16 bits) on success */
#define SVC_CLOSE 0x8004        /* answers 0 */
#define SVC_SCANRECORDS 0x8005  /* Buffer: locator table; answers records found */
#define SVC_RESERVED 0x8006     /* answers 0 */
#define SVC_RECORDCOUNT 0x8007  /* record count, or -1 when only a scan can tell */
#define SVC_FIELDCOUNT 0x8008   /* field count, 16 bits */
#define SVC_GETNAME 0x8009      /* FieldNumber, Buffer, Count: 1 or 0 */
#define SVC_GETKEY 0x800A       /* FieldNumber, Index, Buffer, Count: 1 or 0 */
#define SVC_GETFIELD 0x800B     /* FieldNumber, Index, Buffer, Count: 1 or 0 */
#define SVC_COUNTRECORDS 0x800E /* records counted by reading the whole file */

/* Optional services beyond the classic set, with codes of their own: a driver that predates
 * them answers 0, as to every code it does not know, and the host then does what it always did.
 * SVC_CODEPAGE: the code page the file declares (437, 850, 1252, 65001 UTF-8, 1200 UTF-16LE,
 * 1201 UTF-16BE, ...), 0 when the file does not say. Buffer may be null; when it is not, the
 * driver may store there (at most Count characters) where the file says it, for the user:
 * "language driver 0x57", "byte-order mark", ".cpg file". Texts of a UTF-16 file reach the
 * host as UTF-16 bytes ending in a zero unit.
 * SVC_READRANGE: one field of a range of records in one call, reentrant (see SVCRANGE). */
#define SVC_CODEPAGE 0x8010
#define SVC_READRANGE 0x8011
/* SVC_OPTION: Buffer "KEY=value", a setting for the next SVC_OPEN (a server driver's table, say);
 * 1 when the driver takes the key. SVC_LASTERROR: why the last SVC_OPEN or read failed, as text
 * into Buffer (Count characters); 0 when the driver has nothing to say. */
#define SVC_OPTION 0x8012
#define SVC_LASTERROR 0x8013
/* SVC_TAKETABLE: Buffer an SVCTABLE. Right after SVC_COUNTRECORDS a driver that kept what the
 * count found may hand over the whole locator table instead of filling the host's with
 * SVC_SCANRECORDS: (count + 1) entries as the scan would store them, in a block from the C
 * library's malloc that the host owns from then on and releases with free() (host and driver
 * share one C library). 1 handed over; 0 not (nothing stored), then the host scans. */
#define SVC_TAKETABLE 0x8014
/* SVC_READERROR: asked after SVC_GETFIELD answered 0: 1 with the reason in Buffer (Count
 * characters) when the value could not be read (a server gone, a read that failed), 0 when the
 * record or field merely has no value. The host then reports the record as not read instead of
 * showing it empty.
 * SVC_REFRESH: Index 1, the host is about to read afresh (a popup, a command): the driver
 * checks cheaply whether its data changed since it opened and reopens when it did; it answers
 * 2 when the counts may have changed (the host asks them again and drops its hits), 1 when
 * nothing changed, 3 when the data changed and could not be read again (no records now; the
 * reason through SVC_READERROR). Index 0, the host is done reading for now: the driver lets go of
 * whatever it holds on a server or file (transactions, snapshots, locks) and answers 1. Record
 * numbers stay stable from one refresh to the next. */
#define SVC_READERROR 0x8015
#define SVC_REFRESH 0x8016
/* SVC_TABLENAME: Index, Buffer, Count. The name of the open file's table or view number Index
 * (from 0, in the driver's order: the one it opens by default first) into Buffer, for the user
 * to choose one by SVC_OPTION "TABLE=" and a new SVC_OPEN; 1, or 0 past the last. */
#define SVC_TABLENAME 0x8017
/* SVC_SCANRANGE: SVC_READRANGE that looks at the file's bytes first. Buffer an SVCSCAN, Count and
 * FieldNumber as SVC_READRANGE's. A record whose bytes in the file (from its start to the next
 * record's; for a database server, the value's text as the driver stores it) hold none of the
 * needles is passed over: Stored SVC_PASSED, its slot untouched; every
 * other record is read as SVC_READRANGE reads it. The host makes the needles so that a value
 * holding its search text holds one of them as the file has it; the driver answers 0 (nothing
 * promised, the host reads the range with SVC_READRANGE) where its values are not the file's
 * bytes (dates, memos, binary numbers) or a needle holds a byte it changes in a value (a quote,
 * the separator, a line end). Reentrant as SVC_READRANGE; a driver without SVC_READRANGE is asked
 * by a search on one thread, range after range in order. */
#define SVC_SCANRANGE 0x8018
#define SVC_PASSED 2

/* Capability flags (SVC_FLAGS). The host tests SVCF_RECNO and SVCF_ASWRITTEN only. */
#define SVCF_RECNO 0x0200     /* Index is the 0-based record number; no locator table */
#define SVCF_OWNKEY 0x0400    /* SVC_GETKEY reads other data than SVC_GETFIELD (native driver) */
#define SVCF_ASWRITTEN 0x0800 /* values are texts as written: the host takes no padding off */
#define SVCF_FOREIGN 0x1000   /* a format other than the native one */
#define SVCF_NATIVE 0x2000    /* the native record format */

/* SVC_READRANGE: Buffer points to an SVCRANGE, Count is the characters a value may have (as
 * SVC_GETFIELD's Count), FieldNumber the field. For each record i of the range the driver
 * stores into slot i and Stored[i] what SVC_GETFIELD would store and answer for that record.
 * Answers 1 when it served the range, 0 when not (then nothing is promised about the slots, and
 * the host reads the records one by one). The call keeps nothing and reads the open file at
 * offsets only, so several threads may call it at once with ranges of their own while one
 * other thread goes on with SVC_GETFIELD; the host sends no SVC_OPEN or SVC_CLOSE meanwhile. */
typedef struct SVCRANGE {
    uint32_t First;                /* record number of the range's first record */
    uint32_t Records;              /* records in the range */
    const unsigned char *Locators; /* the locator table's entry for First, Records entries of
                                    * the locator size; null with SVCF_RECNO (the numbers) */
    char *Values;                  /* Records slots of Stride bytes each */
    uint32_t Stride;               /* at least Count + 1 */
    unsigned char *Stored;         /* Records answers, 1 or 0 */
} SVCRANGE;

/* A needle of SVC_SCANRANGE: Length bytes; with Fold, ASCII letters match either case. */
typedef struct SVCNEEDLE {
    const unsigned char *Bytes;
    uint32_t Length; /* at least 1 */
    uint32_t Fold;
} SVCNEEDLE;

typedef struct SVCSCAN {
    SVCRANGE Range;           /* as SVC_READRANGE's */
    const SVCNEEDLE *Needles; /* Needles entries */
    uint32_t NeedleCount;
} SVCSCAN;

typedef struct SVCTABLE {
    unsigned char *Table; /* the table, the host's to free() */
    size_t Bytes;         /* its size: (count + 1) x the locator size */
} SVCTABLE;

/* The host lends Count + 1 bytes; it passes 31 for names and 40 or 250 for values. */
#define SVC_NAME_COUNT 31

/* The driver heap size every driver declares; a LIBMAIN given 0 refuses to load. */
#define DRV_HEAPSIZE 4096

typedef intptr_t (*SERVICEPROC)(uint16_t Message, uint16_t FieldNumber, int32_t Index, char *Buffer,
                                uint16_t Count);
typedef int (*LIBMAINPROC)(void *Instance, uint16_t DataSeg, uint16_t HeapSize,
                           const char *CmdLine);

#define DRV_LIBMAIN_NAME "LIBMAIN"
#define DRV_SERVICEPROC_NAME "_SERVICEPROC"

/* Each driver defines this with DRV_ENTRY over its table (drvmodule.h). */
DRV_EXPORT intptr_t _SERVICEPROC(uint16_t Message, uint16_t FieldNumber, int32_t Index,
                                 char *Buffer, uint16_t Count);
DRV_EXPORT int LIBMAIN(void *Instance, uint16_t DataSeg, uint16_t HeapSize, const char *CmdLine);

/* A 32-bit answer as the entry returns it (sign-extended). */
#define DRV_ANSWER(v) ((intptr_t)(int32_t)(v))

#endif
