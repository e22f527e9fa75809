/*
 * sqlitedrv.cpp - SQLite database files, read-only: one table or view of the file is the
 * database, its columns the fields, its rows the records.
 *
 * The file is opened read-only and never as immutable: another program may keep writing it
 * while we read, and each opening sees the table as it is then. Records are numbered in rowid
 * order (tables) or in the order the view or WITHOUT ROWID table yields its rows; values are
 * fetched a block of rows at a time, so a search over the whole table costs one query per block
 * and a value read costs a copy. No statement stays active between two reads: an active one
 * would hold the file's read lock and keep a writer from committing. Text is delivered as
 * SQLite stores it, UTF-8.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIdentification[] = "SQLite";
const char kMask[] = "*.SQLITE;*.SQLITE3;*.DB3";
constexpr int32_t kBlockRows = 4096;
constexpr int64_t kNoStart = INT64_MIN;
constexpr char kMagic[] = "SQLite format 3"; // and a zero byte: the first 16 bytes of the file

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
    std::string wanted; // the table asked for by name (SVC_OPTION "TABLE=")
    std::string quoted; // the chosen table's name as an SQL identifier
    std::vector<std::string> names;
    bool rowids = false; // a rowid table: blocks are found through `starts`
    // Per block of kBlockRows records: the least rowid its first record may have (a block
    // read tells where the next one starts), kNoStart while unknown.
    std::vector<int64_t> starts;
    uint32_t count = 0;
    uint16_t fields = 0;       // names.size(), as the module table reads it
    std::vector<Block> blocks; // rowid tables: one per column; otherwise one of every column
    std::string error;
} T;

void CloseTable() {
    for (Block &b : T.blocks)
        sqlite3_finalize(b.stmt);
    T.blocks.clear();
    if (T.db)
        sqlite3_close_v2(T.db);
    T.db = nullptr;
    T.quoted.clear();
    T.names.clear();
    T.starts.clear();
    T.count = 0;
    T.fields = 0;
    T.rowids = false;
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

// The value of column c of the statement's current row as text: integers in decimal, reals in
// the shortest form that reads back the same, NULL and BLOB empty.
void AppendColumn(sqlite3_stmt *s, int c, std::string &out) {
    char buf[32];
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        out.append(buf,
                   std::to_chars(buf, buf + sizeof buf, (long long)sqlite3_column_int64(s, c)).ptr);
        break;
    case SQLITE_FLOAT:
        out.append(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(s, c)).ptr);
        break;
    case SQLITE_TEXT:
        out.append(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                   (size_t)sqlite3_column_bytes(s, c));
        break;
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

int Open(const char *path) {
    CloseTable();
    T.error.clear();
    if (!path)
        return false;
    {
        // SQLite opens any file lazily; a file of another kind is refused here, clearly.
        int fd = DrvOpenRead(path);
        if (fd < 0)
            return Fail("cannot read the file");
        char head[16] = {};
        long n = DrvReadAt(fd, head, sizeof head, 0);
        DrvClose(fd);
        if (n != (long)sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0)
            return Fail("not an SQLite database file");
    }
    if (sqlite3_open_v2(path, &T.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return Fail("cannot open the database");
    sqlite3_busy_timeout(T.db, 5000); // a writer holding the file briefly is waited for

    std::string name;
    bool isTable = false;
    if (!ChooseTable(name, isTable))
        return Fail(T.wanted.empty() ? "the database holds no table"
                                     : "the database holds no table named " + T.wanted);
    T.quoted = Quote(name);

    // Only the columns the table declares: the rowid alias is not a field of its own.
    sqlite3_stmt *all = Prepare("SELECT * FROM " + T.quoted);
    if (!all)
        return Fail("cannot read the table");
    int columns = sqlite3_column_count(all);
    for (int c = 0; c < columns && c < 0x7FFF; c++)
        T.names.emplace_back(sqlite3_column_name(all, c));
    sqlite3_finalize(all);
    std::string list;
    for (size_t c = 0; c < T.names.size(); c++)
        list += (c ? "," : "") + Quote(T.names[c]);
    if (list.empty())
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
    sqlite3_stmt *count = Prepare("SELECT count(*) FROM " + T.quoted);
    if (!count || sqlite3_step(count) != SQLITE_ROW) {
        sqlite3_finalize(count);
        return Fail("cannot count the rows");
    }
    int64_t n = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    T.count = (uint32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    if (T.rowids) {
        T.starts.assign(T.count / kBlockRows + 1, kNoStart);
        return true;
    }
    // The view's columns are read together: two statements over a view need not yield its rows
    // in one order.
    Block every;
    every.width = T.names.size();
    every.stmt = Prepare("SELECT " + list + " FROM " + T.quoted + " LIMIT ?1 OFFSET ?2");
    if (!every.stmt)
        return Fail("cannot read the table");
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
        sqlite3_bind_int64(s, 1, rows);
        sqlite3_bind_int64(s, 2, first);
        for (int32_t row = 0; row < rows && (rc = sqlite3_step(s)) == SQLITE_ROW; row++)
            AppendRow(b, 0);
    }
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
    if (!buffer || !T.db || field >= T.names.size() || index < 0 || (uint32_t)index >= T.count)
        return 0;
    Block &b = T.rowids ? T.blocks[field] : T.blocks[0];
    if (!Fetch(b, index))
        return 0;
    size_t i = (size_t)(index - b.first) * b.width + (T.rowids ? 0 : field);
    DrvStoreText(buffer, count, b.bytes.data() + b.at[i], b.at[i + 1] - b.at[i]);
    return 1;
}

// "TABLE=name" chooses the table the next opening reads; an empty name the default.
int Option(const char *text) {
    const char *table = DrvSettingValue(text, "TABLE");
    if (!table)
        return 0;
    T.wanted = table;
    return 1;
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
    .Option = Option, .LastError = LastError};
// clang-format on

} // namespace

DRV_ENTRY(Module)
