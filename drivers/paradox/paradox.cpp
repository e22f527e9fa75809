/*
 * paradox.cpp - the PARADOX.DBD driver: reads Borland Paradox tables (*.DB).
 *
 * Each record of the table is one record, each field one field, named as the header names it.
 * Records are addressed by their 0-based number (SVCF_RECNO); the host keeps no locator table.
 *
 * The header gives the record length, the header length (the offset of block 1), the record
 * count, the field count, the field types and widths, and stored 4-byte addresses of the name
 * list and of the field information, whose offset parts differ from file offsets by one base.
 * Version 3 tables keep the field information at 0x58; tables of version 4.0 and later (file
 * version byte at 0x39 of 5 or more) put a 32-byte extension there and the field information at
 * 0x78. Block n (from 1) lies at header length + (n - 1) x block size and starts with 6 bytes:
 * next block, previous block, and the offset of its last record (records in use - 1) x length.
 *
 * Blocks are found by following that chain from the header's first block when the header has
 * one and the chain is sound; tables that leave the chain unset are read as full blocks in file
 * order. Alphanumeric fields come back as stored, up to their first zero byte and never beyond
 * their width; numbers, dates and logicals come back as text (day.month.year, decimals,
 * "True"/"False"), BCD fields as decimal numbers, bytes fields as hexadecimal digits, other
 * binary fields as an empty text.
 */
#include "drvahead.h"
#include "drvfile.h"
#include "drvmodule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Header (little-endian).
constexpr unsigned HDR_RECORDLENGTH = 0x00; // 16-bit
constexpr unsigned HDR_HEADERLENGTH = 0x02; // 16-bit: file offset of block 1
constexpr unsigned HDR_BLOCKKB = 0x05;      // 8-bit: block size in KB
constexpr unsigned HDR_RECORDCOUNT = 0x06;  // 32-bit
constexpr unsigned HDR_FILEBLOCKS = 0x0C;   // 16-bit: blocks in the file
constexpr unsigned HDR_FIRSTBLOCK = 0x0E;   // 16-bit: first block of the chain, 0 = none
constexpr unsigned HDR_FIELDCOUNT = 0x21;   // 16-bit
constexpr unsigned HDR_NAMELIST = 0x30;     // stored address of the name list
constexpr unsigned HDR_FIELDINFO = 0x34;    // stored address of the field information
constexpr unsigned HDR_VERSION = 0x39;  // 8-bit: 3 = 3.0, 4 = 3.5, 5-9 = 4.x, 10-11 = 5.x, 12 = 7
constexpr unsigned HDR_MINIMUM = 54;    // bytes every table has
constexpr unsigned HDR_CODEPAGE = 0x6A; // 16-bit, in the extension of 4.0 and later
constexpr unsigned FIELDINFO_V3 = 0x58;
constexpr unsigned FIELDINFO_V4 = 0x78; // behind the 32-byte extension of 4.0 and later
constexpr unsigned VERSION_V4 = 5;
constexpr unsigned VERSION_V7 = 12;
constexpr unsigned TABLENAME_V3 = 79; // table name slot before the field names
constexpr unsigned TABLENAME_V7 = 261;
constexpr unsigned BLOCK_HEADER = 6;
constexpr unsigned BLK_NEXT = 0, BLK_LASTRECORD = 4;
constexpr unsigned MEMO_POINTER = 10; // memo fields end with 10 bytes locating the memo

// Field types.
enum : unsigned char {
    PX_ALPHA = 0x01,
    PX_DATE = 0x02,
    PX_SHORT = 0x03,
    PX_LONG = 0x04,
    PX_CURRENCY = 0x05,
    PX_NUMBER = 0x06,
    PX_LOGICAL = 0x09,
    PX_MEMO = 0x0C,
    PX_FMTMEMO = 0x0E,
    PX_TIME = 0x14,
    PX_TIMESTAMP = 0x15,
    PX_AUTOINC = 0x16,
    PX_BCD = 0x17,  // the field information gives the decimals; the value takes 17 bytes
    PX_BYTES = 0x18 // raw bytes, shown as hexadecimal digits
};
constexpr unsigned BCD_WIDTH = 17;

// Where the records of one block lie, in chain order.
struct Block {
    int64_t Offset; // file offset of its first record
    uint32_t First; // number of its first record
    uint32_t Count; // records in use
};

struct Field {
    unsigned char Type;
    unsigned char Width;
    uint32_t Offset; // within the record
    uint32_t Name;   // header offset of the zero-terminated name, 0 = none
};

