/*
 * pgdrv.cpp - a table or query of a PostgreSQL server, named by a small description file
 * NAME.PGQ:
 *
 *   # lines "key = value"; '#' or ';' starts a comment
 *   service = office          (a section of pg_service.conf), or host=, port=, dbname=, user=
 *   table = public.customers  (records in primary-key order), or
 *   query = SELECT name, city FROM customers ORDER BY id
 *   connect_timeout = 10      (seconds; default 10)
 *   statement_timeout = 30    (seconds; default 30)
 *
 * The password comes from ~/.pgpass or the service file: a description naming one is refused.
 * The rows are read through a scrollable cursor in one read-only transaction, a block at a
 * time, so a search over a million rows costs a few hundred round trips and every record
 * number names the same row for as long as the database stays open. When the connection
 * drops it is made again once and the cursor declared anew; then reads fail with a message.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"

#include <libpq-fe.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIdentification[] = "PostgreSQL";
const char kMask[] = "*.PGQ";
constexpr int32_t kBlockRows = 16384;
constexpr long kMaxDescription = 64 * 1024;

struct Server {
    PGconn *conn = nullptr;
    std::vector<std::string> keys, values; // connection parameters from the description
    std::string select;                    // the statement the cursor runs
    std::vector<std::string> names;
    uint32_t count = 0;
    uint16_t fields = 0;   // names.size(), as the module table reads it
    int32_t cursorAt = -1; // records the cursor has passed; -1: no cursor declared
    int32_t first = -1;    // record number of the block held; -1: none
    PGresult *block = nullptr;
    std::string error;
} S;

void Drop() {
    PQclear(S.block);
    S.block = nullptr;
    S.first = -1;
    S.cursorAt = -1;
    if (S.conn)
        PQfinish(S.conn);
    S.conn = nullptr;
}

void CloseServer() {
    Drop();
    S.keys.clear();
    S.values.clear();
    S.select.clear();
    S.names.clear();
    S.count = 0;
    S.fields = 0;
}

bool Fail(const std::string &what) {
    S.error = what;
    if (S.conn && *PQerrorMessage(S.conn)) {
        std::string why = PQerrorMessage(S.conn);
        while (!why.empty() && isspace((unsigned char)why.back()))
            why.pop_back();
        S.error += ": " + why;
    }
    CloseServer();
    return false;
}

// Why the last opening or read failed (SVC_LASTERROR).
const char *LastError() {
    return S.error.c_str();
}

std::string Trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a]))
        a++;
    while (b > a && isspace((unsigned char)s[b - 1]))
        b--;
    return s.substr(a, b - a);
}

std::string Lower(std::string s) {
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// Reads the description; false with S.error set when it cannot be used.
bool ReadDescription(const char *path, std::string &table, std::string &query,
                     std::string &statementTimeout) {
    int fd = DrvOpenRead(path);
    if (fd < 0) {
        S.error = "cannot read the description file";
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDescription) {
        DrvClose(fd);
        S.error = "the description is not a small regular file";
        return false;
    }
    std::string text((size_t)st.st_size, '\0');
    long n = DrvReadAt(fd, text.data(), text.size(), 0);
    DrvClose(fd);
    if (n != (long)text.size()) {
        S.error = "cannot read the description file";
        return false;
    }
    std::string connectTimeout = "10";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            S.error = "the description has a line without '=': " + line;
            return false;
        }
        std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
        if (key == "password" || key == "passfile") {
            S.error = "the description must not hold a password: put it in ~/.pgpass";
            return false;
        }
        if (key == "table")
            table = value;
        else if (key == "query")
            query = value;
        else if (key == "statement_timeout")
            statementTimeout = value;
        else if (key == "connect_timeout")
            connectTimeout = value;
        else if (key == "service" || key == "host" || key == "hostaddr" || key == "port" ||
                 key == "dbname" || key == "user" || key == "sslmode" ||
                 key == "application_name") {
            S.keys.push_back(key);
            S.values.push_back(value);
        } else {
            S.error = "the description has an unknown key: " + key;
            return false;
        }
    }
    S.keys.push_back("connect_timeout");
    S.values.push_back(connectTimeout);
    if (table.empty() == query.empty()) {
        S.error = "the description needs either table= or query=";
        return false;
    }
    return true;
}

bool Exec(const std::string &sql, ExecStatusType want, PGresult **out = nullptr) {
    PGresult *r = PQexec(S.conn, sql.c_str());
    bool ok = PQresultStatus(r) == want;
    if (ok && out)
        *out = r;
    else
        PQclear(r);
    return ok;
}

// Connects and begins the read-only transaction the cursor lives in.
bool Connect() {
#ifdef PGDRV_NO_CONNECT
    return false;
#endif
    std::vector<const char *> k, v;
    for (size_t i = 0; i < S.keys.size(); i++) {
        k.push_back(S.keys[i].c_str());
        v.push_back(S.values[i].c_str());
    }
    k.push_back("client_encoding");
    v.push_back("UTF8");
    k.push_back(nullptr);
    v.push_back(nullptr);
    S.conn = PQconnectdbParams(k.data(), v.data(), 0);
    return PQstatus(S.conn) == CONNECTION_OK &&
           Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PGRES_COMMAND_OK);
}

bool Declare() {
    if (!Exec("DECLARE datapop_rows SCROLL CURSOR FOR " + S.select, PGRES_COMMAND_OK))
        return false;
    S.cursorAt = 0;
    return true;
}

// The statement for `table=`: every column, in primary-key order (physical order when the
// table has no key). The name is quoted by the server's rules, schema and table apart.
bool TableSelect(const std::string &table, std::string &select) {
    std::string quoted;
    size_t dot = table.find('.');
    for (const std::string &part :
         {dot == std::string::npos ? table : table.substr(0, dot),
          dot == std::string::npos ? std::string() : table.substr(dot + 1)}) {
        if (part.empty())
            continue;
        char *q = PQescapeIdentifier(S.conn, part.c_str(), part.size());
        if (!q)
            return false;
        quoted += (quoted.empty() ? "" : ".") + std::string(q);
        PQfreemem(q);
    }
    char *lit = PQescapeLiteral(S.conn, quoted.c_str(), quoted.size());
    if (!lit)
        return false;
    std::string literal = lit;
    PQfreemem(lit);
    PGresult *r = nullptr;
    std::string order;
    if (Exec("SELECT string_agg(quote_ident(a.attname), ',' ORDER BY array_position(i.indkey, "
             "a.attnum)) FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
             "a.attnum = ANY(i.indkey) WHERE i.indrelid = " +
                 literal + "::regclass AND i.indisprimary",
             PGRES_TUPLES_OK, &r)) {
        if (PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
            order = PQgetvalue(r, 0, 0);
        PQclear(r);
    } else {
        return false;
    }
    select = "SELECT * FROM " + quoted + " ORDER BY " + (order.empty() ? "ctid" : order);
    return true;
}

int Open(const char *path) {
    CloseServer();
    S.error.clear();
    std::string table, query, statementTimeout = "30";
    if (!path || !ReadDescription(path, table, query, statementTimeout)) {
        CloseServer();
        return false;
    }
    long seconds = std::strtol(statementTimeout.c_str(), nullptr, 10);
    if (seconds > 0) {
        S.keys.push_back("options");
        S.values.push_back("-c statement_timeout=" + std::to_string(seconds * 1000));
    }
    if (!Connect())
        return Fail("cannot connect to the server");
    if (!query.empty())
        S.select = query;
    else if (!TableSelect(table, S.select))
        return Fail("cannot find the table " + table);
    if (!Declare())
        return Fail("cannot run the query");
    PGresult *r = nullptr;
    if (!Exec("SELECT count(*) FROM (" + S.select + ") AS datapop_q", PGRES_TUPLES_OK, &r))
        return Fail("cannot count the rows");
    long long n = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    S.count = (uint32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    // The names come from the cursor's description: no row is read for them.
    r = PQdescribePortal(S.conn, "datapop_rows");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        PQclear(r);
        return Fail("cannot run the query");
    }
    for (int c = 0; c < PQnfields(r) && c < 0x7FFF; c++)
        S.names.emplace_back(PQfname(r, c));
    PQclear(r);
    S.fields = (uint16_t)S.names.size();
    return true;
}

// Moves the cursor and reads the block holding `index`; one reconnection when the server
// went away.
bool Fetch(int32_t index) {
    if (S.first >= 0 && index >= S.first && index < S.first + PQntuples(S.block))
        return true;
    int32_t first = index - index % kBlockRows;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!S.conn || PQstatus(S.conn) != CONNECTION_OK || S.cursorAt < 0) {
            Drop();
            if (!Connect() || !Declare())
                continue;
        }
        PQclear(S.block);
        S.block = nullptr;
        S.first = -1;
        bool moved =
            S.cursorAt == first ||
            Exec("MOVE ABSOLUTE " + std::to_string(first) + " FROM datapop_rows", PGRES_COMMAND_OK);
        PGresult *r = nullptr;
        if (moved && Exec("FETCH FORWARD " + std::to_string(kBlockRows) + " FROM datapop_rows",
                          PGRES_TUPLES_OK, &r)) {
            S.block = r;
            S.first = first;
            S.cursorAt = first + PQntuples(r);
            return index < S.cursorAt;
        }
        S.cursorAt = -1; // a failed statement ends the transaction: start over
    }
    std::string why = S.conn ? PQerrorMessage(S.conn) : "";
    S.error = "the server cannot be read" + (why.empty() ? std::string() : ": " + why);
    return false;
}

// The dispatcher asks only with a buffer and a field below the count.
int GetName(uint16_t field, char *buffer, uint16_t count) {
    DrvStoreText(buffer, count, S.names[field].data(), S.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (!buffer || field >= S.names.size() || index < 0 || (uint32_t)index >= S.count ||
        !Fetch(index))
        return 0;
    int row = index - S.first;
    if (PQgetisnull(S.block, row, field)) {
        buffer[0] = '\0';
        return 1;
    }
    DrvStoreText(buffer, count, PQgetvalue(S.block, row, field),
                 (size_t)PQgetlength(S.block, row, field));
    return 1;
}

int32_t CodePage() {
    return 65001; // text arrives as UTF-8 whatever the file or server holds
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = CloseServer, .RecordCount = &S.count, .FieldCount = &S.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .LastError = LastError};
// clang-format on

} // namespace

DRV_ENTRY(Module)
