/*
 * xlsdrv.cpp - Excel 97-2003 workbooks (*.XLS: BIFF8, and Excel 5.0/95's BIFF5), read-only.
 * One sheet is the database (the first, or the one the setting TABLE= or SHEET= names), its
 * first row with a value the field names, each row after it a record, its columns the fields:
 * the rules of the XLSX and ODS driver, whose number formats (drvsheet.h) show the values.
 *
 * The file is a compound document (a small file system, read by libgsf); its stream
 * "Workbook" ("Book" in BIFF5) is a run of records: the globals (shared strings,
 * number formats, cell formats, the date system, the sheets and where each begins), then each
 * sheet's cells. At SVC_OPEN the stream is read once, the chosen sheet's cells are kept as
 * the text the sheet shows (a shared string by reference), sorted by row and column; the
 * stream is let go. Memory is then a few times the sheet's part of the file (a BIFF8 sheet
 * holds at most 65,536 rows of 256 columns), and any number of threads may read ranges.
 *
 * Values: texts; numbers by their cell's number format (dates, times, percentages, fixed
 * decimals, thousands separators); booleans as TRUE and FALSE; error values as the sheet
 * shows them (#DIV/0!); a formula's stored result as any of these. A merged range keeps its
 * value in its first cell, the others read empty, as the file stores them. BIFF8 keeps its
 * texts in UTF-16 (delivered as UTF-8), BIFF5 in the code page its CODEPAGE record names
 * (delivered as they are, that code page declared).
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "drvsheet.h"
#include "svcproto.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drvsheet::FormatValue;

const char kIdentification[] = "Spreadsheet (XLS)";
const char kMask[] = "*.XLS";
// A compound document begins with it.
constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kMaxColumns = 256; // BIFF5 and BIFF8 (IV)
// Texts are kept at 32-bit offsets, up to three bytes of UTF-8 for a byte of the stream.
constexpr int64_t kMaxFile = 1 << 30;

// --- the compound document ----------------------------------------------------------------

// libgsf complains of a damaged document on stderr as it reads it; the reason reaches the user
// through SVC_LASTERROR instead. (The driver is never unloaded: CMakeLists.txt.)
[[maybe_unused]] const bool kQuietGsf = [] {
    for (const char *domain : {"libgsf", "libgsf:msole"})
        g_log_set_handler(
            domain, (GLogLevelFlags)(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
            [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    return true;
}();

// The stream "Workbook" ("Book" in BIFF5; names of a compound document in any case) out of
// the compound document on fd, which it takes; false with the reason.
bool ReadWorkbookStream(int fd, const char *path, std::string &stream, std::string &why) {
    why = "the workbook is damaged";
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        DrvClose(fd);
        why = "cannot read the file";
        return false;
    }
    GsfInput *input = gsf_input_stdio_new_FILE(path, f, FALSE); // closes f when let go
    if (!input) {
        fclose(f);
        return false;
    }
    GError *err = nullptr;
    GsfInfile *document = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!document) {
        if (err)
            g_error_free(err);
        return false;
    }
    GsfInput *child = nullptr;
    for (const char *want : {"Workbook", "Book"})
        for (int i = 0; !child && i < gsf_infile_num_children(document); i++) {
            const char *name = gsf_infile_name_by_index(document, i);
            if (name && strcasecmp(name, want) == 0)
                child = gsf_infile_child_by_index(document, i);
        }
    bool ok = false;
    if (!child) {
        why = "the compound document holds no workbook";
    } else {
        gsf_off_t size = gsf_input_size(child);
        if (size > kMaxFile) {
            why = "the workbook is larger than 1 GB";
        } else if (size >= 0) {
            stream.resize((size_t)size);
            ok = size == 0 ||
                 gsf_input_read(child, (size_t)size, reinterpret_cast<guint8 *>(stream.data()));
        }
        g_object_unref(child);
    }
    g_object_unref(document);
    return ok;
}

// --- BIFF records ------------------------------------------------------------------------------
//
// Each: type and length (16-bit each), then the data. A cell record's data begins with its
// row, column and cell format (XF) index, 16-bit each.
constexpr uint16_t kRecBof = 0x0809, kRecEof = 0x000A, kRecContinue = 0x003C, kRecFilePass = 0x002F,
                   kRecCodePage = 0x0042, kRecDateMode = 0x0022, kRecBoundSheet = 0x0085,
                   kRecFormat = 0x041E, kRecXf = 0x00E0, kRecSst = 0x00FC, kRecLabelSst = 0x00FD,
                   kRecLabel = 0x0204, kRecRString = 0x00D6, kRecNumber = 0x0203, kRecRk = 0x027E,
                   kRecMulRk = 0x00BD, kRecBoolErr = 0x0205, kRecFormula = 0x0006,
                   kRecString = 0x0207;
constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500; // BOF: the version
constexpr size_t kCellHeader = 6;
// A string's flags (BIFF8): characters of 16 bits (else 8: the low byte of each), rich-text
// runs (a count before the characters, 4 bytes each after them), phonetic data (a length).
constexpr uint8_t kStrHigh = 0x01, kStrPhonetic = 0x04, kStrRich = 0x08;

struct Cell {
    uint32_t row;
    uint16_t column;
    bool shared; // at, length in Book.strings (a shared string), else in Book.pool
    uint32_t at, length;
};

struct Workbook {
    std::string wanted;              // TABLE= / SHEET=: the sheet by name; empty: the first
    std::vector<std::string> sheets; // the workbook's worksheets in order (SVC_TABLENAME)
    std::string strings, pool;
    std::vector<Cell> cells;        // the sheet's cells with a value, by row and column
    std::vector<uint32_t> rowStart; // record r: cells [rowStart[r], rowStart[r + 1])
    std::vector<std::string> names;
    uint32_t count = 0;
    uint16_t fields = 0;
    int32_t codePage = 0;
    std::string origin, error;
    std::string path;      // the workbook read, for a refresh
    DrvFileStamp opened{}; // the workbook as it was when read
    std::string readError; // why a refresh could not read the changed workbook
    bool open = false;
} Book;

void CloseSheet() {
    Book.open = false;
    Book.cells = {};
    Book.rowStart = {};
    Book.strings = {};
    Book.pool = {};
}

// SVC_CLOSE: nothing left to refresh.
void Close() {
    CloseSheet();
    Book.path.clear();
}

int Fail(const std::string &why) {
    CloseSheet();
    Book.error = why;
    Book.sheets.clear();
    Book.names.clear();
    Book.count = 0;
    Book.fields = 0;
    return 0;
}

void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | cp >> 6);
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | cp >> 12);
        out += (char)(0x80 | (cp >> 6 & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | cp >> 18);
        out += (char)(0x80 | (cp >> 12 & 0x3F));
        out += (char)(0x80 | (cp >> 6 & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// BIFF8 characters as UTF-8: 8-bit ones are the low bytes of UTF-16 (Latin-1), 16-bit ones
// UTF-16LE (a lone surrogate becomes U+FFFD). `pending` carries a high surrogate over a
// CONTINUE record's boundary.
void Utf16ToUtf8(std::string &out, const char *p, size_t chars, bool high, uint32_t &pending) {
    for (size_t i = 0; i < chars; i++) {
        uint32_t u = high ? DrvGet16(p + 2 * i) : (unsigned char)p[i];
        if (pending && u >= 0xDC00 && u < 0xE000) {
            AppendUtf8(out, 0x10000 + ((pending - 0xD800) << 10) + (u - 0xDC00));
            pending = 0;
            continue;
        }
        if (pending)
            AppendUtf8(out, 0xFFFD);
        pending = 0;
        if (u >= 0xD800 && u < 0xDC00)
            pending = u;
        else
            AppendUtf8(out, u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
    }
}

// A record's data and the CONTINUE records after it, read across their boundaries. A
// string's characters that run over a boundary go on after a new flags byte.
struct Continued {
    std::vector<std::string_view> parts;
    size_t part = 0, at = 0;
    size_t Left() const { return part < parts.size() ? parts[part].size() - at : 0; }
    bool NextPart() {
        if (part + 1 >= parts.size())
            return false;
        part++;
        at = 0;
        return true;
    }
    bool Bytes(size_t n, char *out) {
        while (n > 0) {
            if (Left() == 0 && !NextPart())
                return false;
            size_t take = std::min(n, Left());
            if (out) {
                std::memcpy(out, parts[part].data() + at, take);
                out += take;
            }
            at += take;
            n -= take;
        }
        return true;
    }
    bool Skip(size_t n) { return Bytes(n, nullptr); }
    bool U8(uint8_t &v) { return Bytes(1, reinterpret_cast<char *>(&v)); }
    bool U16(uint16_t &v) {
        char b[2];
        return Bytes(2, b) && (v = DrvGet16(b), true);
    }
    bool U32(uint32_t &v) {
        char b[4];
        return Bytes(4, b) && (v = DrvGet32(b), true);
    }
    // An XLUnicodeRichExtendedString (the shared strings' form) as UTF-8.
    bool String(std::string &out) {
        uint16_t chars;
        uint8_t flags;
        uint16_t runs = 0;
        uint32_t phonetic = 0;
        if (!U16(chars) || !U8(flags) || ((flags & kStrRich) && !U16(runs)) ||
            ((flags & kStrPhonetic) && !U32(phonetic)))
            return false;
        bool high = flags & kStrHigh;
        uint32_t pending = 0;
        while (chars > 0) {
            if (Left() == 0) {
                if (!NextPart() || !U8(flags))
                    return false;
                high = flags & kStrHigh;
            }
            size_t take = std::min<size_t>(chars, Left() / (high ? 2 : 1));
            if (take == 0) { // half a character before the boundary: damaged
                at = parts[part].size();
                continue;
            }
            Utf16ToUtf8(out, parts[part].data() + at, take, high, pending);
            at += take * (high ? 2 : 1);
            chars = (uint16_t)(chars - take);
        }
        if (pending)
            AppendUtf8(out, 0xFFFD);
        return Skip((size_t)runs * 4) && Skip(phonetic);
    }
};

struct Reader {
    std::string_view stream;
    bool biff8 = true;
    bool date1904 = false;
    uint16_t codePage = 0;
    std::map<uint16_t, std::string> formats;           // FORMAT: id -> code
    std::vector<uint16_t> xfFormat;                    // XF in order: its number format's id
    std::vector<std::pair<uint32_t, uint32_t>> shared; // SST: at, length in Book.strings
    struct Sheet {
        std::string name;
        uint32_t at;
    };
    std::vector<Sheet> sheets;
    std::map<unsigned, std::string> codes; // XF -> format code, asked once

    // The record at `at`: its type and data; false past the stream's end.
    bool Record(size_t at, uint16_t &type, std::string_view &data) const {
        if (at + 4 > stream.size())
            return false;
        type = DrvGet16(stream.data() + at);
        size_t length = DrvGet16(stream.data() + at + 2);
        if (at + 4 + length > stream.size())
            return false;
        data = stream.substr(at + 4, length);
        return true;
    }

    // A string in a record: BIFF8 a count of `countBytes`, flags and characters (converted to
    // UTF-8); BIFF5 a count and bytes in the code page (kept as they are).
    bool Text(std::string_view data, size_t at, size_t countBytes, std::string &out) const {
        if (at + countBytes > data.size())
            return false;
        size_t chars = countBytes == 1 ? (unsigned char)data[at] : DrvGet16(data.data() + at);
        at += countBytes;
        if (!biff8) {
            out.assign(data.substr(at, std::min(chars, data.size() - at)));
            return true;
        }
        if (at >= data.size())
            return chars == 0;
        uint8_t flags = (uint8_t)data[at++];
        if (flags & kStrRich)
            at += 2;
        if (flags & kStrPhonetic)
            at += 4;
        bool high = flags & kStrHigh;
        if (at > data.size())
            return false;
        chars = std::min(chars, (data.size() - at) / (high ? 2 : 1));
        uint32_t pending = 0;
        out.clear();
        Utf16ToUtf8(out, data.data() + at, chars, high, pending);
        if (pending)
            AppendUtf8(out, 0xFFFD);
        return true;
    }

    bool Globals(std::string &why) {
        uint16_t type;
        std::string_view data;
        if (!Record(0, type, data) || type != kRecBof || data.size() < 4 ||
            (DrvGet16(data.data()) != kBiff8 && DrvGet16(data.data()) != kBiff5)) {
            why = "not an Excel 97-2003 or 5.0/95 workbook (the stream begins with no BOF record)";
            return false;
        }
        biff8 = DrvGet16(data.data()) == kBiff8;
        size_t at = 4 + data.size();
        for (; Record(at, type, data) && type != kRecEof; at += 4 + data.size()) {
            switch (type) {
            case kRecFilePass:
                why = "the workbook is protected by a password";
                return false;
            case kRecCodePage:
                if (data.size() >= 2)
                    codePage = DrvGet16(data.data());
                break;
            case kRecDateMode:
                date1904 = data.size() >= 2 && DrvGet16(data.data()) == 1;
                break;
            case kRecFormat: {
                std::string code;
                if (data.size() >= 2 && Text(data, 2, biff8 ? 2 : 1, code))
                    formats[DrvGet16(data.data())] = code;
                break;
            }
            case kRecXf:
                if (data.size() >= 4)
                    xfFormat.push_back(DrvGet16(data.data() + 2));
                break;
            case kRecBoundSheet: {
                // the BOF's place, visibility, the kind (0 a worksheet), the name
                std::string name;
                if (data.size() >= 6 && data[5] == 0 && Text(data, 6, 1, name))
                    sheets.push_back({name, DrvGet32(data.data())});
                break;
            }
            case kRecSst:
                if (biff8)
                    SharedStrings(at);
                break;
            }
        }
        return true;
    }

    // SST: the counts (total, unique), then the unique strings, over CONTINUE records.
    void SharedStrings(size_t at) {
        Continued c;
        uint16_t type;
        std::string_view data;
        Record(at, type, data);
        c.parts.push_back(data);
        for (size_t next = at + 4 + data.size(); Record(next, type, data) && type == kRecContinue;
             next += 4 + data.size())
            c.parts.push_back(data);
        uint32_t total, unique;
        if (!c.U32(total) || !c.U32(unique))
            return;
        std::string s;
        for (uint32_t i = 0; i < unique; i++) {
            s.clear();
            if (!c.String(s))
                break;
            shared.emplace_back((uint32_t)Book.strings.size(), (uint32_t)s.size());
            Book.strings += s;
        }
    }

    const std::string &CodeOf(unsigned xf) {
        auto it = codes.find(xf);
        if (it != codes.end())
            return it->second;
        unsigned id = xf < xfFormat.size() ? xfFormat[xf] : 0;
        auto f = formats.find((uint16_t)id);
        return codes.emplace(xf, f != formats.end() ? f->second : drvsheet::BuiltinFormat(id))
            .first->second;
    }

    // The shown texts are at most a few times the cells' records; a format that makes every
    // number hundreds of characters long (a damaged FORMAT) is cut off at this many bytes.
    size_t poolLimit = 0;
    bool overflow = false;
    void Put(uint32_t row, uint32_t column, std::string_view text) {
        if (text.empty() || column >= kMaxColumns)
            return;
        if (Book.pool.size() + text.size() > poolLimit) {
            overflow = true;
            return;
        }
        Book.cells.push_back(
            {row, (uint16_t)column, false, (uint32_t)Book.pool.size(), (uint32_t)text.size()});
        Book.pool.append(text);
    }
    void PutNumber(uint32_t row, uint32_t column, unsigned xf, double v) {
        Put(row, column, FormatValue(CodeOf(xf), v, date1904));
    }
    static double Rk(uint32_t rk) {
        // 30 bits: an integer, or the high bits of a double; bit 0: divided by 100
        double v;
        if (rk & 2) {
            v = (double)((int32_t)rk >> 2);
        } else {
            uint64_t bits = (uint64_t)(rk & 0xFFFFFFFCu) << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        return rk & 1 ? v / 100 : v;
    }
    static const char *ErrorText(uint8_t code) {
        switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        default:
            return "#N/A";
        }
    }

    // The sheet's cells from its BOF at `at` to its EOF (an embedded chart's BOF and EOF
    // nest inside).
    void Cells(size_t at) {
        uint16_t type;
        std::string_view data;
        if (!Record(at, type, data) || type != kRecBof)
            return;
        int depth = 0;
        bool stringPending = false; // a formula's text result follows in a STRING record
        uint32_t pendingRow = 0, pendingColumn = 0;
        std::string text;
        for (; Record(at, type, data); at += 4 + data.size()) {
            if (type == kRecBof) {
                depth++;
                continue;
            }
            if (type == kRecEof) {
                if (--depth == 0)
                    break;
                continue;
            }
            if (depth != 1)
                continue;
            if (type == kRecString) {
                if (stringPending && Text(data, 0, 2, text))
                    Put(pendingRow, pendingColumn, text);
                stringPending = false;
                continue;
            }
            if (data.size() < kCellHeader)
                continue;
            uint32_t row = DrvGet16(data.data()), column = DrvGet16(data.data() + 2);
            unsigned xf = DrvGet16(data.data() + 4);
            switch (type) {
            case kRecLabelSst:
                if (data.size() >= 10) {
                    uint32_t i = DrvGet32(data.data() + 6);
                    if (i < shared.size() && shared[i].second > 0 && column < kMaxColumns)
                        Book.cells.push_back(
                            {row, (uint16_t)column, true, shared[i].first, shared[i].second});
                }
                break;
            case kRecLabel:
            case kRecRString:
                if (Text(data, kCellHeader, 2, text))
                    Put(row, column, text);
                break;
            case kRecNumber:
                if (data.size() >= 14) {
                    double v;
                    std::memcpy(&v, data.data() + 6, sizeof v);
                    PutNumber(row, column, xf, v);
                }
                break;
            case kRecRk:
                if (data.size() >= 10)
                    PutNumber(row, column, xf, Rk(DrvGet32(data.data() + 6)));
                break;
            case kRecMulRk:
                // the first column, then a format and a number a cell, then the last column
                for (size_t i = 4; i + 6 + 2 <= data.size(); i += 6, column++)
                    PutNumber(row, column, DrvGet16(data.data() + i),
                              Rk(DrvGet32(data.data() + i + 2)));
                break;
            case kRecBoolErr:
                if (data.size() >= 8)
                    Put(row, column,
                        data[7]   ? ErrorText((uint8_t)data[6])
                        : data[6] ? "TRUE"
                                  : "FALSE");
                break;
            case kRecFormula:
                // the stored result (8 bytes): a double, or with 0xFFFF in its last two
                // bytes a kind in its first (0 text, in the STRING after; 1 boolean; 2 error;
                // 3 empty text) and the value in its third
                if (data.size() >= 14) {
                    const char *r = data.data() + 6;
                    if (DrvGet16(r + 6) != 0xFFFF) {
                        double v;
                        std::memcpy(&v, r, sizeof v);
                        PutNumber(row, column, xf, v);
                    } else if (r[0] == 0) {
                        stringPending = true;
                        pendingRow = row;
                        pendingColumn = column;
                    } else if (r[0] == 1) {
                        Put(row, column, r[2] ? "TRUE" : "FALSE");
                    } else if (r[0] == 2) {
                        Put(row, column, ErrorText((uint8_t)r[2]));
                    }
                }
                break;
            }
        }
    }
};

int32_t CodePageOf(uint16_t cp) {
    switch (cp) {
    case 0:
    case 0x8001: // Windows code page 1252 in files before BIFF8
        return 1252;
    case 367:
        return 20127; // ASCII
    case 0x8000:
        return 10000; // Mac Roman
    default:
        return cp;
    }
}

int Open(const char *path) {
    Fail("");
    Book.readError.clear();
    Book.path = path;
    Book.opened = {}; // not settled: a refresh after a failure tries again
    int fd = DrvOpenRead(path);
    if (fd < 0 || !DrvStampFile(fd, &Book.opened)) {
        DrvClose(fd);
        return Fail("cannot read the file");
    }
    unsigned char head[sizeof kSignature] = {};
    if (DrvReadAt(fd, head, sizeof head, 0) != (long)sizeof head ||
        std::memcmp(head, kSignature, sizeof head) != 0) {
        DrvClose(fd);
        return Fail("not an Excel workbook (no compound document signature)");
    }
    std::string why;
    int64_t size = DrvFileSize(fd);
    std::string stream;
    if (!ReadWorkbookStream(fd, path, stream, why))
        return Fail(why);
    Reader reader;
    reader.stream = stream;
    if (!reader.Globals(why))
        return Fail(why);
    const Reader::Sheet *sheet = nullptr;
    for (const Reader::Sheet &s : reader.sheets) {
        Book.sheets.push_back(s.name);
        if (!sheet && (Book.wanted.empty() || strcasecmp(s.name.c_str(), Book.wanted.c_str()) == 0))
            sheet = &s;
    }
    if (reader.sheets.empty())
        return Fail("the workbook holds no sheet");
    if (!sheet)
        return Fail("the workbook has no sheet named " + Book.wanted);
    reader.poolLimit = (size_t)std::min<int64_t>(16 * size + (16 << 20), UINT32_MAX);
    reader.Cells(sheet->at);
    if (reader.overflow)
        return Fail("the workbook is damaged (its cells' texts outgrow the file)");
    std::vector<Cell> &cells = Book.cells;
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // The names: the first row with a value. Records: every row after it up to the last with
    // a value (empty rows between are records, as the sheet shows them).
    size_t names = 0;
    uint32_t widest = 0;
    for (const Cell &c : cells)
        widest = std::max<uint32_t>(widest, c.column + 1u);
    if (!cells.empty()) {
        uint32_t header = cells.front().row;
        Book.names.assign(widest, std::string());
        for (; names < cells.size() && cells[names].row == header; names++) {
            const Cell &c = cells[names];
            Book.names[c.column].assign(c.shared ? Book.strings : Book.pool, c.at, c.length);
        }
        // Rows without cells cost the file nothing: a sheet of a few KB could claim 65,535
        // records. No more records than the file has bytes (as every driver answers).
        Book.count = (uint32_t)std::min<int64_t>(cells.back().row - header, size);
        while (!cells.empty() && cells.back().row > header + Book.count)
            cells.pop_back();
        Book.rowStart.assign(Book.count + 1, (uint32_t)cells.size());
        for (size_t i = cells.size(); i-- > names;)
            Book.rowStart[cells[i].row - header - 1] = (uint32_t)i;
        for (size_t r = Book.count; r-- > 0;) // rows without cells begin where the next does
            Book.rowStart[r] = std::min(Book.rowStart[r], Book.rowStart[r + 1]);
    }
    Book.fields = (uint16_t)widest;
    Book.codePage = reader.biff8 ? 65001 : CodePageOf(reader.codePage);
    Book.origin = reader.biff8 ? "BIFF8 keeps its texts in UTF-16"
                               : "CODEPAGE record " + std::to_string(reader.codePage);
    Book.open = true;
    return 1;
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (field >= Book.names.size() || Book.names[field].empty())
        return 0; // the host names it
    DrvStoreText(buffer, count, Book.names[field].data(), Book.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (!Book.open || index < 0 || (uint32_t)index >= Book.count)
        return 0;
    auto from = Book.cells.begin() + Book.rowStart[(size_t)index],
         to = Book.cells.begin() + Book.rowStart[(size_t)index + 1];
    auto it =
        std::lower_bound(from, to, field, [](const Cell &c, uint16_t f) { return c.column < f; });
    if (it != to && it->column == field) {
        const std::string &base = it->shared ? Book.strings : Book.pool;
        DrvStoreText(buffer, count, base.data() + it->at, it->length);
    } else {
        DrvStoreText(buffer, count, "", 0);
    }
    return 1;
}

int ReadRange(uint16_t field, const SVCRANGE *range, uint16_t count) {
    return DrvReadRangeEach(field, range, count, GetField);
}

// TABLE= or SHEET=: the sheet the next opening reads.
int Option(const char *setting) {
    return drvsheet::SheetOption(setting, Book.wanted);
}

const char *LastError() {
    return Book.error.c_str();
}

// A row added since the workbook was read is seen at the next popup: the sheet is read again
// (the same one: TABLE= stays) when the file's stamp moved.
int Refresh(int begin) {
    int answer = DrvRefreshWhole(begin, Book.path.c_str(), &Book.opened, Open);
    if (answer == 3)
        Book.readError = Book.error;
    return answer;
}

const char *ReadError() {
    return Book.readError.c_str();
}

// SVC_TABLENAME: the workbook's sheets.
intptr_t Service(uint16_t message, uint16_t, int32_t index, char *buffer, uint16_t count) {
    return drvsheet::SheetName(Book.sheets, message, index, buffer, count);
}

int32_t CodePage() {
    return Book.open ? Book.codePage : 0;
}

const char *CodePageOrigin() {
    return Book.origin.c_str();
}

// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = Close, .RecordCount = &Book.count, .FieldCount = &Book.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .Service = Service,
    .Option = Option, .LastError = LastError, .CodePageOrigin = CodePageOrigin,
    .ReadRange = ReadRange, .ReadError = ReadError, .Refresh = Refresh};
// clang-format on

} // namespace

DRV_ENTRY(Module)