struct ParadoxState {
    int File = -1;
    uint32_t RecordCount = 0;
    uint16_t FieldCount = 0;
    uint32_t RecordLength = 0;
    uint32_t HeaderLength = 0;
    uint32_t BlockSize = 0;
    uint32_t PerBlock = 0;
    unsigned char *Header = nullptr; // the whole header, HeaderLength bytes
    Field *Fields = nullptr;
    Block *Blocks = nullptr; // null: full blocks in file order
    uint32_t BlockCount = 0;
    DrvWindow Window = DRV_WINDOW_INIT; // values are read through it: a search costs few reads
};

ParadoxState Paradox;

// Closes the table and frees what SVC_OPEN allocated; the counts stay as they were.
void Free() {
    DrvClose(Paradox.File);
    Paradox.File = -1;
    DrvWindowFree(&Paradox.Window);
    free(Paradox.Header);
    free(Paradox.Fields);
    free(Paradox.Blocks);
    Paradox.Header = nullptr;
    Paradox.Fields = nullptr;
    Paradox.Blocks = nullptr;
    Paradox.BlockCount = 0;
}

void Release() {
    Free();
    Paradox.RecordCount = 0;
    Paradox.FieldCount = 0;
}

// A zero-terminated text wholly inside the header at Offset, or false.
bool NameAt(uint32_t Offset) {
    if (Offset == 0 || Offset >= Paradox.HeaderLength)
        return false;
    return memchr(Paradox.Header + Offset, 0, Paradox.HeaderLength - Offset) != nullptr;
}

// Names through the stored addresses: base = address of the field information - its offset;
// the name list holds the table name's address and then one address per field (16-bit offsets).
bool FindNamesStored(uint32_t FieldInfo) {
    const unsigned char *h = Paradox.Header;
    uint16_t base = (uint16_t)(DrvGet16(h + HDR_FIELDINFO) - FieldInfo);
    uint32_t list = (uint16_t)(DrvGet16(h + HDR_NAMELIST) - base);
    if ((uint64_t)list + 4u * (Paradox.FieldCount + 1u) > Paradox.HeaderLength)
        return false;
    for (unsigned i = 0; i < Paradox.FieldCount; i++) {
        uint32_t at = (uint16_t)(DrvGet16(h + list + 4 * (i + 1)) - base);
        if (!NameAt(at))
            return false;
        Paradox.Fields[i].Name = at;
    }
    return true;
}

// Names as tables lay them out: behind the field information, the table name's address, one
// address per field and the table name's slot, one zero-terminated name after another.
bool FindNamesInOrder(uint32_t FieldInfo, unsigned Version) {
    uint32_t at = FieldInfo + 2u * Paradox.FieldCount + 4u + 4u * Paradox.FieldCount +
                  (Version >= VERSION_V7 ? TABLENAME_V7 : TABLENAME_V3);
    for (unsigned i = 0; i < Paradox.FieldCount; i++) {
        if (!NameAt(at))
            return false;
        Paradox.Fields[i].Name = at;
        at += (uint32_t)strlen((const char *)Paradox.Header + at) + 1;
    }
    return true;
}

// Follows the block chain from the header's first block. False when the table has no chain or
// the chain is not sound (a block outside the file, a loop, a last-record offset that is not a
// whole record inside the block); the table is then read as full blocks in file order.
bool WalkBlocks(int64_t FileSize) {
    const unsigned char *h = Paradox.Header;
    uint32_t fileBlocks = DrvGet16(h + HDR_FILEBLOCKS);
    uint32_t block = DrvGet16(h + HDR_FIRSTBLOCK);
    if (block == 0 || fileBlocks == 0)
        return false;
    Block *blocks = (Block *)calloc(fileBlocks, sizeof *blocks);
    if (!blocks)
        return false;
    uint32_t count = 0, records = 0;
    while (block != 0) {
        int64_t at = Paradox.HeaderLength + (int64_t)(block - 1) * Paradox.BlockSize;
        unsigned char head[BLOCK_HEADER];
        if (block > fileBlocks || count == fileBlocks ||
            DrvReadAt(Paradox.File, head, sizeof head, at) != (long)sizeof head)
            break;
        uint16_t last = DrvGet16(head + BLK_LASTRECORD);
        uint32_t used = 0;
        if (last < 0x8000) { // an empty block stores a negative offset
            if (last % Paradox.RecordLength || last / Paradox.RecordLength >= Paradox.PerBlock)
                break;
            used = last / Paradox.RecordLength + 1u;
        }
        if (at + BLOCK_HEADER + (int64_t)used * Paradox.RecordLength > FileSize)
            break;
        blocks[count].Offset = at + BLOCK_HEADER;
        blocks[count].First = records;
        blocks[count].Count = used;
        count++;
        records += used;
        block = DrvGet16(head + BLK_NEXT);
    }
    if (block != 0) {
        free(blocks);
        return false;
    }
    Paradox.Blocks = blocks;
    Paradox.BlockCount = count;
    if (Paradox.RecordCount > records)
        Paradox.RecordCount = records;
    return true;
}

