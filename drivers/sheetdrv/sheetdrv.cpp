/*
 * sheetdrv.cpp - spreadsheets of today, read-only: Office Open XML workbooks (*.XLSX) and
 * OpenDocument spreadsheets (*.ODS). One sheet is the database (the first, or the one the
 * setting TABLE= or SHEET= names), its first row with a value the field names, each row after
 * it a record, its columns the fields.
 *
 * Both formats are ZIP archives of XML. The sheet's XML is streamed once at SVC_OPEN (libzip
 * inflates it, expat parses it a piece at a time) and each row's cells, as text, are written
 * to a spill file that is deleted as soon as it is made (it lives as long as the database is
 * open); memory keeps one offset a row and a block of the spill file. So a sheet of a million
 * rows opens in a few MB beyond the workbook's shared strings, which are only held while the
 * sheet is read. Values are what the sheet shows: ODS keeps the shown text beside each value;
 * an XLSX number is formatted by its cell's number format (dates, times, percentages, fixed
 * decimals, thousands separators, literal text), booleans as TRUE and FALSE. A merged range
 * keeps its value in its first cell, the others read empty, as the sheet stores them. At each
 * popup (SVC_REFRESH) the file's stamp tells whether it changed; it is then read again.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "drvsheet.h"
#include "svcproto.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drvsheet::BuiltinFormat;
using drvsheet::FormatValue;

const char kIdentification[] = "Spreadsheet (XLSX, ODS)";
const char kMask[] = "*.XLSX;*.ODS";
constexpr size_t kReadChunk = 64 * 1024;   // inflated bytes handed to the XML parser at a time
constexpr size_t kBlockBytes = 256 * 1024; // spill file read at a time
constexpr uint32_t kMaxColumns = 16384;    // XLSX's limit (XFD), and ODS's since 7.4
constexpr uint32_t kMaxRows = 0x7FFFFFFF;

// Where the values of the rows went: one spill file, each row a run of cells (column, length
// and bytes, both numbers as 7-bit groups), rows one after the other.
struct Sheet {
    std::string wanted; // TABLE= / SHEET=: the sheet by name; empty: the first
    int spill = -1;
    std::vector<uint64_t> rows; // record r: spill bytes [rows[r], rows[r + 1])
    std::vector<std::string> names;
    std::vector<std::string> sheets; // the workbook's sheets in order (SVC_TABLENAME)
    uint32_t count = 0;
    uint16_t fields = 0;
    std::string block; // spill bytes [blockAt, blockAt + block.size())
    uint64_t blockAt = 0;
    std::string error;
    std::string path;      // the workbook open, for a refresh
    DrvFileStamp opened{}; // the workbook as it was when read
    std::string readError; // why a refresh could not read the changed workbook
} Book;

void CloseSheet() {
    if (Book.spill >= 0)
        close(Book.spill);
    Book.spill = -1;
    Book.rows.clear();
    Book.rows.shrink_to_fit();
    Book.block.clear();
    Book.block.shrink_to_fit();
}

// SVC_CLOSE: nothing left to refresh.
void Close() {
    CloseSheet();
    Book.path.clear();
}

int Fail(const std::string &why) {
    Book.error = why;
    CloseSheet();
    Book.names.clear();
    Book.sheets.clear();
    Book.count = 0;
    Book.fields = 0;
    return 0;
}

std::string_view Local(const char *name) {
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

const char *Attribute(const char **attrs, std::string_view local) {
    for (size_t i = 0; attrs[i]; i += 2)
        if (Local(attrs[i]) == local)
            return attrs[i + 1];
    return nullptr;
}

// --- reading a member of the archive through expat -------------------------------------------

// Streams the archive member `name` through parser; false when it is missing or not XML.
bool ParseMember(zip_t *zip, const std::string &name, XML_Parser parser, bool &stop) {
    zip_file_t *f = zip_fopen(zip, name.c_str(), 0);
    if (!f)
        return false;
    std::vector<char> chunk(kReadChunk);
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(f, chunk.data(), chunk.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (XML_Parse(parser, chunk.data(), (int)n, n == 0) == XML_STATUS_ERROR) {
            ok = stop; // a handler that has all it needs stops the parser
            break;
        }
        if (n == 0 || stop)
            break;
    }
    zip_fclose(f);
    return ok;
}

template <class Handler> bool Parse(zip_t *zip, const std::string &name, Handler &h) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p)
        return false;
    XML_SetUserData(p, &h);
    h.parser = p;
    XML_SetElementHandler(
        p,
        [](void *u, const char *n, const char **a) {
            static_cast<Handler *>(u)->Start(Local(n), a);
        },
        [](void *u, const char *n) { static_cast<Handler *>(u)->End(Local(n)); });
    XML_SetCharacterDataHandler(p, [](void *u, const char *s, int len) {
        static_cast<Handler *>(u)->Text(std::string_view(s, (size_t)len));
    });
    bool ok = ParseMember(zip, name, p, h.stop);
    XML_ParserFree(p);
    return ok;
}

struct HandlerBase {
    XML_Parser parser = nullptr;
    bool stop = false;
    void Stop() {
        stop = true;
        XML_StopParser(parser, XML_FALSE);
    }
    void Text(std::string_view) {}
};

// --- the rows, as the sheet's reader hands them over ----------------------------------------

struct RowSink {
    std::string out;      // spill bytes not yet written
    uint64_t written = 0; // spill bytes written
    bool failed = false;
    bool headerDone = false;
    uint32_t pendingEmpty = 0; // empty rows seen after the last one with a value
    std::string row;           // the row being read, encoded
    bool rowHasValue = false;
    uint32_t widest = 0;

    static void Number(std::string &s, uint32_t v) {
        while (v >= 0x80) {
            s += (char)(v | 0x80);
            v >>= 7;
        }
        s += (char)v;
    }
    void Cell(uint32_t column, std::string_view value) {
        if (value.empty() || column >= kMaxColumns)
            return;
        Number(row, column);
        Number(row, (uint32_t)std::min<size_t>(value.size(), 0xFFFFFFF));
        row.append(value.substr(0, 0xFFFFFFF));
        rowHasValue = true;
        widest = std::max(widest, column + 1);
    }
    void Flush() {
        if (out.size() < (1u << 20))
            return;
        if (write(Book.spill, out.data(), out.size()) != (ssize_t)out.size())
            failed = true;
        written += out.size();
        out.clear();
    }
    // Ends a row; `repeat` rows alike (ODS repeats empty rows to the sheet's end).
    void EndRow(uint32_t repeat = 1) {
        if (!rowHasValue) {
            if (headerDone)
                pendingEmpty =
                    (uint32_t)std::min<uint64_t>((uint64_t)pendingEmpty + repeat, kMaxRows);
            row.clear();
            return;
        }
        if (!headerDone) {
            Header();
            headerDone = true;
            row.clear();
            rowHasValue = false;
            return;
        }
        // Empty rows between rows with values are records; after the last one they are not.
        for (; pendingEmpty > 0 && Book.rows.size() < kMaxRows; pendingEmpty--)
            Book.rows.push_back(written + out.size());
        pendingEmpty = 0;
        for (uint32_t i = 0; i < repeat && Book.rows.size() < kMaxRows; i++) {
            Book.rows.push_back(written + out.size());
            out += row;
            Flush();
        }
        row.clear();
        rowHasValue = false;
    }
    void Header() {
        size_t at = 0;
        while (at < row.size()) {
            uint32_t column = Read(row, at), length = Read(row, at);
            if (Book.names.size() <= column)
                Book.names.resize(column + 1);
            Book.names[column] = row.substr(at, length);
            at += length;
        }
    }
    static uint32_t Read(std::string_view s, size_t &at) {
        uint32_t v = 0;
        for (int shift = 0; at < s.size() && shift < 35; shift += 7) {
            unsigned char b = (unsigned char)s[at++];
            v |= (uint32_t)(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        return v;
    }
    bool Finish() {
        Book.rows.push_back(written + out.size());
        if (!out.empty() && write(Book.spill, out.data(), out.size()) != (ssize_t)out.size())
            failed = true;
        return !failed;
    }
};

// _xHHHH_ escapes of characters XML cannot carry (_x000D_ a carriage return).
std::string Unescape(std::string s) {
    size_t at = s.find("_x");
    if (at == s.npos)
        return s;
    std::string out;
    size_t from = 0;
    for (; at != s.npos; at = s.find("_x", at + 1)) {
        if (at + 7 > s.size() || s[at + 6] != '_' ||
            !std::all_of(s.begin() + (long)at + 2, s.begin() + (long)at + 6, ::isxdigit))
            continue;
        unsigned cp = (unsigned)std::strtoul(s.substr(at + 2, 4).c_str(), nullptr, 16);
        out.append(s, from, at - from);
        if (cp == 0x0D)
            ; // the sheet's line breaks are LF; a CR before one is dropped
        else if (cp < 0x80)
            out += (char)cp;
        else if (cp < 0x800) {
            out += (char)(0xC0 | cp >> 6);
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xE0 | cp >> 12);
            out += (char)(0x80 | (cp >> 6 & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
        from = at + 7;
        at += 6;
    }
    out.append(s, from, s.npos);
    return out;
}

// --- XLSX ----------------------------------------------------------------------------------------

// xl/workbook.xml: the sheets in order and their relationship ids; the date system.
struct Workbook : HandlerBase {
    std::vector<std::pair<std::string, std::string>> sheets; // name, r:id
    bool date1904 = false;
    void Start(std::string_view n, const char **a) {
        if (n == "sheet") {
            const char *name = Attribute(a, "name"), *id = Attribute(a, "id");
            if (name && id)
                sheets.emplace_back(name, id);
        } else if (n == "workbookPr") {
            const char *v = Attribute(a, "date1904");
            date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
        }
    }
    void End(std::string_view) {}
};

struct Relationships : HandlerBase {
    std::map<std::string, std::string> targets;
    void Start(std::string_view n, const char **a) {
        if (n == "Relationship") {
            const char *id = Attribute(a, "Id"), *target = Attribute(a, "Target");
            if (id && target)
                targets[id] = target;
        }
    }
    void End(std::string_view) {}
};

// xl/styles.xml: each cell style's number format code.
struct Styles : HandlerBase {
    std::map<unsigned, std::string> formats; // numFmtId -> code (the workbook's own)
    std::vector<unsigned> cellFormats;       // cellXfs: style index -> numFmtId
    bool inCellXfs = false;
    void Start(std::string_view n, const char **a) {
        if (n == "numFmt") {
            const char *id = Attribute(a, "numFmtId"), *code = Attribute(a, "formatCode");
            if (id && code)
                formats[(unsigned)std::strtoul(id, nullptr, 10)] = code;
        } else if (n == "cellXfs") {
            inCellXfs = true;
        } else if (n == "xf" && inCellXfs) {
            const char *id = Attribute(a, "numFmtId");
            cellFormats.push_back(id ? (unsigned)std::strtoul(id, nullptr, 10) : 0);
        }
    }
    void End(std::string_view n) {
        if (n == "cellXfs")
            inCellXfs = false;
    }
    std::string CodeOf(unsigned style) const {
        unsigned id = style < cellFormats.size() ? cellFormats[style] : 0;
        auto it = formats.find(id);
        return it != formats.end() ? it->second : BuiltinFormat(id);
    }
};

// xl/sharedStrings.xml: the texts of <si>, runs joined, phonetic guides left out.
struct SharedStrings : HandlerBase {
    std::vector<uint32_t> at{0};
    std::string pool, current;
    bool inT = false;
    int phonetic = 0;
    void Start(std::string_view n, const char **) {
        if (n == "t")
            inT = phonetic == 0;
        else if (n == "rPh")
            phonetic++;
    }
    void End(std::string_view n) {
        if (n == "t")
            inT = false;
        else if (n == "rPh")
            phonetic--;
        else if (n == "si") {
            pool += Unescape(std::move(current));
            current.clear();
            at.push_back((uint32_t)std::min<size_t>(pool.size(), UINT32_MAX));
        }
    }
    void Text(std::string_view s) {
        if (inT)
            current.append(s);
    }
    std::string_view Get(size_t i) const {
        if (i + 1 >= at.size())
            return {};
        return std::string_view(pool).substr(at[i], at[i + 1] - at[i]);
    }
};

// Column of a cell reference ("AB12" -> 27); -1 without one.
long ColumnOf(const char *ref) {
    long c = 0;
    bool any = false;
    for (; *ref >= 'A' && *ref <= 'Z'; ref++) {
        c = c * 26 + (*ref - 'A' + 1);
        any = true;
        if (c > (long)kMaxColumns)
            return kMaxColumns;
    }
    return any ? c - 1 : -1;
}

struct XlsxSheet : HandlerBase {
    const SharedStrings *strings = nullptr;
    const Styles *styles = nullptr;
    bool date1904 = false;
    RowSink sink;
    long nextRow = 1; // the sheet's row number the next <row> has without r=
    long column = 0;
    std::string type, value, inlineText;
    unsigned style = 0;
    bool inV = false, inT = false, inRow = false;
    std::map<unsigned, std::string> codes; // style -> format code, asked once
    void Start(std::string_view n, const char **a) {
        if (n == "row") {
            const char *r = Attribute(a, "r");
            long number = r ? std::strtol(r, nullptr, 10) : nextRow;
            // Rows left out of the file are empty rows of the sheet.
            for (; nextRow < number && nextRow < (long)kMaxRows; nextRow++)
                sink.EndRow();
            nextRow = number + 1;
            column = 0;
            inRow = true;
        } else if (n == "c") {
            const char *r = Attribute(a, "r"), *t = Attribute(a, "t"), *s = Attribute(a, "s");
            if (r && ColumnOf(r) >= 0)
                column = ColumnOf(r);
            type = t ? t : "n";
            style = s ? (unsigned)std::strtoul(s, nullptr, 10) : 0;
            value.clear();
            inlineText.clear();
        } else if (n == "v") {
            inV = true;
        } else if (n == "t") {
            inT = true;
        }
    }
    void End(std::string_view n) {
        if (n == "v") {
            inV = false;
        } else if (n == "t") {
            inT = false;
        } else if (n == "c") {
            sink.Cell((uint32_t)column, Shown());
            column++;
        } else if (n == "row") {
            sink.EndRow();
            inRow = false;
            if (sink.failed)
                Stop();
        }
    }
    void Text(std::string_view s) {
        if (inV)
            value.append(s);
        else if (inT)
            inlineText.append(s);
    }
    std::string Shown() {
        if (type == "s") {
            char *end;
            unsigned long i = std::strtoul(value.c_str(), &end, 10);
            return end != value.c_str() ? std::string(strings->Get(i)) : std::string();
        }
        if (type == "inlineStr")
            return Unescape(inlineText);
        if (type == "b")
            return value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
        if (type == "str" || type == "e" || type == "d")
            return Unescape(value); // a formula's text, an error (#DIV/0!), an ISO date
        if (value.empty())
            return value;
        char *end;
        double v = std::strtod(value.c_str(), &end);
        if (end == value.c_str())
            return value;
        auto it = codes.find(style);
        if (it == codes.end())
            it = codes.emplace(style, styles->CodeOf(style)).first;
        return FormatValue(it->second, v, date1904);
    }
};

// The member path a relationship target names, from the folder of the part that holds it.
std::string Resolve(const std::string &base, const std::string &target) {
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string path = base + target;
    // "xl/../x" -> "x"
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        std::string part = path.substr(from, slash == path.npos ? path.npos : slash - from);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == path.npos)
            break;
        from = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

bool SameName(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool ReadXlsx(zip_t *zip, RowSink &sink) {
    Workbook book;
    if (!Parse(zip, "xl/workbook.xml", book) || book.sheets.empty()) {
        Book.error = "the workbook lists no sheet (xl/workbook.xml)";
        return false;
    }
    const std::pair<std::string, std::string> *sheet = nullptr;
    for (const auto &s : book.sheets)
        Book.sheets.push_back(s.first);
    for (const auto &s : book.sheets)
        if (!sheet && (Book.wanted.empty() || SameName(s.first, Book.wanted)))
            sheet = &s;
    if (!sheet) {
        Book.error = "the workbook has no sheet named " + Book.wanted;
        return false;
    }
    Relationships rels;
    Parse(zip, "xl/_rels/workbook.xml.rels", rels);
    auto target = rels.targets.find(sheet->second);
    std::string member =
        target != rels.targets.end() ? Resolve("xl/", target->second) : "xl/worksheets/sheet1.xml";
    SharedStrings strings;
    Parse(zip, "xl/sharedStrings.xml", strings); // a workbook without texts has none
    Styles styles;
    Parse(zip, "xl/styles.xml", styles);
    XlsxSheet reader;
    reader.strings = &strings;
    reader.styles = &styles;
    reader.date1904 = book.date1904;
    std::swap(reader.sink, sink);
    bool ok = Parse(zip, member, reader);
    std::swap(reader.sink, sink);
    if (!ok) {
        Book.error = "cannot read the sheet " + sheet->first + " (" + member + ")";
        return false;
    }
    return true;
}

// --- ODS -----------------------------------------------------------------------------------------

// content.xml: the shown text of each cell (<text:p> paragraphs, joined by line breaks), rows
// and cells repeated by their number-*-repeated attributes.
struct OdsSheet : HandlerBase {
    RowSink sink;
    bool found = false, inTable = false;
    int level = 0; // tables open; a table nested in a cell (rare) is passed over
    uint32_t column = 0, cellRepeat = 1, rowRepeat = 1;
    bool inCell = false;
    int paragraphs = 0, annotation = 0; // a cell's comment is not its text
    std::string text;
    std::vector<std::pair<uint32_t, std::string>> row; // cells of the row, repeated cells once
    std::vector<uint32_t> repeats;
    void Start(std::string_view n, const char **a) {
        if (n == "table") {
            if (++level > 1)
                return;
            // Every sheet's name, for the list of tables; the rows of the chosen one only.
            const char *name = Attribute(a, "name");
            Book.sheets.emplace_back(name ? name : "");
            if (!found && (Book.wanted.empty() || (name && SameName(name, Book.wanted))))
                inTable = found = true;
            return;
        }
        if (!inTable || level > 1)
            return;
        if (n == "table-row") {
            const char *r = Attribute(a, "number-rows-repeated");
            rowRepeat =
                r ? (uint32_t)std::min<unsigned long>(std::strtoul(r, nullptr, 10), kMaxRows) : 1;
            if (rowRepeat == 0)
                rowRepeat = 1;
            column = 0;
            row.clear();
            repeats.clear();
        } else if (n == "table-cell" || n == "covered-table-cell") {
            const char *r = Attribute(a, "number-columns-repeated");
            cellRepeat =
                r ? (uint32_t)std::min<unsigned long>(std::strtoul(r, nullptr, 10), kMaxColumns)
                  : 1;
            if (cellRepeat == 0)
                cellRepeat = 1;
            inCell = true;
            paragraphs = 0;
            text.clear();
        } else if (inCell && n == "annotation") {
            annotation++;
        } else if (annotation > 0) {
            return;
        } else if (inCell && n == "p") {
            if (paragraphs++ > 0)
                text += '\n';
        } else if (inCell && n == "s") {
            const char *c = Attribute(a, "c");
            text.append(c ? std::min<size_t>(std::strtoul(c, nullptr, 10), 1000) : 1, ' ');
        } else if (inCell && n == "tab") {
            text += '\t';
        } else if (inCell && n == "line-break") {
            text += '\n';
        }
    }
    void End(std::string_view n) {
        if (n == "table") {
            if (level-- == 1)
                inTable = false;
            return;
        }
        if (!inTable || level > 1)
            return;
        if (n == "annotation") {
            annotation--;
        } else if (n == "table-cell" || n == "covered-table-cell") {
            if (!text.empty())
                for (uint32_t i = 0; i < cellRepeat && column + i < kMaxColumns; i++)
                    sink.Cell(column + i, text);
            column = (uint32_t)std::min<uint64_t>((uint64_t)column + cellRepeat, kMaxColumns);
            inCell = false;
        } else if (n == "table-row") {
            sink.EndRow(rowRepeat);
            if (sink.failed)
                Stop();
        }
    }
    void Text(std::string_view s) {
        if (inCell && paragraphs > 0 && annotation == 0)
            text.append(s);
    }
};

bool ReadOds(zip_t *zip, RowSink &sink) {
    OdsSheet reader;
    std::swap(reader.sink, sink);
    bool ok = Parse(zip, "content.xml", reader);
    std::swap(reader.sink, sink);
    if (!reader.found) {
        Book.error = Book.wanted.empty() ? "the document holds no sheet (content.xml)"
                                         : "the document has no sheet named " + Book.wanted;
        return false;
    }
    if (!ok) {
        Book.error = "cannot read the sheet (content.xml)";
        return false;
    }
    return true;
}

// An unlinked file for the rows' values, in $TMPDIR or /tmp; -1 when none can be made.
int SpillFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/datapop-sheet-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

int Open(const char *path) {
    Fail("");
    Book.error.clear();
    Book.readError.clear();
    Book.path = path;
    Book.opened = {}; // not settled: a refresh after a failure tries again
    int fd = DrvOpenRead(path);
    if (fd < 0 || !DrvStampFile(fd, &Book.opened)) {
        DrvClose(fd);
        return Fail("cannot read the file");
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    FILE *file = fdopen(fd, "rb");
    zip_source_t *src = file ? zip_source_filep_create(file, 0, -1, &zerr) : nullptr;
    zip_t *zip = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
    if (!zip) {
        if (src)
            zip_source_free(src); // closes the file
        else if (file)
            fclose(file);
        else
            DrvClose(fd);
        zip_error_fini(&zerr);
        return Fail("not a spreadsheet (the file is no ZIP archive)");
    }
    zip_error_fini(&zerr);
    bool ods = zip_name_locate(zip, "content.xml", 0) >= 0;
    bool xlsx = zip_name_locate(zip, "xl/workbook.xml", 0) >= 0;
    if (!ods && !xlsx) {
        zip_close(zip);
        return Fail("not a spreadsheet (neither xl/workbook.xml nor content.xml in the archive)");
    }
    Book.spill = SpillFile();
    if (Book.spill < 0) {
        zip_close(zip);
        return Fail("cannot make a temporary file for the rows");
    }
    RowSink sink;
    bool ok = xlsx ? ReadXlsx(zip, sink) : ReadOds(zip, sink);
    zip_close(zip);
    if (ok && !sink.Finish()) {
        Book.error = "cannot write the temporary file for the rows";
        ok = false;
    }
    if (!ok)
        return Fail(Book.error);
    Book.count = (uint32_t)(Book.rows.size() - 1);
    size_t fields = std::max<size_t>(Book.names.size(), sink.widest);
    Book.fields = (uint16_t)std::min<size_t>(fields, 0x7FFF);
    Book.names.resize(Book.fields);
    return 1;
}

// Row r's bytes, through the block kept.
bool RowBytes(uint32_t r, std::string_view &bytes) {
    uint64_t from = Book.rows[r], to = Book.rows[r + 1];
    if (from < Book.blockAt || to > Book.blockAt + Book.block.size()) {
        size_t want = (size_t)std::max<uint64_t>(to - from, kBlockBytes);
        Book.block.resize(want);
        ssize_t n = pread(Book.spill, Book.block.data(), want, (off_t)from);
        if (n < (ssize_t)(to - from)) {
            Book.block.clear();
            return false;
        }
        Book.block.resize((size_t)n);
        Book.blockAt = from;
    }
    bytes = std::string_view(Book.block).substr((size_t)(from - Book.blockAt), (size_t)(to - from));
    return true;
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (field >= Book.names.size() || Book.names[field].empty())
        return 0; // the host names it
    DrvStoreText(buffer, count, Book.names[field].data(), Book.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    std::string_view row;
    if (Book.spill < 0 || index < 0 || (uint32_t)index >= Book.count ||
        !RowBytes((uint32_t)index, row))
        return 0;
    size_t at = 0;
    while (at < row.size()) {
        uint32_t column = RowSink::Read(row, at), length = RowSink::Read(row, at);
        if (column == field) {
            DrvStoreText(buffer, count, row.data() + at, std::min<size_t>(length, row.size() - at));
            return 1;
        }
        if (column > field)
            break;
        at += length;
    }
    DrvStoreText(buffer, count, "", 0);
    return 1;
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

// SVC_TABLENAME: the workbook's sheets in their order, for the user to choose one by TABLE=.
intptr_t Service(uint16_t message, uint16_t, int32_t index, char *buffer, uint16_t count) {
    return drvsheet::SheetName(Book.sheets, message, index, buffer, count);
}

int32_t CodePage() {
    return 65001; // both formats keep their text in UTF-8
}

// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = Close, .RecordCount = &Book.count, .FieldCount = &Book.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .Service = Service,
    .Option = Option, .LastError = LastError, .ReadError = ReadError, .Refresh = Refresh};
// clang-format on

} // namespace

DRV_ENTRY(Module)
