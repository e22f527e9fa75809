/*
 * sqlitedrv.cpp - SQLite database files, read-only: one table or view of the file is the
 * database, its columns the fields, its rows the records. A description file NAME.SQLQ names a
 * query instead (joins, pivots), as the PostgreSQL driver's NAME.PGQ does:
 *
 *   file = addressbook.sqlite   (beside the description unless the path is absolute)
 *   query = SELECT ... FROM ... (one statement that only reads), or table = NAME
 *   snapshot = yes              (read a copy when another program holds the file locked)
 *
 * The file is opened read-only and never as immutable: another program may keep writing it
 * while we read. Records are numbered in rowid order (tables) or in the order the view, query
 * or WITHOUT ROWID table yields its rows. A rowid table is read a block of one column at a
 * time by rowid, so that no statement stays active between two reads; the others are read by
 * one statement stepped forward through a pass (no OFFSET: each row is read once), reset when
 * the host is done reading (SVC_REFRESH), which lets go of the file's read lock. At each
 * refresh the file's data version and identity tell whether it changed; it is then opened
 * again. Text is delivered as SQLite stores it, UTF-8. A search over a rowid table reads it
 * on every core and passes over the values that hold none of its needles; the others are kept
 * for the hits shown afterwards.
 */
#include "drvdescribe.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvscan.h"
#include "svcproto.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char kIdentification[] = "SQLite";
const char kMask[] = "*.SQLITE;*.SQLITE3;*.DB3;*.SQLQ";
constexpr int32_t kBlockRows = 4096;
constexpr int64_t kNoStart = INT64_MIN;
constexpr char kMagic[] = "SQLite format 3"; // and a zero byte: the first 16 bytes of the file
// A writer that holds the file is waited for this long before the user is told (ms).
constexpr int kBusyMs = 800;
// Pages kept between two statements (KiB): a search over a million short rows reads each page
// once after the count; more would cost page faults as it fills (256 MB: 0.24 s to open 10 M rows,
// 64 MB: 0.10 s).
constexpr int kCacheKiB = 64 * 1024;

// Rows of one block of kBlockRows records: of one column (rowid tables, read a column at a
// time, since a search reads one field of every record) or of every column (views).
struct Block {
    sqlite3_stmt *stmt = nullptr;
    size_t width = 0;   // columns held per row
    int32_t first = -1; // record number of the first row held; -1: none
    int32_t rows = 0;
    int32_t damaged = -1;     // first record of a block the file's damage keeps from being read
    std::string bytes;        // the values held, one after the other
    std::vector<uint32_t> at; // value i: bytes[at[i], at[i + 1])
};

struct Table {
    sqlite3 *db = nullptr;
    std::string wanted;    // the table asked for by name (SVC_OPTION "TABLE=")
    bool snapshot = false; // SVC_OPTION "SNAPSHOT=yes": a locked file is read from a copy
    std::string path;      // what was opened: the database or description file
    std::string file;      // the database file
    bool copied = false;   // read from a copy of it (gone from the folder once open)
    std::string quoted;    // the chosen table's name as an SQL identifier
    std::string source;    // the statement a pass steps through (views, queries, WITHOUT ROWID)
    int64_t pos = 0;       // rows the pass's statement has stepped over
    sqlite3_stmt *pass = nullptr;
    struct stat identity = {}; // the database file when opened
    int version = 0;           // PRAGMA data_version when opened
    std::vector<std::string> names;
    bool rowids = false; // a rowid table: blocks are found through `starts`
    // Per block of kBlockRows records: the least rowid its first record may have (a block
    // read tells where the next one starts), kNoStart while unknown.
    std::vector<int64_t> starts;
    uint32_t count = 0;
    uint16_t fields = 0;       // names.size(), as the module table reads it
    std::vector<Block> blocks; // rowid tables: one per column; otherwise one of every column
    std::string error;
    std::string readError; // why the last read answered 0; empty: there was no value
    // Ranges on other threads (rowid tables): the rowid of every kBlockRows-th record, taken
    // once by the first range, and the opening they belong to.
    std::mutex rangeMutex;
    std::vector<int64_t> rangeStarts;
    int64_t dense = kNoStart; // the first rowid when the rowids have no gaps
    bool rangeReady = false;
    uint64_t generation = 0;
    // The values of field `found` that searches' scans (SVC_SCANRANGE) copied out, by record:
    // the hits printed or shown after a search are not read again (a block of 4,096 rows for
    // each, on one thread: 65 of a search's 150 ms at 1,000,000 rows). Under rangeMutex.
    std::atomic<int> found = -1;
    std::unordered_map<uint32_t, std::string> foundValues;
} T;