int Open(const char *Path) {
    Release();
    Paradox.File = DrvOpenRead(Path);
    if (Paradox.File < 0)
        return 0;
    DrvWindowReset(&Paradox.Window, Paradox.File);
    unsigned char fixed[FIELDINFO_V4];
    memset(fixed, 0, sizeof fixed);
    long got = DrvReadAt(Paradox.File, fixed, sizeof fixed, 0);
    int64_t fileSize = DrvFileSize(Paradox.File);
    if (got < (long)HDR_MINIMUM || fileSize < 0) {
        Release();
        return 0;
    }
    unsigned version = got > (long)HDR_VERSION ? fixed[HDR_VERSION] : 0;
    uint32_t fieldInfo = version >= VERSION_V4 ? FIELDINFO_V4 : FIELDINFO_V3;
    Paradox.RecordLength = DrvGet16(fixed + HDR_RECORDLENGTH);
    Paradox.HeaderLength = DrvGet16(fixed + HDR_HEADERLENGTH);
    Paradox.FieldCount = DrvGet16(fixed + HDR_FIELDCOUNT);
    Paradox.RecordCount = DrvGet32(fixed + HDR_RECORDCOUNT);

    // The header's block size (KB); tables that leave it 0 use the smallest multiple of 1024
    // that holds the block header and one record.
    uint32_t kb = fixed[HDR_BLOCKKB];
    Paradox.BlockSize =
        kb ? kb * 1024u : (Paradox.RecordLength + BLOCK_HEADER + 1023u) / 1024u * 1024u;
    if (Paradox.RecordLength == 0 || Paradox.FieldCount == 0 ||
        Paradox.RecordLength + BLOCK_HEADER > Paradox.BlockSize ||
        fieldInfo + 2u * Paradox.FieldCount > Paradox.HeaderLength ||
        (int64_t)Paradox.HeaderLength > fileSize) {
        Release();
        return 0;
    }
    Paradox.PerBlock = (Paradox.BlockSize - BLOCK_HEADER) / Paradox.RecordLength;

    Paradox.Header = (unsigned char *)malloc(Paradox.HeaderLength);
    Paradox.Fields = (Field *)calloc(Paradox.FieldCount, sizeof(Field));
    if (!Paradox.Header || !Paradox.Fields ||
        DrvReadAt(Paradox.File, Paradox.Header, Paradox.HeaderLength, 0) !=
            (long)Paradox.HeaderLength) {
        Release();
        return 0;
    }
    uint32_t offset = 0;
    for (unsigned i = 0; i < Paradox.FieldCount; i++) {
        Field &f = Paradox.Fields[i];
        f.Type = Paradox.Header[fieldInfo + 2 * i];
        f.Width = Paradox.Header[fieldInfo + 2 * i + 1];
        if (f.Type == PX_BCD)
            f.Width = BCD_WIDTH;
        f.Offset = offset;
        offset += f.Width;
    }
    if (offset > Paradox.RecordLength) { // fields would run past the record
        Release();
        return 0;
    }
    if (!FindNamesStored(fieldInfo) && !FindNamesInOrder(fieldInfo, version))
        for (unsigned i = 0; i < Paradox.FieldCount; i++)
            Paradox.Fields[i].Name = 0;

    if (!WalkBlocks(fileSize)) {
        // Full blocks in file order: no more records than the file can hold.
        int64_t data = fileSize - Paradox.HeaderLength;
        int64_t full = data / Paradox.BlockSize, rest = data % Paradox.BlockSize;
        int64_t room = full * Paradox.PerBlock +
                       (rest > BLOCK_HEADER ? (rest - BLOCK_HEADER) / Paradox.RecordLength : 0);
        if ((int64_t)Paradox.RecordCount > room)
            Paradox.RecordCount = (uint32_t)room;
    }
    if (Paradox.RecordCount > INT32_MAX)
        Paradox.RecordCount = INT32_MAX;
    return 1;
}

