/*
 * xlsdrv.cpp - Excel 97-2003 workbooks (*.XLS: BIFF8, and the BIFF5 to BIFF2 files before it),
 * read-only, through libfreexl. One sheet is the database (the first, or the one the setting
 * TABLE= or SHEET= names), its first row with a value the field names, each row after it a
 * record, its columns the fields: the rules of the XLSX and ODS driver.
 *
 * libfreexl reads the whole workbook at SVC_OPEN (the compound file, the shared strings, every
 * sheet's cells) and converts every text to UTF-8, whatever code page the file was written
 * in; values are then read from memory, so any number of threads may read ranges. What it
 * holds is bounded by the format: 65,536 rows and 256 columns a sheet, 16 bytes a cell of the
 * sheet's declared extent, which is checked against the file's size before it is loaded.
 *
 * What the library hands over decides what the sheet can show: texts, whole and decimal
 * numbers (shown as a General cell shows them), and dates, times and date-times by the
 * cell's number format, as ISO 8601 (the library keeps neither the format's code nor the
 * percent sign or decimals a number format adds). A formula's result is not read by it: such
 * cells are empty. A merged range keeps its value in its first cell, as the file stores it.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#include <freexl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIdentification[] = "Spreadsheet (XLS)";
const char kMask[] = "*.XLS";
// A compound document begins with it; the workbook is a stream inside.
constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr unsigned kMaxRows = 65536, kMaxColumns = 256; // BIFF8's sheet
// The library allocates 16 bytes for every cell of each sheet's declared extent: a file of
// 7 KB declaring its two sheets 65,536 by 256 took 526 MB. A stored cell takes 6 to 14 bytes
// of the file, so a real sheet's extent holds at most a few empty cells a byte; the extents
// are checked against the file's size before the load, which keeps memory within 16 MB and
// 16 times the file.
constexpr uint64_t kExtentPerFileByte = 1;    // declared cells a byte of the file may claim
constexpr uint64_t kExtentFree = 1024 * 1024; // cells any file may declare

struct Workbook {
    std::string wanted; // TABLE= / SHEET=: the sheet by name; empty: the first
    const void *handle = nullptr;
    std::vector<std::string> sheets; // the workbook's sheets in order (SVC_TABLENAME)
    unsigned header = 0;             // the sheet's row of the names
    unsigned columns = 0;            // the sheet's declared columns
    uint32_t count = 0;
    uint16_t fields = 0;
    std::vector<std::string> names;
    std::string error;
} Book;

void Close() {
    if (Book.handle)
        freexl_close(Book.handle);
    Book.handle = nullptr;
}

int Fail(const std::string &why) {
    Close();
    Book.error = why;
    Book.sheets.clear();
    Book.names.clear();
    Book.count = 0;
    Book.fields = 0;
    return 0;
}

// --- the sheets' declared extents, read before the library is given the file ---------------
//
// The library allocates and fills every cell of each sheet's DIMENSIONS record when it opens
// the file (also when it only reads its information), so the records are read here first:
// the compound document's sector tables, the workbook's stream, its records.

// Compound document header: sector sizes as powers of two, the sector tables' first sectors.
constexpr size_t kHdrSectorShift = 0x1E, kHdrMiniShift = 0x20, kHdrFatSectors = 0x2C,
                 kHdrFirstDirectory = 0x30, kHdrMiniCutoff = 0x38, kHdrFirstMiniFat = 0x3C,
                 kHdrFirstDifat = 0x44, kHdrDifat = 0x4C, kHdrDifatEntries = 109;
// Directory entry (128 bytes): the name in UTF-16LE and its byte length, the type (2 a
// stream, 5 the root, whose stream holds the small streams), first sector, size.
constexpr size_t kDirEntry = 128, kDirNameLength = 0x40, kDirType = 0x42, kDirStart = 0x74,
                 kDirSize = 0x78;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
// BIFF records: type and length (16-bit each), then the data.
constexpr uint16_t kRecDimensions = 0x0200, kRecFilePass = 0x002F;

struct Compound {
    int fd;
    int64_t size;
    unsigned shift = 9, miniShift = 6;
    std::vector<uint32_t> fat, miniFat;

    bool Sector(uint32_t id, std::string &out) const {
        size_t bytes = (size_t)1 << shift;
        int64_t at = ((int64_t)id + 1) << shift;
        if (at + (int64_t)bytes > size + (int64_t)bytes) // a short last sector reads as zeros
            return false;
        size_t old = out.size();
        out.resize(old + bytes);
        long got = DrvReadAt(fd, out.data() + old, bytes, at);
        if (got < 0)
            return false;
        std::memset(out.data() + old + got, 0, bytes - (size_t)got);
        return true;
    }
    // A chain's bytes (at most `limit`); false for a chain that leaves the table or loops.
    bool Chain(uint32_t id, const std::vector<uint32_t> &table, size_t limit,
               std::string &out) const {
        for (size_t steps = 0; id != kEndOfChain && out.size() < limit; steps++) {
            if (id >= table.size() || steps > table.size() || !Sector(id, out))
                return false;
            id = table[id];
        }
        return true;
    }
    bool Load(std::string &stream, uint16_t &error) {
        unsigned char h[512];
        if (DrvReadAt(fd, h, sizeof h, 0) != (long)sizeof h)
            return false;
        shift = DrvGet16(h + kHdrSectorShift);
        miniShift = DrvGet16(h + kHdrMiniShift);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return false;
        size_t perSector = ((size_t)1 << shift) / 4;
        uint64_t sectors = (uint64_t)size >> shift;
        // The sector table's own sectors: 109 in the header, the rest in a chain of DIFAT
        // sectors whose last entry is the next one's number.
        std::vector<uint32_t> fatSectors;
        uint32_t fatCount = DrvGet32(h + kHdrFatSectors);
        for (size_t i = 0; i < kHdrDifatEntries && fatSectors.size() < fatCount; i++)
            fatSectors.push_back(DrvGet32(h + kHdrDifat + 4 * i));
        uint32_t difat = DrvGet32(h + kHdrFirstDifat);
        for (size_t steps = 0; difat < sectors && fatSectors.size() < fatCount; steps++) {
            std::string block;
            if (steps > sectors || !Sector(difat, block))
                return false;
            for (size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; i++)
                fatSectors.push_back(DrvGet32(block.data() + 4 * i));
            difat = DrvGet32(block.data() + 4 * (perSector - 1));
        }
        if (fatSectors.size() > sectors + 1)
            return false;
        std::string bytes;
        for (uint32_t id : fatSectors)
            if (!Sector(id, bytes))
                return false;
        fat.resize(bytes.size() / 4);
        for (size_t i = 0; i < fat.size(); i++)
            fat[i] = DrvGet32(bytes.data() + 4 * i);
        std::string directory;
        if (!Chain(DrvGet32(h + kHdrFirstDirectory), fat, (size_t)size, directory))
            return false;
        // The root (entry 0) and the workbook's stream: "Workbook" (BIFF8), "Book" (BIFF5).
        uint32_t rootStart = 0, start = kEndOfChain;
        uint64_t rootSize = 0, length = 0;
        for (size_t at = 0; at + kDirEntry <= directory.size(); at += kDirEntry) {
            const char *e = directory.data() + at;
            std::string name;
            size_t nameBytes = std::min<size_t>(DrvGet16(e + kDirNameLength), 64);
            for (size_t i = 0; i + 1 < nameBytes && (e[i] || e[i + 1]); i += 2)
                name += (char)std::toupper((unsigned char)(e[i + 1] ? '?' : e[i]));
            if (e[kDirType] == 5 && at == 0) {
                rootStart = DrvGet32(e + kDirStart);
                rootSize = DrvGet32(e + kDirSize);
            } else if (e[kDirType] == 2 && (name == "WORKBOOK" || name == "BOOK") &&
                       start == kEndOfChain) {
                start = DrvGet32(e + kDirStart);
                length = DrvGet32(e + kDirSize);
            }
        }
        if (start == kEndOfChain || length > (uint64_t)size) {
            error = 1;
            return false;
        }
        if (length >= DrvGet32(h + kHdrMiniCutoff)) {
            if (!Chain(start, fat, (size_t)length, stream))
                return false;
        } else {
            // A small stream: 64-byte sectors of the root's stream, by the small sector table.
            std::string mini, table;
            if (!Chain(rootStart, fat, (size_t)std::min<uint64_t>(rootSize, (uint64_t)size),
                       mini) ||
                !Chain(DrvGet32(h + kHdrFirstMiniFat), fat, (size_t)size, table))
                return false;
            miniFat.resize(table.size() / 4);
            for (size_t i = 0; i < miniFat.size(); i++)
                miniFat[i] = DrvGet32(table.data() + 4 * i);
            size_t unit = (size_t)1 << miniShift;
            for (size_t steps = 0; start != kEndOfChain && stream.size() < length; steps++) {
                size_t at = (size_t)start * unit;
                if (start >= miniFat.size() || steps > miniFat.size() || at + unit > mini.size())
                    return false;
                stream.append(mini, at, unit);
                start = miniFat[start];
            }
        }
        stream.resize(std::min<size_t>(stream.size(), (size_t)length));
        return true;
    }
};

// The cells the sheets' DIMENSIONS records declare, and whether the workbook is encrypted;
// false with the reason when the file is no workbook the library can be given.
bool CheckWorkbook(int fd, int64_t size, uint64_t &extent, std::string &why) {
    Compound file{fd, size};
    std::string stream;
    uint16_t error = 0;
    if (!file.Load(stream, error)) {
        why = error ? "the compound document holds no workbook" : "the workbook is damaged";
        return false;
    }
    extent = 0;
    for (size_t at = 0; at + 4 <= stream.size();) {
        uint16_t type = DrvGet16(stream.data() + at), length = DrvGet16(stream.data() + at + 2);
        const char *data = stream.data() + at + 4;
        if (at + 4 + length > stream.size())
            break;
        if (type == kRecFilePass) {
            why = "the workbook is protected by a password";
            return false;
        }
        // BIFF8: rows as 32-bit numbers (first, last + 1), then columns; BIFF5: all 16-bit.
        if (type == kRecDimensions && length >= 14)
            extent += (uint64_t)DrvGet32(data + 4) * DrvGet16(data + 10);
        else if (type == kRecDimensions && length >= 8)
            extent += (uint64_t)DrvGet16(data + 2) * DrvGet16(data + 6);
        at += 4 + length;
    }
    return true;
}

const char *Reason(int rc) {
    switch (rc) {
    case FREEXL_INSUFFICIENT_MEMORY:
        return "not enough memory for the workbook";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return "the compound document holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET:
        return "the workbook's code page is not supported";
    case FREEXL_INVALID_CHARACTER:
        return "a text of the workbook is not valid in its code page";
    default:
        return "the workbook is damaged";
    }
}

// The cell's text as the sheet shows it; false for an empty cell.
bool Shown(unsigned row, unsigned column, char *number, size_t size, const char *&text) {
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(Book.handle, row, (unsigned short)column, &cell) != FREEXL_OK)
        return false;
    switch (cell.type) {
    case FREEXL_CELL_INT:
        std::snprintf(number, size, "%d", cell.value.int_value);
        text = number;
        return true;
    case FREEXL_CELL_DOUBLE:
        // As a General cell: at most 15 significant digits, so 0.1 + 0.2 shows 0.3.
        std::snprintf(number, size, "%.15g", cell.value.double_value);
        text = number;
        return true;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:     // YYYY-MM-DD
    case FREEXL_CELL_DATETIME: // YYYY-MM-DD HH:MM:SS
    case FREEXL_CELL_TIME:     // HH:MM:SS
        text = cell.value.text_value ? cell.value.text_value : "";
        return *text != 0;
    default:
        return false;
    }
}

bool RowHasValue(unsigned row, unsigned &widest) {
    char number[40];
    const char *text;
    bool any = false;
    for (unsigned c = 0; c < Book.columns; c++)
        if (Shown(row, c, number, sizeof number, text)) {
            any = true;
            widest = std::max(widest, c + 1);
        }
    return any;
}

int Open(const char *path) {
    Fail("");
    int fd = DrvOpenRead(path);
    if (fd < 0)
        return Fail("cannot read the file");
    unsigned char head[sizeof kSignature] = {};
    if (DrvReadAt(fd, head, sizeof head, 0) != (long)sizeof head ||
        std::memcmp(head, kSignature, sizeof head) != 0) {
        DrvClose(fd);
        return Fail("not an Excel workbook (no compound document signature)");
    }
    // The library opens by name: the descriptor's own, so it reads the file just checked.
    int64_t size = DrvFileSize(fd);
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    uint64_t extent = 0;
    std::string why;
    if (!CheckWorkbook(fd, size, extent, why)) {
        DrvClose(fd);
        return Fail(why);
    }
    if (extent > kExtentFree + (uint64_t)std::max<int64_t>(size, 0) * kExtentPerFileByte) {
        DrvClose(fd);
        return Fail("the workbook is damaged (its sheets declare " + std::to_string(extent) +
                    " cells in a file of " + std::to_string(size) + " bytes)");
    }
    int rc = freexl_open(self.c_str(), &Book.handle);
    DrvClose(fd);
    if (rc != FREEXL_OK) {
        Book.handle = nullptr;
        return Fail(Reason(rc));
    }
    unsigned sheets = 0;
    if (freexl_get_info(Book.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || !sheets)
        return Fail("the workbook holds no sheet");
    int chosen = -1;
    for (unsigned s = 0; s < sheets; s++) {
        const char *name = nullptr;
        freexl_get_worksheet_name(Book.handle, (unsigned short)s, &name);
        Book.sheets.emplace_back(name ? name : "");
        if (chosen < 0 && (Book.wanted.empty() ||
                           strcasecmp(Book.sheets.back().c_str(), Book.wanted.c_str()) == 0))
            chosen = (int)s;
    }
    if (chosen < 0)
        return Fail("the workbook has no sheet named " + Book.wanted);
    unsigned rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(Book.handle, (unsigned short)chosen) != FREEXL_OK ||
        freexl_worksheet_dimensions(Book.handle, &rows, &columns) != FREEXL_OK)
        return Fail("cannot read the sheet " + Book.sheets[(size_t)chosen]);
    Book.columns = std::min<unsigned>(columns, kMaxColumns);
    rows = std::min(rows, kMaxRows);
    // The names: the first row with a value. Records: every row after it up to the last with
    // a value (empty rows between are records, as the sheet shows them).
    unsigned widest = 0, r = 0;
    while (r < rows && !RowHasValue(r, widest))
        r++;
    Book.header = r;
    unsigned last = r;
    for (unsigned i = r + 1; i < rows; i++)
        if (RowHasValue(i, widest))
            last = i;
    Book.count = r < rows ? last - r : 0;
    Book.fields = (uint16_t)widest;
    Book.names.assign(widest, std::string());
    char number[40];
    const char *text;
    for (unsigned c = 0; r < rows && c < widest; c++)
        if (Shown(r, c, number, sizeof number, text))
            Book.names[c] = text;
    return 1;
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (field >= Book.names.size() || Book.names[field].empty())
        return 0; // the host names it
    DrvStoreText(buffer, count, Book.names[field].data(), Book.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (!Book.handle || index < 0 || (uint32_t)index >= Book.count)
        return 0;
    char number[40];
    const char *text = "";
    if (!Shown(Book.header + 1 + (unsigned)index, field, number, sizeof number, text))
        text = "";
    DrvStoreText(buffer, count, text, std::strlen(text));
    return 1;
}

int ReadRange(uint16_t field, const SVCRANGE *range, uint16_t count) {
    return DrvReadRangeEach(field, range, count, GetField);
}

// "TABLE=name" or "SHEET=name": the sheet the next opening reads; empty: the first.
int Option(const char *setting) {
    const char *v = DrvSettingValue(setting, "TABLE");
    if (!v)
        v = DrvSettingValue(setting, "SHEET");
    if (!v)
        return 0;
    Book.wanted = v;
    return 1;
}

const char *LastError() {
    return Book.error.c_str();
}

// SVC_TABLENAME: the workbook's sheets in their order, for the user to choose one by TABLE=.
intptr_t Service(uint16_t message, uint16_t, int32_t index, char *buffer, uint16_t count) {
    if (message != SVC_TABLENAME || !buffer || index < 0 || (size_t)index >= Book.sheets.size())
        return 0;
    const std::string &name = Book.sheets[(size_t)index];
    DrvStoreText(buffer, count, name.data(), name.size());
    return 1;
}

int32_t CodePage() {
    return 65001; // the library hands every text over in UTF-8
}

// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = Close, .RecordCount = &Book.count, .FieldCount = &Book.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .Service = Service,
    .Option = Option, .LastError = LastError, .ReadRange = ReadRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