// One thread's own connection for ranges: a connection serves one thread at a time.
struct RangeConnection {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    int field = -1;
    uint64_t generation = 0;
    void Close() {
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        stmt = nullptr;
        db = nullptr;
        field = -1;
    }
    ~RangeConnection() { Close(); }
};
thread_local RangeConnection t_range;

void ForgetFound() {
    std::lock_guard<std::mutex> lock(T.rangeMutex);
    T.found = -1;
    T.foundValues.clear();
}

void CloseTable() {
    t_range.Close(); // the other threads' go with their threads, or at their next range
    for (Block &b : T.blocks)
        sqlite3_finalize(b.stmt);
    T.blocks.clear();
    sqlite3_finalize(T.pass);
    T.pass = nullptr;
    T.pos = 0;
    T.source.clear();
    if (T.db)
        sqlite3_close_v2(T.db);
    T.db = nullptr;
    T.quoted.clear();
    T.names.clear();
    T.starts.clear();
    T.count = 0;
    T.fields = 0;
    T.rowids = false;
    T.generation++;
    T.rangeReady = false;
    T.rangeStarts.clear();
    T.dense = kNoStart;
    ForgetFound();
}

std::string Quote(const std::string &name) {
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

bool Fail(const std::string &what) {
    T.error = what;
    if (T.db && sqlite3_errcode(T.db) != SQLITE_OK)
        T.error += std::string(": ") + sqlite3_errmsg(T.db);
    CloseTable();
    return false;
}

sqlite3_stmt *Prepare(const std::string &sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(T.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

// Whether n bytes are UTF-8 text without a zero byte.
bool IsText(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        if (c == 0 || len == 0 || (len == 2 && c < 0xC2) || i + len > n)
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The value of column c of the statement's current row as text, as the sqlite3 program shows
// it: integers in decimal, reals with 15 significant digits and a point (0.1*3 is 0.3, 115.0,
// 1.0e+20; -0.0 is 0.0), a BLOB holding UTF-8 text as that text; NULL and other BLOBs empty.
void AppendColumn(sqlite3_stmt *s, int c, std::string &out) {
    char buf[40];
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        out.append(buf,
                   std::to_chars(buf, buf + sizeof buf, (long long)sqlite3_column_int64(s, c)).ptr);
        break;
    case SQLITE_FLOAT: {
        double v = sqlite3_column_double(s, c);
        sqlite3_snprintf(sizeof buf, buf, "%!.15g", v == 0 ? 0.0 : v);
        out.append(buf);
        break;
    }
    case SQLITE_TEXT:
        out.append(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                   (size_t)sqlite3_column_bytes(s, c));
        break;
    case SQLITE_BLOB: {
        auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(s, c));
        size_t n = (size_t)sqlite3_column_bytes(s, c);
        if (p && IsText(p, n))
            out.append(reinterpret_cast<const char *>(p), n);
        break;
    }
    default:
        break;
    }
}

// Appends the current row's values from column `from` on.
void AppendRow(Block &b, int from) {
    for (size_t c = 0; c < b.width; c++) {
        AppendColumn(b.stmt, from + (int)c, b.bytes);
        b.at.push_back((uint32_t)b.bytes.size());
    }
}

// The file's tables in the order they were created, then its views.
constexpr char kTablesInOrder[] = "SELECT name, type FROM sqlite_schema WHERE type IN "
                                  "('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                                  " ORDER BY type = 'view', rowid";

// Picks the table: the one asked for, else the first table of the file, else the first view.
bool ChooseTable(std::string &chosen, bool &isTable) {
    sqlite3_stmt *s = Prepare(kTablesInOrder);
    if (!s)
        return false;
    bool found = false;
    while (!found && sqlite3_step(s) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        if (T.wanted.empty() || sqlite3_stricmp(name.c_str(), T.wanted.c_str()) == 0) {
            chosen = name;
            isTable = std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)),
                                  "table") == 0;
            found = true;
        }
    }
    sqlite3_finalize(s);
    return found;
}