int64_t RecordOffset(uint32_t Record) {
    if (!Paradox.Blocks)
        return Paradox.HeaderLength + (int64_t)(Record / Paradox.PerBlock) * Paradox.BlockSize +
               BLOCK_HEADER + (int64_t)(Record % Paradox.PerBlock) * Paradox.RecordLength;
    uint32_t lo = 0, hi = Paradox.BlockCount; // last block whose first record <= Record
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (Paradox.Blocks[mid].First <= Record)
            lo = mid;
        else
            hi = mid;
    }
    const Block &b = Paradox.Blocks[lo];
    if (Record - b.First >= b.Count)
        return -1;
    return b.Offset + (int64_t)(Record - b.First) * Paradox.RecordLength;
}

bool AllZero(const unsigned char *p, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Integers are stored big-endian with the sign bit inverted.
int64_t StoredInteger(const unsigned char *p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++)
        v = v << 8 | p[i];
    v ^= (uint64_t)1 << (8 * n - 1);
    if (v & ((uint64_t)1 << (8 * n - 1)))
        v |= ~(uint64_t)0 << (8 * n - 1);
    return (int64_t)v;
}

// Doubles are stored big-endian, positive ones with the sign bit set, negative ones inverted.
double StoredDouble(const unsigned char *p) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; i++)
        v = v << 8 | p[i];
    v = (v & ((uint64_t)1 << 63)) ? v & ~((uint64_t)1 << 63) : ~v;
    double d;
    memcpy(&d, &v, sizeof d);
    return d;
}

// Day 1 is 1 January of year 1 (proleptic Gregorian calendar).
void DayToDate(int64_t Day, int &Year, int &Month, int &Dom) {
    int64_t z = Day - 1 + 306; // days since 1 March of year 0
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    Dom = (int)(doy - (153 * mp + 2) / 5 + 1);
    Month = (int)(mp < 10 ? mp + 3 : mp - 9);
    Year = (int)(yoe + era * 400 + (Month <= 2));
}

// printf's decimal point follows the locale; stored texts always use '.'.
void PlainDecimal(char *Text) {
    for (; *Text; Text++)
        if (*Text == ',')
            *Text = '.';
}

// A BCD value: the first byte holds the sign (bit 7 set: positive) and the number of decimals
// (its low 6 bits); 32 digits follow, two a byte, each inverted (15 - digit) in a negative
// number. Leading zeros are dropped; the decimals stay as stored (12.30).
size_t BcdText(const unsigned char *V, char *Out, size_t OutSize) {
    bool negative = !(V[0] & 0x80);
    unsigned decimals = V[0] & 0x3F, digits = 32;
    if (decimals > digits || OutSize < 40)
        return 0;
    char d[32];
    for (unsigned i = 0; i < digits; i++) {
        unsigned nib = i % 2 ? V[1 + i / 2] & 0x0F : V[1 + i / 2] >> 4;
        nib = negative ? 15 - nib : nib;
        if (nib > 9)
            return 0;
        d[i] = (char)('0' + nib);
    }
    size_t n = 0, first = 0, whole = digits - decimals;
    while (first + 1 < whole && d[first] == '0')
        first++;
    bool zero = true;
    for (unsigned i = 0; i < digits; i++)
        zero = zero && d[i] == '0';
    if (negative && !zero)
        Out[n++] = '-';
    if (whole == 0)
        Out[n++] = '0';
    for (size_t i = first; i < whole; i++)
        Out[n++] = d[i];
    if (decimals) {
        Out[n++] = '.';
        for (size_t i = whole; i < digits; i++)
            Out[n++] = d[i];
    }
    Out[n] = 0;
    return n;
}

