/*
 * dtfdrv - the F&A database driver (DTFDRV.DBD).
 *
 * The file is organised in blocks found through a block table, and its records stand in
 * record pages of a chain of data pages. Block 1 gives the record and field counts, block 2
 * lists the blocks whose name items give the field names. Records are located by the file
 * offset of their record page, collected once by SVC_SCANRECORDS. Structures are read through
 * a 64-byte window that must lie wholly inside the file; values come back as the page holds
 * them.
 *
 * Work is bounded by the file: the record count is cut to the record pages the chain reaches,
 * and the field names are found in one walk of the listed blocks when the file is opened.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

/* File layout. */
enum {
    WindowSize = 64,
    BlockTableWord = 0xA6, /* 16 bits: the block table begins at 512 x this */
    BlockTableUnit = 512,
    BlockUnit = 64,         /* a block table entry's low 16 bits x 64 = the block's offset */
    RecordCountOffset = 11, /* block 1: 32 bits */
    FieldCountOffset = 23,  /* block 1: 16 bits */
    ListLengthOffset = 6,   /* block 2: 16 bits */
    ListOffset = 11,        /* block 2: 32-bit block numbers, 4 bytes apart */
    ListHead = 11,
    ListDivisor = 6,      /* the entry count is (length - 11) / 6 */
    FirstItemOffset = 37, /* items of a listed block */
    FirstDataPage = 0xE00,
    PageLengthOffset = 4,  /* 16 bits: distance to the next page */
    PageKindOffset = 10,   /* 1: a record page */
    FieldTableOffset = 12, /* 16-bit entries, each counted from page offset 11 */
    FieldTextBase = 11
};
/* Item tags of a listed block. */
enum { TagName = 1, NameMark = 0xFA, NameLengthByte = 9, NameText = 10 };

static struct {
    int Handle;                       /* -1: no file */
    uint32_t BlockTable;              /* file offset of the block table */
    unsigned char Window[WindowSize]; /* the 64 bytes last read */
    DrvWindow Ahead;                  /* pages read in file order cost no system call each */
    uint32_t RecordCount;
    uint16_t FieldCount;
    int64_t ScanOffset; /* next data page the scan looks at */
    int64_t FileSize;
    bool ScanEnded; /* the chain of data pages has ended */
} Dtf = {-1, 0, {0}, DRV_WINDOW_INIT, 0, 0, FirstDataPage, 0, false};

/* Copies up to N bytes at Offset; the bytes copied. */
static size_t ReadAt(void *Dest, size_t N, int64_t Offset) {
    return DrvAheadCopy(&Dtf.Ahead, Offset, Dest, N);
}

/* Reads the 64-byte window at Offset; all of it must lie inside the file. */
static bool ReadWindow(int64_t Offset) {
    return ReadAt(Dtf.Window, WindowSize, Offset) == WindowSize;
}

/* Where each field's name stands: its file offset and length. */
struct NameItem {
    int64_t At;
    uint8_t Length;
};
static std::vector<NameItem> Names;

/* Reads block N into the window; its file offset in *At. */
static bool ReadBlock(uint32_t N, int64_t *At) {
    if (!ReadWindow((int64_t)Dtf.BlockTable + (int64_t)WindowSize * (N / 16)))
        return false;
    int64_t at = (int64_t)DrvGet16(Dtf.Window + 4 * (N % 16)) * BlockUnit;
    if (!ReadWindow(at))
        return false;
    if (At)
        *At = at;
    return true;
}

static uint32_t NextRecordPage();
static void FindNames();

static int Open(const char *Path) {
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    unsigned char word[2];
    int saved = Dtf.Handle;
    Dtf.Handle = fd;
    DrvWindowReset(&Dtf.Ahead, fd);
    if (ReadAt(word, 2, BlockTableWord) == 2) {
        Dtf.BlockTable = (uint32_t)DrvGet16(word) * BlockTableUnit;
        /* A count with the top bit set is none the protocol can answer (-1 means "scan"). */
        if (ReadBlock(1, 0) && DrvGet32(Dtf.Window + RecordCountOffset) <= 0x7FFFFFFF) {
            Dtf.RecordCount = DrvGet32(Dtf.Window + RecordCountOffset);
            Dtf.FieldCount = DrvGet16(Dtf.Window + FieldCountOffset);
            Dtf.ScanOffset = FirstDataPage;
            Dtf.ScanEnded = false;
            Dtf.FileSize = DrvFileSize(fd);
            /* No more fields than a record page's offset table can list within the file: field
               k's entries take bytes 12 + 2k to 16 + 2k of a page at FirstDataPage or later. */
            int64_t room = (Dtf.FileSize - FirstDataPage - FieldTableOffset - 2) / 2;
            if (Dtf.FieldCount > room)
                Dtf.FieldCount = (uint16_t)(room > 0 ? room : 0);
            /* No more records than record pages the chain reaches. */
            uint32_t pages = 0;
            while (pages < Dtf.RecordCount && NextRecordPage() != DRV_LOCATOR_END)
                pages++;
            Dtf.RecordCount = pages;
            Dtf.ScanOffset = FirstDataPage;
            Dtf.ScanEnded = false;
            FindNames();
            return 1;
        }
    }
    DrvClose(fd);
    Dtf.Handle = saved;
    DrvWindowReset(&Dtf.Ahead, saved);
    return 0;
}