// Whether the file starts as an SQLite database does.
bool IsDatabase(const char *path) {
    int fd = DrvOpenRead(path);
    if (fd < 0)
        return false;
    char head[16] = {};
    long n = DrvReadAt(fd, head, sizeof head, 0);
    DrvClose(fd);
    return n == (long)sizeof head && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

bool EndsWithNoCase(const std::string &s, const char *end) {
    size_t n = std::strlen(end);
    return s.size() >= n && sqlite3_stricmp(s.c_str() + s.size() - n, end) == 0;
}

// A copy of the database file in the temporary folder, for a file another program holds
// locked: the pages as they stand, which in WAL mode are those of the last checkpoint. Empty
// on failure.
std::string SnapshotCopy(const std::string &file) {
    const char *tmp = getenv("TMPDIR");
    std::string copy = std::string(tmp && *tmp ? tmp : "/tmp") + "/datapop-snapshot-XXXXXX";
    int out = mkstemp(copy.data());
    int in = DrvOpenRead(file.c_str());
    bool ok = out >= 0 && in >= 0;
    char buf[1 << 16];
    for (int64_t at = 0; ok;) {
        long n = DrvReadAt(in, buf, sizeof buf, at);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write(out, buf, (size_t)n) == n;
        at += n;
    }
    if (in >= 0)
        DrvClose(in);
    if (out >= 0)
        close(out);
    if (!ok && out >= 0)
        unlink(copy.c_str());
    return ok ? copy : std::string();
}

// Opens the database file (or its copy) read-only.
bool OpenFile(const std::string &file, bool copy) {
    std::string path = file;
    if (copy && (path = SnapshotCopy(file)).empty())
        return Fail("cannot make a copy of the database");
    // The copy is ours alone: immutable, no locks; gone from the folder once open.
    std::string uri = copy ? "file:" + path + "?immutable=1" : path;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (copy ? SQLITE_OPEN_URI : 0);
    int rc = sqlite3_open_v2(uri.c_str(), &T.db, flags, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(T.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (copy)
        unlink(path.c_str());
    if (rc != SQLITE_OK) {
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            return Fail(std::string("the database is in use by another program, which holds it"
                                    " locked (") +
                        (copy ? "even its copy" : "snapshot = yes in a NAME.sqlq reads a copy") +
                        ")");
        return Fail("cannot open the database");
    }
    sqlite3_busy_timeout(T.db, kBusyMs);
    sqlite3_exec(T.db, ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str(), nullptr,
                 nullptr, nullptr);
    T.file = file;
    T.copied = copy;
    stat(file.c_str(), &T.identity);
    return true;
}

int DataVersion() {
    sqlite3_stmt *s = Prepare("PRAGMA data_version");
    int v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

// The query of a description: one statement that only reads.
bool CheckQuery(const std::string &query) {
    sqlite3_stmt *s = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(T.db, query.c_str(), -1, &s, &tail);
    bool one = rc == SQLITE_OK && s;
    while (one && tail && *tail && (std::isspace((unsigned char)*tail) || *tail == ';'))
        tail++;
    bool readOnly = one && sqlite3_stmt_readonly(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK)
        return Fail("cannot run the query");
    if (!one || (tail && *tail))
        return Fail("the query must be one statement");
    if (!readOnly)
        return Fail("the query must only read");
    return true;
}

// A description file NAME.SQLQ: the database it names and its query or table.
bool ReadSqlq(const char *path, std::string &file, std::string &query, bool &copy) {
    static const char *const kKeys[] = {"file", "query", "table", "snapshot", nullptr};
    DrvDescription d;
    if (!DrvReadDescription(path, kKeys, &d)) {
        T.error = d.Error;
        DrvFreeDescription(&d);
        return false;
    }
    const char *f = DrvDescriptionValue(&d, "file"), *q = DrvDescriptionValue(&d, "query"),
               *t = DrvDescriptionValue(&d, "table"), *snap = DrvDescriptionValue(&d, "snapshot");
    file = f ? f : "";
    query = q ? q : "";
    if (t)
        T.wanted = t;
    copy = copy || (snap && (sqlite3_stricmp(snap, "yes") == 0 || std::strcmp(snap, "1") == 0));
    DrvFreeDescription(&d);
    while (!query.empty() && (query.back() == ';' || std::isspace((unsigned char)query.back())))
        query.pop_back();
    if (file.empty() || (!query.empty() && t)) {
        T.error = "the description needs file= and either query= or table=";
        return false;
    }
    if (file[0] != '/') {
        std::string dir = path;
        size_t slash = dir.rfind('/');
        file = (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + file;
    }
    return true;
}

int Open(const char *path) {
    CloseTable();
    T.error.clear();
    if (!path)
        return false;
    T.path = path;
    std::string file = path, query;
    bool copy = T.snapshot;
    std::string wanted = T.wanted;
    bool described = !IsDatabase(path) && EndsWithNoCase(file, ".sqlq");
    if (described && !ReadSqlq(path, file, query, copy)) {
        T.wanted = wanted;
        CloseTable();
        return false;
    }
    bool opened =
        IsDatabase(file.c_str()) ? OpenFile(file, copy) : Fail("not an SQLite database file");
    T.wanted = wanted; // a description's table is its own, not the next opening's
    if (!opened)
        return false;
    T.version = DataVersion();

    bool isTable = false;
    std::string from;
    if (!query.empty()) {
        if (!CheckQuery(query))
            return false;
        from = "(" + query + ")";
    } else {
        std::string name;
        std::string asked = T.wanted;
        if (described && !asked.empty() && asked.front() == '"' && asked.back() == '"')
            T.wanted = asked.substr(1, asked.size() - 2);
        bool chosen = ChooseTable(name, isTable);
        if (described)
            T.wanted = wanted;
        if (!chosen)
            return Fail(asked.empty() ? "the database holds no table"
                                      : "the database holds no table named " + asked);
        T.quoted = Quote(name);
        from = T.quoted;
    }

    // Only the columns the table declares: the rowid alias is not a field of its own.
    sqlite3_stmt *all = Prepare("SELECT * FROM " + from);
    if (!all)
        return Fail("cannot read the table");
    int columns = sqlite3_column_count(all);
    for (int c = 0; c < columns && c < 0x7FFF; c++)
        T.names.emplace_back(sqlite3_column_name(all, c));
    sqlite3_finalize(all);
    if (T.names.empty())
        return Fail("the table has no columns");
    T.fields = (uint16_t)T.names.size();

    if (isTable) {
        // A WITHOUT ROWID table has no rowid: it is read in its key's order as a view is.
        for (const std::string &name : T.names) {
            Block b;
            b.width = 1;
            b.stmt = Prepare("SELECT rowid," + Quote(name) + " FROM " + T.quoted +
                             " WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2 OFFSET ?3");
            if (!b.stmt)
                break;
            T.blocks.push_back(std::move(b));
        }
        T.rowids = T.blocks.size() == T.names.size();
        if (!T.rowids) {
            for (Block &b : T.blocks)
                sqlite3_finalize(b.stmt);
            T.blocks.clear();
        }
    }
    sqlite3_stmt *count = Prepare("SELECT count(*) FROM " + from);
    int rc = count ? sqlite3_step(count) : SQLITE_ERROR;
    int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    if (rc != SQLITE_ROW)
        return Fail((rc & 0xFF) == SQLITE_BUSY
                        ? "the database is in use by another program, which holds it locked"
                        : "cannot count the rows");
    T.count = (uint32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    if (T.rowids) {
        T.starts.assign(T.count / kBlockRows + 1, kNoStart);
        // The ends of the rowid b-tree, two page walks (one aggregate each: both in one would
        // scan): without gaps every block's start is known.
        sqlite3_stmt *ends = Prepare("SELECT (SELECT min(rowid) FROM " + T.quoted +
                                     "), (SELECT max(rowid) FROM " + T.quoted + ")");
        T.dense = kNoStart;
        if (ends && sqlite3_step(ends) == SQLITE_ROW && T.count &&
            (uint64_t)sqlite3_column_int64(ends, 1) - (uint64_t)sqlite3_column_int64(ends, 0) + 1 ==
                T.count) {
            T.dense = sqlite3_column_int64(ends, 0);
            for (size_t k = 0; k < T.starts.size(); k++)
                T.starts[k] = T.dense + (int64_t)(k * kBlockRows);
        }
        sqlite3_finalize(ends);
        return true;
    }
    // Views, queries and WITHOUT ROWID tables: one statement of every column stepped through;
    // two statements over a view need not yield its rows in one order.
    T.source = "SELECT * FROM " + from;
    Block every;
    every.width = T.names.size();
    T.blocks.push_back(std::move(every));
    return true;
}

// Holds the block of rows that contains record `index`; false when the table cannot be read.
// Rowid tables are read a block after the other by rowid, so a search over the table costs one
// pass; a block whose start is not known yet is found from the nearest known one before it.
// Rows another program deletes while we read move the later records up; rows it adds beyond
// the count are seen at the next opening.
bool Fetch(Block &b, int32_t index) {
    if (b.first >= 0 && index >= b.first && index < b.first + b.rows)
        return true;
    int32_t first = index - index % kBlockRows;
    if (first == b.damaged) // read again for every value, it would fail as often
        return false;
    int32_t left = (int32_t)T.count - first;
    int32_t rows = left < kBlockRows ? left : kBlockRows;
    b.first = -1;
    b.bytes.clear();
    b.at.assign(1, 0);
    sqlite3_stmt *s = b.stmt;
    sqlite3_reset(s);
    int rc = SQLITE_DONE;
    if (T.rowids) {
        size_t block = (size_t)(first / kBlockRows), known = block;
        while (known > 0 && T.starts[known] == kNoStart)
            known--;
        sqlite3_bind_int64(s, 1, T.starts[known]);
        sqlite3_bind_int64(s, 2, rows);
        sqlite3_bind_int64(s, 3, (int64_t)(block - known) * kBlockRows);
        int64_t last = kNoStart;
        for (int32_t row = 0; row < rows && (rc = sqlite3_step(s)) == SQLITE_ROW; row++) {
            last = sqlite3_column_int64(s, 0);
            if (row == 0)
                T.starts[block] = last;
            AppendRow(b, 1);
        }
        if (last != kNoStart && last < INT64_MAX && block + 1 < T.starts.size())
            T.starts[block + 1] = last + 1;
    } else {
        // Forward through the pass; a record before where it stands starts it again.
        if (!T.pass || first < T.pos) {
            sqlite3_finalize(T.pass);
            T.pass = Prepare(T.source);
            T.pos = 0;
            if (!T.pass)
                return false;
        }
        s = b.stmt = T.pass;
        for (; T.pos < first && (rc = sqlite3_step(s)) == SQLITE_ROW; T.pos++) {
        }
        if (T.pos == first)
            for (int32_t row = 0; row < rows && (rc = sqlite3_step(s)) == SQLITE_ROW; row++) {
                AppendRow(b, 0);
                T.pos++;
            }
        if (rc != SQLITE_ROW) { // the end, or a failure: the next read begins again
            sqlite3_finalize(T.pass);
            T.pass = nullptr;
        }
        b.stmt = nullptr;
    }
    if (T.rowids)
        sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
            b.damaged = first; // a lock (busy) may pass: only damage is remembered
        return false;
    }
    // Rows gone since the count was taken read as empty records.
    b.at.resize((size_t)rows * b.width + 1, (uint32_t)b.bytes.size());
    b.first = first;
    b.rows = rows;
    return true;
}

// The dispatcher asks only with a buffer and a field below the count.
int GetName(uint16_t field, char *buffer, uint16_t count) {
    DrvStoreText(buffer, count, T.names[field].data(), T.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    T.readError.clear();
    if (!buffer || !T.db || field >= T.names.size() || index < 0 || (uint32_t)index >= T.count)
        return 0;
    if (T.found == (int)field) {
        std::lock_guard<std::mutex> lock(T.rangeMutex);
        auto v = T.foundValues.find((uint32_t)index);
        if (v != T.foundValues.end()) {
            DrvStoreText(buffer, count, v->second.data(), v->second.size());
            return 1;
        }
    }
    Block &b = T.rowids ? T.blocks[field] : T.blocks[0];
    if (!Fetch(b, index)) {
        int rc = sqlite3_errcode(T.db) & 0xFF;
        T.readError = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                          ? "the database is in use by another program, which holds it locked"
                          : std::string("the database cannot be read: ") + sqlite3_errmsg(T.db);
        return 0;
    }
    size_t i = (size_t)(index - b.first) * b.width + (T.rowids ? 0 : field);
    DrvStoreText(buffer, count, b.bytes.data() + b.at[i], b.at[i + 1] - b.at[i]);
    return 1;
}

// The starts of every block for ranges, by one pass over the rowids (under the mutex, once).
bool RangeStarts() {
    std::lock_guard<std::mutex> lock(T.rangeMutex);
    if (T.rangeReady)
        return true;
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    bool ok = sqlite3_open_v2(T.file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, ("SELECT rowid FROM " + T.quoted + " ORDER BY rowid").c_str(),
                                 -1, &s, nullptr) == SQLITE_OK;
    if (ok && T.dense != kNoStart) {
        // Rowids without gaps (no row deleted): record r is rowid first + r, no pass needed.
        T.rangeStarts.clear();
        for (uint32_t r = 0; r < T.count; r += kBlockRows)
            T.rangeStarts.push_back(T.dense + r);
    } else if (ok) {
        sqlite3_busy_timeout(db, kBusyMs);
        T.rangeStarts.clear();
        int rc;
        for (uint32_t r = 0; r < T.count && (rc = sqlite3_step(s)) == SQLITE_ROW; r++)
            if (r % kBlockRows == 0)
                T.rangeStarts.push_back(sqlite3_column_int64(s, 0));
        ok = T.rangeStarts.size() == (T.count + kBlockRows - 1) / kBlockRows;
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    T.rangeReady = ok;
    return ok;
}

// The calling thread's connection for ranges of the open file; null when it cannot be opened.
RangeConnection *ThreadConnection() {
    RangeConnection &c = t_range;
    if (c.generation != T.generation) {
        c.Close();
        c.generation = T.generation;
    }
    if (!c.db && sqlite3_open_v2(T.file.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr) != SQLITE_OK) {
        c.Close();
        return nullptr;
    }
    sqlite3_busy_timeout(c.db, kBusyMs);
    return &c;
}

// Keeps the values a scan found of field `field` (SVC_SCANRANGE), dropping those of another;
// false when there are too many to keep.
bool KeepFound(uint16_t field, std::vector<std::pair<uint32_t, std::string>> &found) {
    std::lock_guard<std::mutex> lock(T.rangeMutex);
    if (T.found != (int)field) {
        T.foundValues.clear();
        T.found = field;
    }
    // A sixteenth of the rows at most: a text most rows hold ("e") would keep the column in
    // memory; its hits are read by their blocks instead.
    if (T.foundValues.size() + found.size() > std::max<size_t>(4096, T.count / 16))
        return false;
    for (auto &[record, value] : found)
        T.foundValues[record] = std::move(value);
    return true;
}

// The values of a range's rows, one after the other with a zero byte after each: a search's
// needles (which hold no zero byte) are looked for through all of them at once, since the
// scan's vector steps need more bytes than most values have (one value at a time, the scan
// was a quarter of a view's search).
struct RangeValues {
    std::string joined;
    std::vector<uint32_t> at{0}; // value i: joined[at[i], at[i + 1] - 1)
    void Add(sqlite3_stmt *s, int column) {
        AppendColumn(s, column, joined);
        joined += '\0';
        at.push_back((uint32_t)joined.size());
    }
    // Stores each value into the range's slots, or with `scan` those that hold a needle (the
    // others passed over, kept for the hits shown afterwards); false when they are too many to
    // keep.
    bool Store(uint16_t field, const SVCRANGE *range, uint16_t count, const DrvScan *scan) {
        size_t n = at.size() - 1;
        std::vector<char> holds(n, scan == nullptr);
        const auto *bytes = reinterpret_cast<const unsigned char *>(joined.data());
        for (size_t p = 0; scan && p < joined.size();) {
            p = DrvScanFind(scan, bytes, joined.size(), p);
            if (p >= joined.size())
                break;
            size_t i =
                (size_t)(std::upper_bound(at.begin(), at.end(), (uint32_t)p) - at.begin()) - 1;
            holds[i] = 1;
            p = at[i + 1];
        }
        std::vector<std::pair<uint32_t, std::string>> found;
        for (size_t i = 0; i < n; i++) {
            range->Stored[i] = holds[i] ? 1 : SVC_PASSED;
            if (!holds[i])
                continue;
            DrvStoreText(range->Values + i * range->Stride, count, joined.data() + at[i],
                         at[i + 1] - 1 - at[i]);
            if (scan)
                found.emplace_back(range->First + (uint32_t)i,
                                   joined.substr(at[i], at[i + 1] - 1 - at[i]));
        }
        return !scan || KeepFound(field, found);
    }
};

// SVC_READRANGE for rowid tables of a file opened in place: a connection of the calling
// thread's own reads the range by rowid from the start of its block. A search then runs on
// every core (one connection reads about 8 M values a second). With `scan` (SVC_SCANRANGE) a
// value that holds none of its needles is passed over, and the others are kept for the hits
// shown afterwards. SQLite's own LIKE, asked to find them instead, took twice as long.
int ReadRows(uint16_t field, const SVCRANGE *range, uint16_t count, const DrvScan *scan) {
    if (!T.rowids || T.copied || !RangeStarts())
        return 0;
    RangeConnection *connection = ThreadConnection();
    if (!connection)
        return 0;
    RangeConnection &c = *connection;
    if (c.field != field) {
        sqlite3_finalize(c.stmt);
        c.stmt = nullptr;
        if (sqlite3_prepare_v2(c.db,
                               ("SELECT " + Quote(T.names[field]) + " FROM " + T.quoted +
                                " WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2 OFFSET ?3")
                                   .c_str(),
                               -1, &c.stmt, nullptr) != SQLITE_OK)
            return 0;
        c.field = field;
    }
    if (!range->Records)
        return 1;
    uint32_t first = range->First, block = first / kBlockRows;
    if (block >= T.rangeStarts.size())
        return 0;
    sqlite3_reset(c.stmt);
    sqlite3_bind_int64(c.stmt, 1, T.rangeStarts[block]);
    sqlite3_bind_int64(c.stmt, 2, range->Records);
    sqlite3_bind_int64(c.stmt, 3, first % kBlockRows);
    RangeValues values;
    uint32_t i = 0;
    int rc = SQLITE_DONE;
    for (; i < range->Records && (rc = sqlite3_step(c.stmt)) == SQLITE_ROW; i++)
        values.Add(c.stmt, 0);
    sqlite3_reset(c.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return 0;
    values.Store(field, range, count, scan);
    for (; i < range->Records; i++) { // rows gone since the count: empty records, as one by one
        range->Values[(size_t)i * range->Stride] = 0;
        range->Stored[i] = 1;
    }
    return 1;
}

int ReadRange(uint16_t field, const SVCRANGE *range, uint16_t count) {
    return ReadRows(field, range, count, nullptr);
}

// SVC_SCANRANGE for views, queries and WITHOUT ROWID tables, which a search reads on one thread
// range after range: the pass's statement stepped on, the field's value alone looked at (a
// block holds every column of its rows), and the values found kept, since a hit read again
// later would begin the pass again.
int ScanPass(uint16_t field, const SVCRANGE *range, uint16_t count, const DrvScan *scan) {
    int64_t first = range->First;
    if (!T.pass || first < T.pos) {
        sqlite3_finalize(T.pass);
        T.pass = Prepare(T.source);
        T.pos = 0;
        if (!T.pass)
            return 0;
    }
    int rc = SQLITE_ROW;
    for (; T.pos < first && (rc = sqlite3_step(T.pass)) == SQLITE_ROW; T.pos++) {
    }
    RangeValues values;
    uint32_t i = 0;
    for (; rc == SQLITE_ROW && i < range->Records && (rc = sqlite3_step(T.pass)) == SQLITE_ROW;
         i++, T.pos++)
        values.Add(T.pass, field);
    if (rc != SQLITE_ROW) { // the end, or a failure: the next read begins again
        sqlite3_finalize(T.pass);
        T.pass = nullptr;
        if (rc != SQLITE_DONE)
            return 0;
    }
    // Too many to keep: the hits read again would each begin the pass anew; the host reads
    // the rest record by record instead.
    if (!values.Store(field, range, count, scan))
        return 0;
    for (; i < range->Records; i++) // rows gone since the count: empty records
        range->Stored[i] = SVC_PASSED;
    return 1;
}

// SVC_SCANRANGE: the values are the column's text as the driver writes it, which the needles
// are looked for in.
int ScanRange(uint16_t field, const SVCSCAN *scan, uint16_t count) {
    DrvScan s = {scan->Needles, scan->NeedleCount, -1, -1};
    if (!T.rowids && T.db)
        return ScanPass(field, &scan->Range, count, &s);
    return ReadRows(field, &scan->Range, count, &s);
}

// "TABLE=name" chooses the table the next opening reads; an empty name the default.
// "SNAPSHOT=yes" reads a copy of a file another program holds locked.
int Option(const char *text) {
    if (const char *table = DrvSettingValue(text, "TABLE")) {
        T.wanted = table;
        return 1;
    }
    if (const char *snapshot = DrvSettingValue(text, "SNAPSHOT")) {
        T.snapshot = sqlite3_stricmp(snapshot, "yes") == 0 || std::strcmp(snapshot, "1") == 0;
        return 1;
    }
    return 0;
}

const char *ReadError() {
    return T.readError.c_str();
}

// Begin: the file opened again when another program changed it since (its data version, or a
// new file in its place); done: the pass's statement reset, so no read lock stays.
int Refresh(int begin) {
    if (!T.db)
        return 0;
    ForgetFound();
    sqlite3_finalize(T.pass);
    T.pass = nullptr;
    T.pos = 0;
    if (!begin)
        return 1;
    struct stat now;
    if (stat(T.file.c_str(), &now) == 0 && now.st_ino == T.identity.st_ino &&
        now.st_dev == T.identity.st_dev && now.st_size == T.identity.st_size &&
        now.st_mtim.tv_sec == T.identity.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == T.identity.st_mtim.tv_nsec && DataVersion() == T.version)
        return 1;
    std::string path = T.path;
    if (Open(path.c_str()))
        return 2;
    T.readError = T.error;
    return 3;
}

const char *LastError() {
    return T.error.c_str();
}

// SVC_TABLENAME: the file's tables and views in the order ChooseTable takes them.
intptr_t Service(uint16_t message, uint16_t, int32_t index, char *buffer, uint16_t count) {
    if (message != SVC_TABLENAME || !T.db || index < 0)
        return 0;
    sqlite3_stmt *s = Prepare(std::string(kTablesInOrder) + " LIMIT 1 OFFSET ?1");
    if (!s)
        return 0;
    sqlite3_bind_int(s, 1, index);
    int found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        DrvStoreText(buffer, count, name, std::strlen(name));
    }
    sqlite3_finalize(s);
    return found;
}

int32_t CodePage() {
    return 65001; // text arrives as UTF-8 whatever the file or server holds
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = CloseTable, .RecordCount = &T.count, .FieldCount = &T.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .Service = Service,
    .Option = Option, .LastError = LastError, .ReadRange = ReadRange, .ReadError = ReadError,
    .Refresh = Refresh, .ScanRange = ScanRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