// The text of one stored value, zero-terminated in Out (at least 64 bytes); its length.
size_t FormatValue(const Field &F, const unsigned char *V, char *Out, size_t OutSize) {
    unsigned w = F.Width;
    switch (F.Type) {
    case PX_ALPHA:
    case PX_MEMO:
    case PX_FMTMEMO: {
        if ((F.Type == PX_MEMO || F.Type == PX_FMTMEMO))
            w = w > MEMO_POINTER ? w - MEMO_POINTER : 0;
        const void *end = memchr(V, 0, w);
        size_t n = end ? (size_t)((const unsigned char *)end - V) : w;
        if (n >= OutSize)
            n = OutSize - 1;
        memcpy(Out, V, n);
        Out[n] = 0;
        return n;
    }
    default:
        break;
    }
    Out[0] = 0;
    if (AllZero(V, w)) // every type stores an empty value as zero bytes
        return 0;
    int n = 0;
    switch (F.Type) {
    case PX_SHORT:
    case PX_LONG:
    case PX_AUTOINC:
        if (w == 2 || w == 4)
            n = snprintf(Out, OutSize, "%lld", (long long)StoredInteger(V, w));
        break;
    case PX_DATE:
        if (w == 4) {
            int y, m, d;
            DayToDate(StoredInteger(V, 4), y, m, d);
            n = snprintf(Out, OutSize, "%02d.%02d.%04d", d, m, y);
        }
        break;
    case PX_TIME:
        if (w == 4) {
            int64_t s = StoredInteger(V, 4) / 1000;
            if (s >= 0 && s < 86400)
                n = snprintf(Out, OutSize, "%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60),
                             (int)(s % 60));
        }
        break;
    case PX_TIMESTAMP:
        if (w == 8) {
            double ms = StoredDouble(V);
            if (ms >= 86400000.0 && ms < 86400000.0 * 3660000.0) { // day 1 to year 10000
                int64_t s = (int64_t)(ms / 1000.0);
                int y, m, d;
                DayToDate(s / 86400, y, m, d);
                s %= 86400;
                n = snprintf(Out, OutSize, "%02d.%02d.%04d %02d:%02d:%02d", d, m, y,
                             (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
            }
        }
        break;
    case PX_NUMBER:
    case PX_CURRENCY:
        if (w == 8) {
            double v = StoredDouble(V);
            if (v != v || v - v != 0) // NaN or infinite: no number to show
                break;
            if (v == 0)
                v = 0; // no "-0"
            n = snprintf(Out, OutSize, F.Type == PX_CURRENCY ? "%.2f" : "%.15g", v);
            PlainDecimal(Out);
        }
        break;
    case PX_LOGICAL:
        if (w == 1)
            n = snprintf(Out, OutSize, "%s", (V[0] & 0x7F) ? "True" : "False");
        break;
    case PX_BCD:
        if (w == BCD_WIDTH)
            n = (int)BcdText(V, Out, OutSize);
        break;
    case PX_BYTES:
        for (unsigned i = 0; i < w && (size_t)n + 3 <= OutSize; i++)
            n += snprintf(Out + n, OutSize - (size_t)n, "%02X", V[i]);
        break;
    default: // BLOBs, OLE and graphics hold no text
        break;
    }
    if (n < 0 || (size_t)n >= OutSize) {
        Out[0] = 0;
        return 0;
    }
    return (size_t)n;
}

int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (!Paradox.Fields || !Paradox.Fields[FieldNumber].Name)
        return 0;
    const char *name = (const char *)Paradox.Header + Paradox.Fields[FieldNumber].Name;
    DrvStoreText(Buffer, Count, name, strlen(name));
    return 1;
}

int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count) {
    Buffer[0] = 0;
    if (Paradox.File < 0 || Index < 0 || (uint32_t)Index >= Paradox.RecordCount)
        return 0;
    const Field &f = Paradox.Fields[FieldNumber];
    int64_t at = RecordOffset((uint32_t)Index);
    unsigned char value[256];
    if (at < 0 || DrvAheadCopy(&Paradox.Window, at + f.Offset, value, f.Width) != f.Width)
        return 0;
    char text[300];
    size_t n = FormatValue(f, value, text, sizeof text);
    DrvStoreText(Buffer, Count, text, n);
    return 1;
}

// The code page in the header's extension (tables of 4.0 and later); 0 for older tables.
int32_t CodePage() {
    if (Paradox.File < 0 || !Paradox.Header || Paradox.Header[HDR_VERSION] < VERSION_V4 ||
        Paradox.HeaderLength < HDR_CODEPAGE + 2)
        return 0;
    return DrvGet16(Paradox.Header + HDR_CODEPAGE);
}

const char *CodePageOrigin() {
    return "header code page";
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
constexpr DrvModule Module = {
    .Name = "Borland Paradox", .Mask = "*.DB", .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 2,
    .Options = DRV_EMPTY_PAST_COUNT, .Open = Open, .Close = Free,
    .RecordCount = &Paradox.RecordCount, .FieldCount = &Paradox.FieldCount, .GetName = GetName,
    .GetField = GetField, .CodePage = CodePage, .CodePageOrigin = CodePageOrigin};
// clang-format on

} // namespace

DRV_ENTRY(Module)