/* The name items of the listed blocks, in order, as many as there are fields. */
static void FindNames() {
    Names.clear();
    int64_t block2;
    if (!ReadBlock(2, &block2))
        return;
    uint16_t length = DrvGet16(Dtf.Window + ListLengthOffset);
    uint32_t entries = length >= ListHead ? (uint32_t)(length - ListHead) / ListDivisor : 0;
    for (uint32_t k = 0; k < entries && Names.size() < Dtf.FieldCount; k++) {
        /* A list may run past block 2's first window: read its entries from the file. */
        unsigned char number[4];
        if (ReadAt(number, 4, block2 + ListOffset + 4 * (int64_t)k) != 4)
            return;
        int64_t item;
        if (!ReadBlock(DrvGet32(number), &item))
            return;
        item += FirstItemOffset;
        while (Names.size() < Dtf.FieldCount && ReadWindow(item)) {
            const unsigned char *w = Dtf.Window;
            int64_t size;
            if (w[0] == TagName && w[2] == NameMark) {
                Names.push_back({item + NameText, w[NameLengthByte]});
                size = NameText + w[NameLengthByte];
            } else if (w[0] == TagName) {
                size = 10 + w[3];
            } else if (w[0] >= 0x80) {
                size = 3 + w[2];
            } else if (w[0] == 0x11 || w[0] == 0x21 || w[0] == 0x41) {
                size = 18;
            } else {
                break; /* the items of this block end */
            }
            item += size;
        }
    }
}

/* The name of the field's name item, read from the file in full. */
static int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Dtf.Handle < 0 || FieldNumber >= Names.size())
        return 0;
    char name[255];
    size_t got = ReadAt(name, Names[FieldNumber].Length, Names[FieldNumber].At);
    DrvStoreText(Buffer, Count, name, got);
    return 1;
}

/* The next record page from the scan offset on, or the end marker. */
static uint32_t NextRecordPage() {
    while (!Dtf.ScanEnded) {
        if (Dtf.ScanOffset > 0xFFFFFFFE || !ReadWindow(Dtf.ScanOffset))
            break;
        int64_t page = Dtf.ScanOffset;
        uint16_t length = DrvGet16(Dtf.Window + PageLengthOffset);
        if (length == 0) { /* a page that does not lead on ends the chain */
            Dtf.ScanEnded = true;
            return Dtf.Window[PageKindOffset] == 1 ? (uint32_t)page : DRV_LOCATOR_END;
        }
        Dtf.ScanOffset += length;
        if (Dtf.Window[PageKindOffset] == 1)
            return (uint32_t)page;
    }
    Dtf.ScanEnded = true;
    return DRV_LOCATOR_END;
}

static int32_t ScanRecords(unsigned char *Table) {
    if (Dtf.Handle < 0)
        return 0;
    uint32_t i;
    for (i = 0; i < Dtf.RecordCount; i++)
        DrvPut32(Table + 4 * (size_t)i, NextRecordPage());
    return (int32_t)i;
}

static int GetField(uint16_t FieldNumber, int32_t Locator, char *Buffer, uint16_t Count) {
    uint32_t Index = (uint32_t)Locator;
    if (Dtf.Handle < 0 || FieldNumber >= Dtf.FieldCount) {
        Buffer[0] = '\0';
        return 0;
    }
    if (Index == DRV_LOCATOR_END || !ReadWindow(Index))
        return 0;
    /* The field offset table may run past the page's first 64 bytes (more than 25 fields). */
    unsigned char entries[4];
    if (ReadAt(entries, 4, (int64_t)Index + FieldTableOffset + 2 * (int64_t)FieldNumber) != 4)
        return 0;
    uint16_t from = DrvGet16(entries), to = DrvGet16(entries + 2);
    uint16_t length = (uint16_t)(to - from);
    size_t want = length < Count ? length : Count;
    Buffer[ReadAt(Buffer, want, (int64_t)Index + FieldTextBase + from)] = '\0';
    return 1;
}

static void Close() {
    DrvClose(Dtf.Handle);
    Dtf.Handle = -1;
    DrvWindowFree(&Dtf.Ahead);
    std::vector<NameItem>().swap(Names);
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "Symantec F&A", .Mask = "*.DTF", .Flags = SVCF_FOREIGN, .LocatorSize = 4,
    .Options = DRV_EMPTY_PAST_COUNT, .Open = Open, .Close = Close, .RecordCount = &Dtf.RecordCount,
    .FieldCount = &Dtf.FieldCount, .ScanRecords = ScanRecords, .GetName = GetName,
    .GetField = GetField};
// clang-format on

DRV_ENTRY(Module)
