/*
 * sqlitedrv.cpp - SQLite database files, read-only: one table or view of the file is the
 * database, its columns the fields, its rows the records.
 *
 * The file is opened read-only and never as immutable: another program may keep writing it
 * while we read, and each opening sees the table as it is then. Records are numbered in rowid
 * order (tables) or in the order the view or WITHOUT ROWID table yields its rows; values are
 * fetched a block of rows at a time, so a search over the whole table costs one query per block
 * and a value read costs a copy. Text is delivered as SQLite stores it, UTF-8.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIdentification[] = "SQLite";
const char kMask[] = "*.SQLITE;*.SQLITE3;*.DB3";
constexpr int32_t kBlockRows = 2048;
constexpr char kMagic[] = "SQLite format 3"; // and a zero byte: the first 16 bytes of the file

struct Table {
    sqlite3 *db = nullptr;
    std::string wanted; // the table asked for by name (SVC_OPTION "TABLE=")
    std::string quoted; // the chosen table's name as an SQL identifier
    std::vector<std::string> names;
    bool rowids = false;       // records are found through `keys`
    std::vector<int64_t> keys; // rowid of each record, ascending
    uint32_t count = 0;
    uint16_t fields = 0;           // names.size(), as the module table reads it
    sqlite3_stmt *block = nullptr; // rowid tables: the rows of a rowid range
    sqlite3_stmt *seq = nullptr;   // otherwise: every row in order, stepped forward
    int32_t seqNext = 0;           // the record `seq` yields next
    int32_t first = -1;            // record number of cells' first row; -1: none held
    int32_t rows = 0;
    std::vector<std::string> cells; // rows x names.size() values
    std::string error;
} T;

void Finalize(sqlite3_stmt *&s) {
    sqlite3_finalize(s);
    s = nullptr;
}

void CloseTable() {
    Finalize(T.block);
    Finalize(T.seq);
    if (T.db)
        sqlite3_close_v2(T.db);
    T.db = nullptr;
    T.quoted.clear();
    T.names.clear();
    T.keys.clear();
    T.keys.shrink_to_fit();
    T.cells.clear();
    T.count = 0;
    T.fields = 0;
    T.rows = 0;
    T.first = -1;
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
void ColumnText(sqlite3_stmt *s, int c, std::string &out) {
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, (long long)sqlite3_column_int64(s, c));
        out.assign(buf, r.ptr);
        break;
    }
    case SQLITE_FLOAT: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(s, c));
        out.assign(buf, r.ptr);
        break;
    }
    case SQLITE_TEXT:
        out.assign(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                   (size_t)sqlite3_column_bytes(s, c));
        break;
    default:
        out.clear();
    }
}

// Picks the table: the one asked for, else the first table of the file (in the order they
// were created), else the first view.
bool ChooseTable(std::string &chosen, bool &isTable) {
    sqlite3_stmt *s = Prepare("SELECT name, type FROM sqlite_schema WHERE type IN ('table','view')"
                              " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                              " ORDER BY type = 'view', rowid");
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
        sqlite3_stmt *keys = Prepare("SELECT rowid FROM " + T.quoted + " ORDER BY rowid");
        if (keys) {
            int rc;
            while ((rc = sqlite3_step(keys)) == SQLITE_ROW && T.keys.size() < 0x7FFFFFFF)
                T.keys.push_back(sqlite3_column_int64(keys, 0));
            sqlite3_finalize(keys);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW)
                return Fail("cannot read the table");
            T.rowids = true;
            T.count = (uint32_t)T.keys.size();
            T.block = Prepare("SELECT rowid," + list + " FROM " + T.quoted +
                              " WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
            if (!T.block)
                return Fail("cannot read the table");
            return true;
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
    T.seq = Prepare("SELECT " + list + " FROM " + T.quoted);
    if (!T.seq)
        return Fail("cannot read the table");
    return true;
}

// Holds the block of rows that contains record `index`; false when the table cannot be read.
bool Fetch(int32_t index) {
    if (T.first >= 0 && index >= T.first && index < T.first + T.rows)
        return true;
    size_t width = T.names.size();
    int32_t first = index - index % kBlockRows;
    int32_t left = (int32_t)T.count - first;
    int32_t rows = left < kBlockRows ? left : kBlockRows;
    T.cells.assign((size_t)rows * width, std::string());
    T.first = -1;
    if (T.rowids) {
        // Rows deleted since the opening stay empty records; rows added are not seen.
        sqlite3_stmt *s = T.block;
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, T.keys[(size_t)first]);
        sqlite3_bind_int64(s, 2, T.keys[(size_t)(first + rows - 1)]);
        auto at = T.keys.begin() + first, end = at + rows;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            int64_t key = sqlite3_column_int64(s, 0);
            while (at != end && *at < key)
                ++at;
            if (at == end)
                break;
            if (*at != key)
                continue;
            size_t row = (size_t)(at - T.keys.begin() - first);
            for (size_t c = 0; c < width; c++)
                ColumnText(s, (int)c + 1, T.cells[row * width + c]);
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
    } else {
        if (first < T.seqNext) {
            sqlite3_reset(T.seq);
            T.seqNext = 0;
        }
        int rc = SQLITE_ROW;
        while (T.seqNext < first && (rc = sqlite3_step(T.seq)) == SQLITE_ROW)
            T.seqNext++;
        for (int32_t row = 0; row < rows && rc == SQLITE_ROW; row++) {
            if ((rc = sqlite3_step(T.seq)) != SQLITE_ROW)
                break;
            T.seqNext++;
            for (size_t c = 0; c < width; c++)
                ColumnText(T.seq, (int)c, T.cells[(size_t)row * width + c]);
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
    }
    T.first = first;
    T.rows = rows;
    return true;
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (!buffer || field >= T.names.size())
        return 0;
    DrvStoreText(buffer, count, T.names[field].data(), T.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (!buffer || !T.db || field >= T.names.size() || index < 0 || (uint32_t)index >= T.count ||
        !Fetch(index))
        return 0;
    const std::string &v = T.cells[(size_t)(index - T.first) * T.names.size() + field];
    DrvStoreText(buffer, count, v.data(), v.size());
    return 1;
}

// "TABLE=name" chooses the table the next opening reads; an empty name the default.
int Option(const char *text) {
    if (strncasecmp(text, "TABLE=", 6) != 0)
        return 0;
    T.wanted = text + 6;
    return 1;
}

const char *LastError() {
    return T.error.c_str();
}

int32_t CodePage() {
    return 65001; // text arrives as UTF-8 whatever the file or server holds
}

const DrvModule Module = {.Name = kIdentification,
                          .Mask = kMask,
                          .Flags = SVCF_FOREIGN | SVCF_RECNO,
                          .LocatorSize = 4,
                          .Open = Open,
                          .Close = CloseTable,
                          .RecordCount = &T.count,
                          .FieldCount = &T.fields,
                          .GetName = GetName,
                          .GetField = GetField,
                          .CodePage = CodePage,
                          .Option = Option,
                          .LastError = LastError};

} // namespace

DRV_ENTRY(Module)
