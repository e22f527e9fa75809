/*
 * pgdrv.cpp - a table or query of a PostgreSQL server, named by a small description file
 * NAME.PGQ:
 *
 *   # lines "key = value"; '#' or ';' after a blank starts a comment, an indented line goes on
 *   service = office          (a section of pg_service.conf), or host=, port=, dbname=, user=
 *   table = public.customers  (a name as SQL writes it; records in primary-key order), or
 *   query = SELECT name, city FROM customers ORDER BY id
 *   (with neither, the database's tables and views the user may read are listed by
 *   SVC_TABLENAME and "TABLE=" chooses one; the first listed is read by default)
 *   connect_timeout = 10      (seconds; default 10)
 *   statement_timeout = 30    (seconds; default 30)
 *
 * The password comes from ~/.pgpass or the service file: a description naming one is refused.
 *
 * Nothing is written and nothing is held: the session is opened read-only
 * (default_transaction_read_only), every statement goes through the extended protocol, which
 * takes one statement only, and no transaction stays open between two reads, so the server
 * shows the session idle and an administrator's ALTER TABLE or VACUUM never waits for it.
 *   - A table is counted at opening and read in blocks in primary-key order (a key of one
 *     column) or, without a key, in its physical order: a block is found by keyset where the
 *     one before ends (key > last, or ctid > last as a TID range scan), brings the searched
 *     column only, and keeps its rows' keys or ctids as their locators, by which the block's
 *     other columns and records shown later are fetched. In a pass the next block is asked for
 *     while the host goes through this one.
 *   - A search (SVC_SCANRANGE) asks the server for the rows whose value holds one of its
 *     needles, in parts side by side, each numbering its rows as the blocks do; only those
 *     rows' values and locators come back, and hits are shown by their locators.
 *   - A view or query is materialised once in a cursor WITH HOLD, which outlives the
 *     transaction that declared it, and read a block at a time by position.
 * Every wait on the server is bounded (statement timeout and connect timeout): a server that
 * stops answering makes a read fail, not hang. A lost connection is made again once per read;
 * when that fails, every read fails with the reason until the next refresh or opening.
 */
#include "drvdescribe.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvscan.h"
#include "svcproto.h"

#include <libpq-fe.h>

#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const char kIdentification[] = "PostgreSQL";
const char kMask[] = "*.PGQ";
constexpr uint32_t kColumnRows = 32768; // a search's block of one column
constexpr uint32_t kRowRows = 64;       // the records around one shown: every column
constexpr uint32_t kHitRows = 256;      // a search's hits shown: every column
constexpr uint32_t kCursorRows = 8192;  // a view's or query's block, every column
constexpr int kIdRows = 65536;          // ctids fetched at a time at opening
// Seconds: the server's statement_timeout takes milliseconds as a 32-bit number.
constexpr long kMaxStatementSeconds = 2147483;
constexpr long kMaxConnectSeconds = 3600;

// Values of a block: value i is bytes[at[i], at[i + 1]); `present` false for a row gone since
// the opening (deleted, or moved by an update).
struct Block {
    uint32_t first = 0, rows = 0, width = 0;
    bool held = false;
    std::string bytes;
    std::vector<uint32_t> at;
    std::vector<bool> present;
    // A block of a search's hits: their records, in order; empty: the rows from `first` on.
    std::vector<uint32_t> records;
    bool Has(uint32_t index) const {
        return held &&
               (records.empty() ? index >= first && index - first < rows
                                : std::binary_search(records.begin(), records.end(), index));
    }
    uint32_t Row(uint32_t index) const {
        return records.empty()
                   ? index - first
                   : (uint32_t)(std::lower_bound(records.begin(), records.end(), index) -
                                records.begin());
    }
};

struct Server {
    PGconn *conn = nullptr;
    std::vector<std::string> keys, values;   // connection parameters from the description
    std::string table, query;                // the table read (as SQL writes it), the query
    std::string described;                   // the table the description names
    std::string wanted;                      // SVC_OPTION "TABLE=": one of the database's tables
    std::vector<std::string> tables;         // SVC_TABLENAME's list, read at its index 0
    std::string relation;                    // the table as a quoted SQL name; empty: a cursor
    std::string select;                      // the cursor's statement (views and queries)
    std::vector<std::string> names, columns; // field names, and as quoted SQL names
    std::vector<Oid> types;                  // the fields' types, for values put as people type
    bool german = false;                     // SVC_OPTION LANGUAGE: booleans as ja/nein
    // Tables: the records' locators, each its primary key as text (a key of one column) or
    // its ctid in binary (no key), per block of kColumnRows records, learned when the block is
    // first read.
    std::string key; // the key column as a quoted SQL name; empty: ctids
    std::vector<Block> ids;
    uint32_t count = 0;
    uint16_t fields = 0;           // names.size(), as the module table reads it
    std::vector<Block> byColumn;   // tables: per field, the last block of that column
    std::vector<int64_t> lastRead; // per field: the record read last, to tell a pass
    Block rows;                    // every column of a few records (tables), or a cursor block
    Block hits;                    // every column of a search's hits (tables)
    bool cursor = false;           // the WITH HOLD cursor exists on this connection
    long long cursorAt = -1;       // rows the cursor has passed
    std::string version;           // the cluster's write mark at opening (txid snapshot xmax)
    int waitMs = -1;               // bound of one statement's wait; -1 none
    std::string error;             // why the last opening failed
    std::string failed;            // why reads fail until the next refresh; empty: they work
    int64_t pendingBlock = -1;     // the block of locators sent for ahead of a pass; -1 none
    int pendingField = -1;         // and the column asked with it
    PGresult *ahead = nullptr;     // its result, when received before it was asked for
    std::string readError;         // why the last read answered 0
    // A search's candidates (SVC_SCANRANGE): the records whose searched value holds one of the
    // needles, found by the server, with their values; `needles` tells one search from another.
    struct Candidates {
        bool made = false, served = false;
        uint16_t field = 0;
        std::string needles;
        std::vector<uint32_t> records, at; // value i is bytes[at[i], at[i + 1])
        std::string bytes;
    } found;
    // The candidates' locators, kept until the data is read afresh: a hit is shown by its own,
    // and a block near it is found from there.
    std::map<uint32_t, std::string> locators;
    std::mutex lock; // the host's search thread and its reader of records shown
} S;

void Disconnect() {
    if (S.conn)
        PQfinish(S.conn);
    S.conn = nullptr;
    S.pendingBlock = -1;
    PQclear(S.ahead);
    S.ahead = nullptr;
    S.cursor = false;
    S.cursorAt = -1;
}

void DropAhead();

void DropData() {
    DropAhead();
    S.byColumn.clear();
    S.lastRead.clear();
    S.rows = Block();
    S.hits = Block();
    S.ids.clear();
    S.names.clear();
    S.columns.clear();
    S.types.clear();
    S.count = 0;
    S.fields = 0;
    S.found = Server::Candidates();
    S.locators.clear();
}

void CloseServer() {
    Disconnect();
    DropData();
    S.keys.clear();
    S.values.clear();
    S.relation.clear();
    S.select.clear();
    S.failed.clear();
}

std::string Trimmed(std::string s) {
    while (!s.empty() && isspace((unsigned char)s.back()))
        s.pop_back();
    size_t a = 0;
    while (a < s.size() && isspace((unsigned char)s[a]))
        a++;
    return s.substr(a);
}

// The connection's own reason, on one line.
std::string ServerReason() {
    return S.conn ? Trimmed(PQerrorMessage(S.conn)) : std::string();
}

std::string WithReason(const std::string &what, const std::string &why) {
    return why.empty() ? what : what + ": " + why;
}

// ~/.pgpass (or PGPASSFILE) that libpq skips because others may read it: libpq says only that
// no password was supplied.
std::string IgnoredPassFile() {
    std::string path;
    if (const char *f = getenv("PGPASSFILE"))
        path = f;
    else if (const char *home = getenv("HOME"))
        path = std::string(home) + "/.pgpass";
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & (S_IRWXG | S_IRWXO)))
        return std::string();
    return "the password file " + path + " is ignored because others may read it (chmod 0600 it)";
}

bool Fail(const std::string &what) {
    S.error = WithReason(what, ServerReason());
    if (S.error.find("no password supplied") != std::string::npos) {
        std::string pass = IgnoredPassFile();
        if (!pass.empty())
            S.error += "; " + pass;
    }
    CloseServer();
    return false;
}

const char *LastError() {
    return S.error.c_str();
}

const char *ReadError() {
    return S.readError.c_str();
}

// Seconds from 0 to max, written as digits; false otherwise.
bool Seconds(const std::string &text, long max, long &out) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out <= max;
}

// The user's time zone by name (TZ, else the system's /etc/timezone or /etc/localtime link),
// empty when none is found or the name is not a plain zone name.
std::string LocalZone() {
    std::string zone;
    if (const char *tz = getenv("TZ"))
        zone = tz[0] == ':' ? tz + 1 : tz;
    if (zone.empty()) {
        char link[256];
        ssize_t n = readlink("/etc/localtime", link, sizeof link - 1);
        std::string target = n > 0 ? std::string(link, (size_t)n) : "";
        size_t at = target.find("zoneinfo/");
        if (at != std::string::npos)
            zone = target.substr(at + 9);
    }
    if (zone.empty()) {
        int fd = DrvOpenRead("/etc/timezone");
        char text[128] = "";
        long n = fd >= 0 ? DrvReadAt(fd, text, sizeof text - 1, 0) : 0;
        if (fd >= 0)
            DrvClose(fd);
        zone = Trimmed(std::string(text, n > 0 ? (size_t)n : 0));
    }
    if (zone.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") !=
        std::string::npos)
        return std::string();
    return zone;
}

const char *const kKeys[] = {"service",
                             "host",
                             "hostaddr",
                             "port",
                             "dbname",
                             "user",
                             "sslmode",
                             "application_name",
                             "table",
                             "query",
                             "statement_timeout",
                             "connect_timeout",
                             "password",
                             "passfile",
                             nullptr};

// Reads the description; false with S.error set when it cannot be used.
bool ReadDescription(const char *path) {
    DrvDescription d;
    bool read = DrvReadDescription(path, kKeys, &d);
    if (!read)
        S.error = d.Error;
    long statementSeconds = 30, connectSeconds = 10;
    for (size_t i = 0; read && i < d.Count; i++) {
        std::string key = d.Keys[i], value = d.Values[i];
        if (key == "password" || key == "passfile") {
            S.error = "the description must not hold a password: put it in ~/.pgpass";
            read = false;
        } else if (key == "table" || key == "query") {
            while (!value.empty() && (value.back() == ';' || isspace((unsigned char)value.back())))
                value.pop_back(); // the statement's end, as people write it
            (key == "table" ? S.table : S.query) = value;
        } else if (key == "statement_timeout" &&
                   !Seconds(value, kMaxStatementSeconds, statementSeconds)) {
            S.error = "statement_timeout must be a number of seconds from 0 to " +
                      std::to_string(kMaxStatementSeconds);
            read = false;
        } else if (key == "connect_timeout" &&
                   !Seconds(value, kMaxConnectSeconds, connectSeconds)) {
            S.error = "connect_timeout must be a number of seconds from 0 to " +
                      std::to_string(kMaxConnectSeconds);
            read = false;
        } else if (key != "statement_timeout" && key != "connect_timeout") {
            S.keys.push_back(key);
            S.values.push_back(value);
        }
    }
    DrvFreeDescription(&d);
    if (!read)
        return false;
    if (!S.table.empty() && !S.query.empty()) {
        S.error = "the description needs either table= or query=, not both";
        return false;
    }
    // libpq takes at least 2 seconds; 0 waits as long as the system lets it.
    S.keys.push_back("connect_timeout");
    S.values.push_back(std::to_string(connectSeconds));
    // Values in the forms the driver puts as people type them, time stamps in the user's zone.
    std::string options = "-c default_transaction_read_only=on -c synchronize_seqscans=off"
                          " -c idle_in_transaction_session_timeout=60000 -c DateStyle=ISO"
                          " -c IntervalStyle=postgres";
    std::string zone = LocalZone();
    if (!zone.empty())
        options += " -c TimeZone=" + zone;
    if (statementSeconds > 0)
        options += " -c statement_timeout=" + std::to_string(statementSeconds * 1000);
    S.keys.push_back("options");
    S.values.push_back(options);
    // A server silent past its own timeout is given up on after the time to connect again.
    S.waitMs =
        statementSeconds > 0 ? (int)((statementSeconds + std::max(connectSeconds, 2L)) * 1000) : -1;
    return true;
}

long long NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits for conn's socket until the deadline (-1: none); false when it passed or the wait failed.
bool WaitSocket(PGconn *conn, bool writing, long long deadline) {
    struct pollfd p = {PQsocket(conn), (short)(POLLIN | (writing ? POLLOUT : 0)), 0};
    for (;;) {
        int ms = deadline < 0 ? -1 : (int)std::max(0LL, deadline - NowMs());
        int n = poll(&p, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Sends one statement over conn (the extended protocol: never several) without waiting for its
// result; false with the reason in *why, and *silent when the server stayed silent past the
// bound.
bool SendOn(PGconn *conn, const std::string &sql, const std::vector<std::string> &params,
            int binary, std::string *why, bool *silent) {
    std::vector<const char *> values;
    for (const std::string &p : params)
        values.push_back(p.c_str());
    long long deadline = S.waitMs < 0 ? -1 : NowMs() + S.waitMs;
    if (PQsendQueryParams(conn, sql.c_str(), (int)params.size(), nullptr, values.data(), nullptr,
                          nullptr, binary) != 1) {
        *why = Trimmed(PQerrorMessage(conn));
        return false;
    }
    for (int flushing = PQflush(conn); flushing == 1; flushing = PQflush(conn)) {
        if (!WaitSocket(conn, true, deadline)) {
            *why = "the server did not answer in time";
            *silent = true;
            return false;
        }
        if (!PQconsumeInput(conn)) {
            *why = Trimmed(PQerrorMessage(conn));
            return false;
        }
    }
    return true;
}

// The result of the statement sent last over conn when its status is `want`, else null with
// the reason in *why (and *silent as SendOn's).
PGresult *ReceiveOn(PGconn *conn, ExecStatusType want, std::string *why, bool *silent) {
    long long deadline = S.waitMs < 0 ? -1 : NowMs() + S.waitMs;
    PGresult *result = nullptr;
    std::string error;
    bool reading = true;
    while (reading) {
        while (PQisBusy(conn)) {
            if (!WaitSocket(conn, false, deadline)) {
                *why = "the server did not answer in time";
                *silent = true;
                PQclear(result);
                return nullptr;
            }
            if (!PQconsumeInput(conn)) {
                reading = false;
                break;
            }
        }
        PGresult *r = reading ? PQgetResult(conn) : nullptr;
        if (!r)
            break;
        if (!result && PQresultStatus(r) == want) {
            result = r;
        } else {
            if (error.empty() && PQresultStatus(r) != want)
                error = Trimmed(PQresultErrorMessage(r));
            PQclear(r);
        }
    }
    if (result && error.empty() && reading)
        return result;
    PQclear(result);
    *why = !error.empty() ? error : Trimmed(PQerrorMessage(conn));
    if (why->empty())
        *why = "the server cannot be read";
    return nullptr;
}

// SendOn and ReceiveOn over the driver's connection, which is dropped when the server stays
// silent past the bound.
bool Send(const std::string &sql, const std::vector<std::string> &params, int binary,
          std::string *why) {
    if (!S.conn) {
        *why = "not connected";
        return false;
    }
    bool silent = false;
    bool sent = SendOn(S.conn, sql, params, binary, why, &silent);
    if (silent)
        Disconnect();
    return sent;
}

PGresult *Receive(ExecStatusType want, std::string *why) {
    if (!S.conn) {
        *why = "the server cannot be read";
        return nullptr;
    }
    bool silent = false;
    PGresult *r = ReceiveOn(S.conn, want, why, &silent);
    if (silent)
        Disconnect();
    return r;
}

// Another statement goes first: the block sent ahead is received now and kept until asked for
// (a dump reads the other columns of a block in between).
void DropPending() {
    if (S.pendingBlock < 0 || S.ahead)
        return;
    std::string ignored;
    S.ahead = Receive(PGRES_TUPLES_OK, &ignored);
    if (!S.ahead)
        S.pendingBlock = -1;
}

// The block sent ahead is not wanted: received (the connection is free again) and dropped.
void DropAhead() {
    DropPending();
    PQclear(S.ahead);
    S.ahead = nullptr;
    S.pendingBlock = -1;
}

// Runs one statement and answers its result when its status is `want`, else null with the
// reason in *why.
PGresult *Run(const std::string &sql, ExecStatusType want, std::string *why,
              const std::vector<std::string> &params = {}, int binary = 0) {
    DropPending();
    return Send(sql, params, binary, why) ? Receive(want, why) : nullptr;
}

bool Command(const std::string &sql, std::string *why,
             const std::vector<std::string> &params = {}) {
    PGresult *r = Run(sql, PGRES_COMMAND_OK, why, params);
    PQclear(r);
    return r != nullptr;
}

// A new session with the description's parameters; null only where connecting is left out.
// It may have failed: Ready tells, and PQerrorMessage why.
PGconn *NewSession() {
#ifdef PGDRV_NO_CONNECT
    return nullptr;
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
    return PQconnectdbParams(k.data(), v.data(), 0);
}

// Connected, and non-blocking, so that a server that stops reading cannot hold a send either.
bool Ready(PGconn *conn) {
    return conn && PQstatus(conn) == CONNECTION_OK && PQsetnonblocking(conn, 1) == 0;
}

bool Connect() {
    Disconnect();
    S.conn = NewSession();
    return Ready(S.conn);
}

// The cluster's mark of committed writes: it moves whenever any transaction that wrote ends.
bool WriteMark(std::string &mark, std::string *why) {
    PGresult *r =
        Run("SELECT txid_snapshot_xmax(txid_current_snapshot())::text", PGRES_TUPLES_OK, why);
    if (!r)
        return false;
    mark = PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return true;
}

// The table's SQL name, kind and key, by SQL's rules for the name written in the description.
bool FindTable(std::string *why, std::string &key, char &kind) {
    PGresult *r = Run("SELECT c.oid::regclass::text, c.relkind, (SELECT string_agg("
                      "quote_ident(a.attname), ',' ORDER BY array_position(i.indkey, a.attnum))"
                      " FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND"
                      " a.attnum = ANY(i.indkey) WHERE i.indrelid = c.oid AND i.indisprimary)"
                      " FROM pg_class c WHERE c.oid = to_regclass($1)",
                      PGRES_TUPLES_OK, why, {S.table});
    if (!r)
        return false;
    bool found = PQntuples(r) == 1;
    if (found) {
        S.relation = PQgetvalue(r, 0, 0);
        kind = PQgetvalue(r, 0, 1)[0];
        key = PQgetisnull(r, 0, 2) ? "" : PQgetvalue(r, 0, 2);
    } else {
        *why = "";
    }
    PQclear(r);
    return found;
}

// The fields of a statement, from its description: no row is read.
bool Describe(const std::string &sql, std::string *why) {
    PGresult *r = Run("SELECT * FROM (" + sql + ") AS datapop_q LIMIT 0", PGRES_TUPLES_OK, why);
    if (!r)
        return false;
    for (int c = 0; c < PQnfields(r) && c < 0x7FFF; c++) {
        S.names.emplace_back(PQfname(r, c));
        char *q = PQescapeIdentifier(S.conn, PQfname(r, c), strlen(PQfname(r, c)));
        S.columns.emplace_back(q ? q : "");
        PQfreemem(q);
        S.types.push_back(PQftype(r, c));
    }
    PQclear(r);
    S.fields = (uint16_t)S.names.size();
    S.byColumn.assign(S.fields, Block());
    S.lastRead.assign(S.fields, -2);
    return true;
}

// A ctid as text from its binary form: a 4-byte block and a 2-byte item, big-endian.
std::string TidText(const unsigned char *b) {
    uint32_t block = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return "(" + std::to_string(block) + "," + std::to_string(b[4] << 8 | b[5]) + ")";
}

// Record r's locator; its block is known.
std::string_view Locator(uint32_t record) {
    const Block &b = S.ids[record / kColumnRows];
    uint32_t i = record - b.first;
    return std::string_view(b.bytes).substr(b.at[i], b.at[i + 1] - b.at[i]);
}

void AddId(Block &b, const char *value, size_t n) {
    b.bytes.append(value, n);
    b.at.push_back((uint32_t)b.bytes.size());
    b.rows++;
}

// The table's count, and room for its blocks of locators.
bool CountRows(std::string *why) {
    // The server's workers for a large table as the scans use sessions: four instead of the
    // default two counted 10,000,000 rows in 85 ms instead of 120-160.
    std::string ignored;
    if (!Command("BEGIN READ ONLY", why))
        return false;
    PGresult *r = Command("SET LOCAL max_parallel_workers_per_gather = 4", why)
                      ? Run("SELECT count(*) FROM " + S.relation, PGRES_TUPLES_OK, why)
                      : nullptr;
    Command(r ? "COMMIT" : "ROLLBACK", &ignored);
    if (!r)
        return false;
    long long n = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    S.count = (uint32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    S.ids.assign(S.count / kColumnRows + 1, Block());
    for (size_t k = 0; k < S.ids.size(); k++) {
        S.ids[k].first = (uint32_t)(k * kColumnRows);
        S.ids[k].width = 1;
        S.ids[k].at.assign(1, 0);
    }
    return true;
}

// A server before 14 reads no ranges of ctids: every ctid at opening, in one short read-only
// transaction, in binary (six bytes a row instead of a text to parse).
bool ReadAllIds(std::string *why) {
    if (!Command("BEGIN READ ONLY", why))
        return false;
    bool ok =
        Command("DECLARE datapop_ids NO SCROLL CURSOR FOR SELECT ctid FROM " + S.relation, why);
    uint32_t record = 0;
    for (int n = kIdRows; ok && n == kIdRows;) {
        PGresult *r = Run("FETCH FORWARD " + std::to_string(kIdRows) + " FROM datapop_ids",
                          PGRES_TUPLES_OK, why, {}, 1);
        if (!r) {
            ok = false;
            break;
        }
        n = PQntuples(r);
        for (int i = 0; i < n && record < S.count; i++, record++)
            AddId(S.ids[record / kColumnRows], PQgetvalue(r, i, 0), (size_t)PQgetlength(r, i, 0));
        PQclear(r);
    }
    std::string ignored;
    if (!Command(ok ? "COMMIT" : "ROLLBACK", ok ? why : &ignored))
        ok = false;
    for (Block &b : S.ids)
        b.held = ok;
    return ok;
}

// A view's or query's rows in a cursor that outlives its transaction; the count from moving
// through it once.
bool DeclareCursor(std::string *why) {
    if (S.cursor && !Command("CLOSE datapop_rows", why))
        return false;
    S.cursor = false;
    if (!Command("BEGIN READ ONLY", why))
        return false;
    if (!Command("DECLARE datapop_rows SCROLL CURSOR WITH HOLD FOR " + S.select, why)) {
        std::string ignored;
        Command("ROLLBACK", &ignored);
        return false;
    }
    if (!Command("COMMIT", why))
        return false;
    S.cursor = true;
    PGresult *r = Run("MOVE FORWARD ALL IN datapop_rows", PGRES_COMMAND_OK, why);
    if (!r)
        return false;
    long long n = std::strtoll(PQcmdTuples(r), nullptr, 10);
    PQclear(r);
    S.count = (uint32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    S.cursorAt = -1; // past the last row: the next read moves first
    return true;
}

// Reads names, ids or cursor, and the write mark, over the connection there is.
bool Load(std::string *why) {
    DropData();
    if (!WriteMark(S.version, why))
        return false;
    std::string key;
    char kind = 0;
    S.relation.clear();
    S.key.clear();
    if (!S.query.empty()) {
        S.select = S.query;
    } else if (!FindTable(why, key, kind)) {
        return false; // *why empty: there is none of that name
    } else if ((kind == 'r' || kind == 'm') && key.find(',') == std::string::npos) {
        S.select = "SELECT * FROM " + S.relation;
        S.key = key;
    } else {
        // Views, tables keyed by several columns, and tables whose ctids are no locators
        // (partitioned, foreign): by a cursor, in key order where there is a key.
        S.select = "SELECT * FROM " + S.relation + (key.empty() ? "" : " ORDER BY " + key);
        S.relation.clear();
    }
    if (!Describe(S.select, why))
        return false;
    if (S.relation.empty())
        return DeclareCursor(why);
    return CountRows(why) &&
           (!S.key.empty() || PQserverVersion(S.conn) >= 140000 || ReadAllIds(why));
}

// The tables and views the user may read, outside the server's own schemas and without the
// partitions of a partitioned table; each as SQL names it here (schema-qualified where its
// schema is not on the search path, quoted where needed), so that it is a valid "table =".
// Visible names before qualified ones, tables before views, by schema and name in byte order
// (stable whatever the server's collation); the first is the one opened by default.
bool ReadTableList(std::vector<std::string> &out, std::string *why) {
    PGresult *r = Run("SELECT c.oid::regclass::text FROM pg_class c"
                      " JOIN pg_namespace n ON n.oid = c.relnamespace"
                      " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition"
                      " AND n.nspname <> 'information_schema' AND n.nspname !~ '^pg_'"
                      " AND has_schema_privilege(n.oid, 'USAGE')"
                      " AND has_table_privilege(c.oid, 'SELECT')"
                      " ORDER BY NOT pg_table_is_visible(c.oid), c.relkind IN ('v', 'm'),"
                      " n.nspname COLLATE \"C\", c.relname COLLATE \"C\"",
                      PGRES_TUPLES_OK, why);
    if (!r)
        return false;
    out.clear();
    for (int i = 0; i < PQntuples(r); i++)
        out.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    return true;
}

int Open(const char *path) {
    CloseServer();
    S.error.clear();
    S.table.clear();
    S.query.clear();
    S.tables.clear();
    if (!path || !ReadDescription(path)) {
        CloseServer();
        return false;
    }
    // A description that names its table or query keeps to it whatever TABLE= says (a
    // setting made for every file, or for an SQLite file, must not change it).
    S.described = S.table;
    if (S.query.empty() && S.described.empty())
        S.table = S.wanted;
    if (!Connect())
        return Fail("cannot connect to the server");
    std::string why;
    if (S.query.empty() && S.table.empty()) {
        std::vector<std::string> list;
        if (!ReadTableList(list, &why) || list.empty()) {
            S.error = WithReason("the database holds no table or view to read", why);
            CloseServer();
            return false;
        }
        S.table = list.front();
    }
    if (!Load(&why)) {
        S.error = !S.query.empty() ? WithReason("cannot run the query", why)
                  : why.empty()    ? "cannot find the table " + S.table
                                   : WithReason("cannot read the table " + S.table, why);
        CloseServer();
        return false;
    }
    return true;
}

// A ctid as the server writes it, "(block,item)", in the six bytes of its binary form; false
// when it is not one.
bool TidBinary(const char *text, unsigned char out[6]) {
    uint64_t part[2] = {0, 0};
    const char *p = text;
    if (*p++ != '(')
        return false;
    for (int k = 0; k < 2; k++) {
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9')
            part[k] = part[k] * 10 + uint64_t(*p++ - '0');
        if (*p++ != (k ? ')' : ','))
            return false;
    }
    for (int k = 0; k < 4; k++)
        out[k] = (unsigned char)(part[0] >> (24 - 8 * k));
    out[4] = (unsigned char)(part[1] >> 8);
    out[5] = (unsigned char)part[1];
    return true;
}

// Type numbers of the server's catalog (pg_type) whose text a person would not type so.
constexpr Oid kBoolOid = 16, kTimestampTzOid = 1184, kIntervalOid = 1186;

// "3 mons 4 days 05:06:07.5" in words, as a person writes an interval: "3 months 4 days
// 05:06:07" (Monate, Tage, ...). Texts of another form stay as they are.
void AppendInterval(std::string &out, const char *v) {
    static const struct {
        const char *unit, *one, *many, *eins, *viele;
    } kUnits[] = {{"year", "year", "years", "Jahr", "Jahre"},
                  {"years", "year", "years", "Jahr", "Jahre"},
                  {"mon", "month", "months", "Monat", "Monate"},
                  {"mons", "month", "months", "Monat", "Monate"},
                  {"day", "day", "days", "Tag", "Tage"},
                  {"days", "day", "days", "Tag", "Tage"}};
    std::string words;
    const char *p = v;
    while (*p) {
        const char *number = p;
        if (*p == '-')
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (p == number || (*p != ' ' && *p != ':' && *p)) {
            out += v; // not the server's usual style
            return;
        }
        if (*p == ':' || !*p) { // the time: without its fraction
            const char *end = std::strchr(number, '.');
            words.append(number, end ? (size_t)(end - number) : std::strlen(number));
            break;
        }
        const char *unit = ++p;
        while (*p && *p != ' ')
            p++;
        std::string u(unit, (size_t)(p - unit));
        if (*p)
            p++;
        bool found = false;
        for (const auto &k : kUnits)
            if (u == k.unit) {
                bool one =
                    std::strcmp(std::string(number, (size_t)(unit - 1 - number)).c_str(), "1") == 0;
                words += std::string(number, (size_t)(unit - 1 - number)) + " " +
                         (S.german ? (one ? k.eins : k.viele) : (one ? k.one : k.many)) + " ";
                found = true;
            }
        if (!found) {
            out += v;
            return;
        }
    }
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    out += words;
}

// A value as a person would type it into a letter: a boolean as a word of the user's
// language, a time stamp with time zone in the session's zone (the user's) without fractions
// and offset, an interval in words; every other type as the server writes it.
void AppendValue(std::string &out, PGresult *r, int row, int column, uint16_t field) {
    const char *v = PQgetvalue(r, row, column);
    size_t n = (size_t)PQgetlength(r, row, column);
    Oid type = field < S.types.size() && !PQgetisnull(r, row, column) ? S.types[field] : 0;
    if (type == kBoolOid && n == 1)
        out += *v == 't' ? (S.german ? "ja" : "yes") : (S.german ? "nein" : "no");
    else if (type == kTimestampTzOid && n >= 19 && v[10] == ' ' && v[13] == ':')
        out.append(v, 19); // "2024-07-01 14:34:56" of "2024-07-01 14:34:56.789+02"
    else if (type == kIntervalOid)
        AppendInterval(out, v);
    else
        out.append(v, n);
}

// Stores the rows of a result whose column 0 is the locator into b by the locators of its
// records. The rows mostly come in the records' order and are matched one after the other;
// a row out of that order (rows added or gone since the opening) is looked up.
void FillByIds(Block &b, PGresult *r, int field) {
    std::vector<int> rowOf(b.rows, -1);
    std::unordered_map<std::string_view, uint32_t> place;
    uint32_t next = 0;
    unsigned char tid[6];
    for (int row = 0; row < PQntuples(r); row++) {
        std::string_view id(PQgetvalue(r, row, 0), (size_t)PQgetlength(r, row, 0));
        if (S.key.empty()) {
            if (!TidBinary(id.data(), tid))
                continue;
            id = std::string_view(reinterpret_cast<const char *>(tid), sizeof tid);
        }
        if (next < b.rows && Locator(b.first + next) == id) {
            rowOf[next++] = row;
            continue;
        }
        if (place.empty())
            for (uint32_t i = 0; i < b.rows; i++)
                place.emplace(Locator(b.first + i), i);
        auto it = place.find(id);
        if (it != place.end()) {
            rowOf[it->second] = row;
            next = it->second + 1;
        }
    }
    b.bytes.clear();
    b.at.assign(1, 0);
    b.present.assign(b.rows, false);
    for (uint32_t i = 0; i < b.rows; i++) {
        for (uint32_t c = 0; c < b.width; c++) {
            if (rowOf[i] >= 0)
                AppendValue(b.bytes, r, rowOf[i], (int)c + 1, (uint16_t)(b.width == 1 ? field : c));
            b.at.push_back((uint32_t)b.bytes.size());
        }
        b.present[i] = rowOf[i] >= 0;
    }
    b.held = true;
}

// Fetches rows [first, first + rows) of a table, of one column or (field < 0) of every one:
// the range of keys they span, by the key's index; or the range of pages their ctids span,
// which a server from 14 on reads as a range (a TID range scan; before, by the list of ctids).
bool FetchIds(Block &b, uint32_t first, uint32_t rows, int field, std::string *why) {
    b.held = false;
    b.first = first;
    b.rows = rows;
    b.width = field < 0 ? S.fields : 1;
    std::string list;
    if (field >= 0)
        list = S.columns[(size_t)field];
    else
        for (size_t c = 0; c < S.columns.size(); c++)
            list += (c ? "," : "") + S.columns[c];
    std::string low(Locator(first)), high(Locator(first + rows - 1));
    PGresult *r;
    if (!S.key.empty()) {
        r = Run("SELECT " + S.key + "::text AS datapop_key," + list + " FROM " + S.relation +
                    " WHERE " + S.key + " >= $1 AND " + S.key + " <= $2 ORDER BY " + S.key,
                PGRES_TUPLES_OK, why, {low, high});
    } else if (PQserverVersion(S.conn) >= 140000) {
        r = Run("SELECT ctid," + list + " FROM " + S.relation +
                    " WHERE ctid >= $1::tid AND ctid <= $2::tid",
                PGRES_TUPLES_OK, why,
                {TidText((const unsigned char *)low.data()),
                 TidText((const unsigned char *)high.data())});
    } else {
        std::string array = "{";
        for (uint32_t i = 0; i < rows; i++)
            array += (i ? ",\"" : "\"") +
                     TidText((const unsigned char *)Locator(first + i).data()) + "\"";
        array += "}";
        r = Run("SELECT ctid," + list + " FROM " + S.relation + " WHERE ctid = ANY($1::tid[])",
                PGRES_TUPLES_OK, why, {array});
    }
    if (!r)
        return false;
    FillByIds(b, r, field);
    PQclear(r);
    return true;
}

// The statement that reads block k's locators, where the block before it ends (or, when
// that is not known either, past the nearest block known before it), in key or physical order,
// with field >= 0 that column's values too.
std::string IdBlockQuery(uint32_t k, int field, std::vector<std::string> &params) {
    uint32_t known = k;
    while (known > 0 && !S.ids[known - 1].held)
        known--;
    uint32_t offset = (k - known) * kColumnRows;
    std::string last;
    if (known > 0 && S.ids[known - 1].rows > 0)
        last = Locator(S.ids[known - 1].first + S.ids[known - 1].rows - 1);
    // A search's candidate nearer the block: a hit's neighbours are read without passing over
    // every row before them.
    auto near = S.locators.lower_bound(k * kColumnRows);
    if (near != S.locators.begin() && (--near)->first >= known * kColumnRows) {
        last = near->second;
        offset = k * kColumnRows - near->first - 1;
    }
    std::string where;
    if (!last.empty()) {
        params.push_back(S.key.empty() ? TidText((const unsigned char *)last.data()) : last);
        where = " WHERE " + (S.key.empty() ? std::string("ctid > $1::tid") : S.key + " > $1");
    }
    return "SELECT " + (S.key.empty() ? std::string("ctid") : S.key + "::text AS datapop_key") +
           (field >= 0 ? "," + S.columns[(size_t)field] : "") + " FROM " + S.relation + where +
           (S.key.empty() ? "" : " ORDER BY " + S.key) + " LIMIT " + std::to_string(kColumnRows) +
           (offset ? " OFFSET " + std::to_string(offset) : "");
}

// Reads block k's locators (and with field >= 0 that column's values into *values): the block
// then holds the rows as they are now. In a pass the next block is asked for at once, so that
// the server reads it while the host goes through this one.
bool ReadIdBlock(uint32_t k, int field, Block *values, std::string *why) {
    PGresult *r;
    if (S.pendingBlock == (int64_t)k && S.pendingField == field) {
        S.pendingBlock = -1;
        r = S.ahead ? S.ahead : Receive(PGRES_TUPLES_OK, why);
        S.ahead = nullptr;
    } else {
        DropAhead();
        std::vector<std::string> params;
        std::string sql = IdBlockQuery(k, field, params);
        r = Run(sql, PGRES_TUPLES_OK, why, params);
    }
    if (!r)
        return false;
    Block &ids = S.ids[k];
    ids.bytes.clear();
    ids.at.assign(1, 0);
    ids.rows = 0;
    uint32_t n = std::min<uint32_t>((uint32_t)PQntuples(r), S.count - ids.first);
    unsigned char tid[6];
    for (uint32_t i = 0; i < n; i++) {
        const char *v = PQgetvalue(r, (int)i, 0);
        if (S.key.empty() && TidBinary(v, tid))
            AddId(ids, reinterpret_cast<const char *>(tid), sizeof tid);
        else
            AddId(ids, v, (size_t)PQgetlength(r, (int)i, 0));
    }
    ids.held = true;
    if (field >= 0) {
        Block &b = *values;
        b.first = ids.first;
        b.rows = n;
        b.width = 1;
        b.bytes.clear();
        b.at.assign(1, 0);
        b.present.assign(n, true);
        for (uint32_t i = 0; i < n; i++) {
            AppendValue(b.bytes, r, (int)i, 1, (uint16_t)field);
            b.at.push_back((uint32_t)b.bytes.size());
        }
        b.held = true;
    }
    PQclear(r);
    if (field >= 0 && S.pendingBlock < 0 && ids.rows == kColumnRows && k + 1 < S.ids.size() &&
        !S.ids[k + 1].held) {
        std::vector<std::string> params;
        std::string sql = IdBlockQuery(k + 1, field, params), ignored;
        if (Send(sql, params, 0, &ignored)) {
            S.pendingBlock = k + 1;
            S.pendingField = field;
        }
    }
    return true;
}

// Reads the cursor's block from `first` into S.rows.
bool FetchCursor(uint32_t first, std::string *why) {
    Block &b = S.rows;
    b.held = false;
    if (!S.cursor) {
        if (!DeclareCursor(why)) // a new connection: the rows as they are now
            return false;
    }
    if (S.cursorAt != first) {
        if (!Command("MOVE ABSOLUTE " + std::to_string(first) + " IN datapop_rows", why))
            return false;
        S.cursorAt = first;
    }
    PGresult *r = Run("FETCH FORWARD " + std::to_string(kCursorRows) + " FROM datapop_rows",
                      PGRES_TUPLES_OK, why);
    if (!r)
        return false;
    b.first = first;
    b.rows = (uint32_t)PQntuples(r);
    b.width = S.fields;
    b.bytes.clear();
    b.at.assign(1, 0);
    b.present.assign(b.rows, true);
    for (uint32_t i = 0; i < b.rows; i++)
        for (uint32_t c = 0; c < b.width; c++) {
            AppendValue(b.bytes, r, (int)i, (int)c, (uint16_t)c);
            b.at.push_back((uint32_t)b.bytes.size());
        }
    PQclear(r);
    S.cursorAt = first + b.rows;
    b.held = true;
    return true;
}

// A list of values as an array's text for a parameter: each quoted, its quotes and
// backslashes escaped.
std::string ArrayText(const std::vector<std::string> &values) {
    std::string a = "{";
    for (const std::string &v : values) {
        a += a.size() > 1 ? ",\"" : "\"";
        for (char c : v) {
            if (c == '"' || c == '\\')
                a += '\\';
            a += c;
        }
        a += '"';
    }
    return a + "}";
}

// Every column of a search's hits from record `index` on, by their locators alone, into
// S.hits: the hits shown or printed, a few hundred a statement rather than one each.
bool FetchHits(uint32_t index, std::string *why) {
    Block &b = S.hits;
    b = Block();
    std::vector<std::string> list;
    std::unordered_map<std::string, uint32_t> slot;
    for (auto it = S.locators.lower_bound(index);
         it != S.locators.end() && b.records.size() < kHitRows; ++it) {
        slot.emplace(it->second, (uint32_t)b.records.size());
        b.records.push_back(it->first);
        list.push_back(S.key.empty() ? TidText((const unsigned char *)it->second.data())
                                     : it->second);
    }
    std::string columns;
    for (size_t c = 0; c < S.columns.size(); c++)
        columns += (c ? "," : "") + S.columns[c];
    PGresult *r =
        S.key.empty()
            ? Run("SELECT ctid," + columns + " FROM " + S.relation + " WHERE ctid = ANY($1::tid[])",
                  PGRES_TUPLES_OK, why, {ArrayText(list)})
            : Run("SELECT " + S.key + "::text," + columns + " FROM " + S.relation + " WHERE " +
                      S.key + " = ANY($1)",
                  PGRES_TUPLES_OK, why, {ArrayText(list)});
    if (!r)
        return false;
    std::vector<int> rowOf(b.records.size(), -1);
    unsigned char tid[6];
    for (int row = 0; row < PQntuples(r); row++) {
        std::string id = PQgetvalue(r, row, 0);
        if (S.key.empty() && TidBinary(id.c_str(), tid))
            id.assign(reinterpret_cast<const char *>(tid), sizeof tid);
        auto at = slot.find(id);
        if (at != slot.end())
            rowOf[at->second] = row;
    }
    b.rows = (uint32_t)b.records.size();
    b.width = S.fields;
    b.at.assign(1, 0);
    b.present.assign(b.rows, false);
    for (uint32_t i = 0; i < b.rows; i++) {
        b.present[i] = rowOf[i] >= 0; // gone (or moved by an update) since the search
        for (uint32_t c = 0; c < b.width; c++) {
            if (b.present[i])
                AppendValue(b.bytes, r, rowOf[i], (int)c + 1, (uint16_t)c);
            b.at.push_back((uint32_t)b.bytes.size());
        }
    }
    PQclear(r);
    b.held = true;
    return true;
}

// The block that holds field `field` of record `index`, read when none does: a block of the
// column when the reads go through the records one after the other (a search), else every
// column of the few records around it (a record shown).
const Block *Fetch(uint16_t field, uint32_t index, std::string *why) {
    bool pass = S.lastRead[field] + 1 == (int64_t)index;
    S.lastRead[field] = index;
    if (S.relation.empty()) {
        if (S.rows.Has(index))
            return &S.rows;
        return FetchCursor(index, why) && S.rows.Has(index) ? &S.rows : nullptr;
    }
    if (S.byColumn[field].Has(index))
        return &S.byColumn[field];
    if (S.rows.Has(index))
        return &S.rows;
    if (S.hits.Has(index))
        return &S.hits;
    const Block &ids = S.ids[index / kColumnRows];
    if (!ids.held && S.locators.count(index))
        return S.hits.Has(index) || FetchHits(index, why) ? &S.hits : nullptr;
    if (!ids.held) {
        // A block first read in a pass brings the searched column along.
        if (!ReadIdBlock(index / kColumnRows, pass ? field : -1, &S.byColumn[field], why))
            return nullptr;
        if (pass)
            return &S.byColumn[field];
    }
    uint32_t end = ids.first + ids.rows; // fewer rows than counted: some were deleted since
    if (index >= end)
        return &S.byColumn[field]; // no such row now: the caller finds no value
    if (pass)
        return FetchIds(S.byColumn[field], index, end - index, field, why) ? &S.byColumn[field]
                                                                           : nullptr;
    uint32_t first = index - index % kRowRows;
    return FetchIds(S.rows, first, std::min(kRowRows, end - first), -1, why) ? &S.rows : nullptr;
}

// A search's candidates are found by the server itself: of 1,000,000 rows it sends the 16,000
// that hold a needle instead of every value (2.2-2.5 times psql's time before). A table is
// scanned in parts side by side, each over a session of its own in one snapshot: a part of
// pages (physical order) or of keys (key order) numbers its rows as the driver does and counts
// them, so that a candidate's record number is the counts of the parts before it and its
// place in its own.
constexpr uint32_t kPartRows = 65536; // rows a part takes at least
constexpr uint32_t kMaxParts = 4;     // sessions of one scan: the server's processes
// A part brings at most a sixteenth of its rows (and 4,096 at least): a text most rows hold
// ("e") is then read block by block as before, instead of every value at once into memory and
// every candidate's locator kept.
constexpr uint32_t kCandidateShare = 16, kMinCandidates = 4096;

// A part: its bounds (locators as text, the low one in it, the high one past it; empty: open)
// and what it found.
struct Part {
    std::string low, high;
    PGresult *result = nullptr;
    std::string why;
};

// The statement of one part: its candidates' places (from 1), locators and values, then a
// row of its count with no locator.
std::string PartQuery(uint16_t field, const Part &part, const SVCSCAN *scan, uint32_t most,
                      std::vector<std::string> &params) {
    bool tid = S.key.empty();
    std::string loc = tid ? "ctid" : S.key, where;
    for (const std::string *bound : {&part.low, &part.high}) {
        if (bound->empty())
            continue;
        params.push_back(*bound);
        where += std::string(where.empty() ? " WHERE " : " AND ") + loc +
                 (bound == &part.low ? " >= $" : " < $") + std::to_string(params.size()) +
                 (tid ? "::tid" : "");
    }
    // The value's text as the driver sends it (text and varchar are it; other types by their
    // output function, as the server sends them), its ASCII letters in lower case once (the C
    // collation's lower() folds those only, as the needles do, whatever the database's
    // locale). ILIKE folded the pattern again for every row (a third as long again). The
    // match is computed beside the scan, so that the numbering keeps no value it tests.
    Oid type = S.types[field];
    std::string text =
        (type == 25 || type == 1043 ? S.columns[field] : "format('%s', " + S.columns[field] + ")") +
        " COLLATE \"C\"";
    std::string match;
    for (uint32_t k = 0; k < scan->NeedleCount; k++) {
        const SVCNEEDLE &n = scan->Needles[k];
        std::string pattern(2 * n.Length + 3, '\0');
        pattern.resize(DrvLikePattern(&n, (int)n.Fold, pattern.data()));
        bool upper = std::any_of(pattern.begin(), pattern.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; });
        params.push_back(pattern);
        match += std::string(k ? " OR " : "") + (n.Fold || !upper ? "lower(" + text + ")" : text) +
                 " LIKE $" + std::to_string(params.size());
    }
    return "(SELECT datapop_n, datapop_loc, datapop_v FROM (SELECT row_number() OVER (" +
           (tid ? std::string() : "ORDER BY " + S.key) + ") AS datapop_n, " +
           (tid ? std::string("ctid") : S.key + "::text") + " AS datapop_loc, " + S.columns[field] +
           " AS datapop_v, (" + match + ") AS datapop_h FROM " + S.relation + where +
           ") AS datapop_s WHERE datapop_h LIMIT " + std::to_string(most + 1) +
           ") UNION ALL SELECT count(*), NULL, NULL FROM " + S.relation + where;
}

// The parts' bounds: pages of the table in equal shares, or keys at the shares of the
// planner's histogram of the key; one part for a small table or one without statistics.
bool MakeParts(std::vector<Part> &parts, std::string *why) {
    parts.assign(1, Part());
    uint32_t n = std::min(kMaxParts, std::max(1u, S.count / kPartRows));
    if (n == 1)
        return true;
    if (S.key.empty()) {
        PGresult *r =
            Run("SELECT pg_relation_size($1::regclass) / current_setting('block_size')::int",
                PGRES_TUPLES_OK, why, {S.relation});
        if (!r)
            return false;
        long long pages = PQntuples(r) == 1 ? std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10) : 0;
        PQclear(r);
        if (pages < n)
            return true;
        parts.assign(n, Part());
        for (uint32_t j = 1; j < n; j++)
            parts[j - 1].high = parts[j].low = "(" + std::to_string(pages * j / n) + ",0)";
        return true;
    }
    // The view pg_stats named by its three names: joined to the catalogs instead, it took
    // 300 ms.
    PGresult *r = Run("SELECT u.b FROM pg_stats s, unnest(s.histogram_bounds::text::text[])"
                      " WITH ORDINALITY AS u(b, i) WHERE (s.schemaname, s.tablename, s.attname) ="
                      " (SELECT n.nspname, c.relname, a.attname FROM pg_class c"
                      " JOIN pg_namespace n ON n.oid = c.relnamespace"
                      " JOIN pg_attribute a ON a.attrelid = c.oid"
                      " WHERE c.oid = $1::regclass AND quote_ident(a.attname) = $2) ORDER BY u.i",
                      PGRES_TUPLES_OK, why, {S.relation, S.key});
    if (!r)
        return false;
    int bounds = PQntuples(r);
    if (bounds > (int)n) {
        parts.assign(n, Part());
        for (uint32_t j = 1; j < n; j++)
            parts[j - 1].high = parts[j].low = PQgetvalue(r, (int)((bounds - 1) * j / n), 0);
    }
    PQclear(r);
    return true;
}

// Runs a part other than the first over a session of its own in the first one's snapshot.
void RunPart(Part &part, const std::string &snapshot, const std::string &sql,
             const std::vector<std::string> &params) {
    PGconn *conn = NewSession();
    bool silent = false;
    auto run = [&](const std::string &q, const std::vector<std::string> &p, ExecStatusType want) {
        return SendOn(conn, q, p, 0, &part.why, &silent) ? ReceiveOn(conn, want, &part.why, &silent)
                                                         : nullptr;
    };
    if (Ready(conn)) {
        bool ready = true;
        for (const std::string &q : {std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"),
                                     "SET TRANSACTION SNAPSHOT '" + snapshot + "'",
                                     std::string("SET LOCAL max_parallel_workers_per_gather = 0"),
                                     std::string("SET LOCAL enable_sort = off")}) {
            PGresult *r = ready ? run(q, {}, PGRES_COMMAND_OK) : nullptr;
            ready = r != nullptr;
            PQclear(r);
        }
        if (ready)
            part.result = run(sql, params, PGRES_TUPLES_OK);
    } else {
        part.why = conn ? Trimmed(PQerrorMessage(conn)) : "not connected";
    }
    PQfinish(conn); // its transaction ends with it
}

// Finds the candidates of a search for the needles in field `field`; false where the server
// cannot tell (a view or query, a value the driver writes otherwise than the server, a server
// before 14 for a table without a key, a failure, the table changed since its count).
bool FindCandidates(uint16_t field, const SVCSCAN *scan, Server::Candidates &c) {
    Oid type = S.types[field];
    if (S.relation.empty() || !S.failed.empty() || !S.conn || type == kBoolOid ||
        type == kTimestampTzOid || type == kIntervalOid ||
        (S.key.empty() && PQserverVersion(S.conn) < 140000))
        return false;
    std::string why, ignored;
    // The parts' rows numbered in the order the passes read them: a sequential scan from the
    // first page, the key by its index rather than a sort.
    if (!Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &why))
        return false;
    std::vector<Part> parts;
    std::string snapshot;
    bool ok = MakeParts(parts, &why) &&
              Command("SET LOCAL max_parallel_workers_per_gather = 0", &why) &&
              Command("SET LOCAL enable_sort = off", &why);
    if (ok && parts.size() > 1) {
        PGresult *r = Run("SELECT pg_export_snapshot()", PGRES_TUPLES_OK, &why);
        snapshot = r && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        // The server's name for it, put into a statement that takes no parameters.
        if (snapshot.empty() ||
            snapshot.find_first_not_of("0123456789ABCDEF-") != std::string::npos)
            parts.resize(1), parts[0].high.clear();
    }
    std::vector<std::thread> others;
    std::vector<std::vector<std::string>> params(parts.size());
    std::vector<std::string> sql(parts.size());
    uint32_t most = std::max(kMinCandidates, S.count / (uint32_t)parts.size() / kCandidateShare);
    for (size_t j = 0; ok && j < parts.size(); j++)
        sql[j] = PartQuery(field, parts[j], scan, most, params[j]);
    for (size_t j = 1; ok && j < parts.size(); j++)
        others.emplace_back(RunPart, std::ref(parts[j]), std::cref(snapshot), std::cref(sql[j]),
                            std::cref(params[j]));
    if (ok)
        parts[0].result = Run(sql[0], PGRES_TUPLES_OK, &parts[0].why, params[0]);
    for (std::thread &t : others)
        t.join();
    // A part whose session could not be had (the server's connections all taken, say) runs
    // here after the first, in the same snapshot.
    for (size_t j = 1; ok && parts[0].result && j < parts.size(); j++)
        if (!parts[j].result)
            parts[j].result = Run(sql[j], PGRES_TUPLES_OK, &parts[j].why, params[j]);
    Command(ok ? "COMMIT" : "ROLLBACK", &ignored);
    uint64_t before = 0;
    std::vector<std::pair<uint32_t, int>> order;         // record, row of its part
    std::vector<std::pair<uint32_t, std::string>> found; // record, locator
    c.records.clear();
    c.at.assign(1, 0);
    c.bytes.clear();
    for (Part &part : parts) {
        PGresult *r = part.result;
        ok = ok && r && PQnfields(r) == 3;
        int rows = ok ? PQntuples(r) : 0;
        long long count = -1;
        for (int row = 0; row < rows; row++)
            if (PQgetisnull(r, row, 1))
                count = std::strtoll(PQgetvalue(r, row, 0), nullptr, 10);
        ok = ok && count >= 0 && rows - 1 <= (int)most;
        order.clear();
        for (int row = 0; ok && row < rows; row++) {
            if (PQgetisnull(r, row, 1))
                continue;
            long long n = std::strtoll(PQgetvalue(r, row, 0), nullptr, 10);
            ok = n >= 1 && n <= count && before + (uint64_t)n <= S.count;
            if (ok)
                order.emplace_back((uint32_t)(before + (uint64_t)n - 1), row);
        }
        std::sort(order.begin(), order.end());
        unsigned char tid[6];
        for (const auto &[record, row] : order) {
            c.records.push_back(record);
            AppendValue(c.bytes, r, row, 2, field);
            c.at.push_back((uint32_t)c.bytes.size());
            const char *loc = PQgetvalue(r, row, 1);
            if (S.key.empty() && TidBinary(loc, tid))
                found.emplace_back(record, std::string(reinterpret_cast<const char *>(tid), 6));
            else if (!S.key.empty())
                found.emplace_back(record, loc);
        }
        before += (uint64_t)std::max(count, 0LL);
        PQclear(r);
        part.result = nullptr;
    }
    // Rows added or gone since the count: the records are no longer where the server counts
    // them.
    if (!ok || before != S.count)
        return false;
    if (S.locators.size() + found.size() > std::max(kMinCandidates, S.count / kCandidateShare))
        S.locators.clear(); // the last searches' hits go on being shown by their blocks
    for (auto &[record, locator] : found)
        S.locators[record] = std::move(locator);
    return true;
}

// SVC_SCANRANGE: the records of the range that are no candidates are passed over; the
// candidates' values stored as GetField stores them.
int ScanRange(uint16_t field, const SVCSCAN *scan, uint16_t count) {
    std::lock_guard<std::mutex> hold(S.lock);
    std::string needles = std::to_string(field);
    for (uint32_t k = 0; k < scan->NeedleCount; k++)
        needles += std::to_string(scan->Needles[k].Fold) + ":" +
                   std::to_string(scan->Needles[k].Length) + ":" +
                   std::string((const char *)scan->Needles[k].Bytes, scan->Needles[k].Length);
    Server::Candidates &c = S.found;
    if (!c.made || c.field != field || c.needles != needles) {
        c.made = true;
        c.field = field;
        c.needles = needles;
        c.served = FindCandidates(field, scan, c);
    }
    if (!c.served)
        return 0;
    const SVCRANGE &range = scan->Range;
    for (uint32_t i = 0; i < range.Records; i++)
        range.Stored[i] = range.First + i < S.count ? SVC_PASSED : 0;
    auto at = std::lower_bound(c.records.begin(), c.records.end(), range.First);
    for (; at != c.records.end() && *at - range.First < range.Records; ++at) {
        size_t k = (size_t)(at - c.records.begin());
        uint32_t i = *at - range.First;
        DrvStoreText(range.Values + (size_t)i * range.Stride, count, c.bytes.data() + c.at[k],
                     c.at[k + 1] - c.at[k]);
        range.Stored[i] = 1;
    }
    return 1;
}

// The dispatcher asks only with a buffer and a field below the count.
int GetName(uint16_t field, char *buffer, uint16_t count) {
    DrvStoreText(buffer, count, S.names[field].data(), S.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    std::lock_guard<std::mutex> hold(S.lock);
    S.readError.clear();
    if (index < 0 || (uint32_t)index >= S.count)
        return 0;
    if (!S.failed.empty()) {
        S.readError = S.failed;
        return 0;
    }
    // The searched field of a candidate as the search's scan brought it (hits printed).
    const Server::Candidates &c = S.found;
    if (c.served && c.field == field) {
        auto at = std::lower_bound(c.records.begin(), c.records.end(), (uint32_t)index);
        if (at != c.records.end() && *at == (uint32_t)index) {
            size_t k = (size_t)(at - c.records.begin());
            DrvStoreText(buffer, count, c.bytes.data() + c.at[k], c.at[k + 1] - c.at[k]);
            return 1;
        }
    }
    std::string why;
    const Block *b = S.conn ? Fetch(field, (uint32_t)index, &why) : nullptr;
    if (!b) {
        // One new connection per read; a failure then stands until the next refresh.
        S.lastRead[field] = -2;
        if (!Connect() || !(b = Fetch(field, (uint32_t)index, &why))) {
            S.failed = WithReason("the server cannot be read", why.empty() ? ServerReason() : why);
            S.readError = S.failed;
            Disconnect();
            return 0;
        }
    }
    if (!b->Has((uint32_t)index))
        return 0; // gone since the opening: no value, and no failure either
    uint32_t row = b->Row((uint32_t)index);
    if (!b->present[row])
        return 0; // gone since the opening: no value, and no failure either
    size_t i = (size_t)row * b->width + (b->width == 1 ? 0 : field);
    DrvStoreText(buffer, count, b->bytes.data() + b->at[i], b->at[i + 1] - b->at[i]);
    return 1;
}

// At a popup: the data read afresh when the cluster committed a write since, or when reads
// failed; otherwise nothing to do, and nothing is held between popups either way.
int Refresh(int begin) {
    std::lock_guard<std::mutex> hold(S.lock);
    S.found = Server::Candidates(); // a search after it asks the server again
    if (S.keys.empty())
        return 0;
    if (!begin)
        return 1;
    std::string why, mark;
    bool alive = S.failed.empty() && S.conn && WriteMark(mark, &why);
    if (alive && mark == S.version)
        return 1;
    // The records as they were stay numbered, so that reads of them fail with the reason.
    std::vector<std::string> names = S.names, columns = S.columns;
    uint32_t count = S.count;
    S.failed.clear();
    if ((alive || Connect()) && Load(&why))
        return 2;
    S.failed = WithReason("the server cannot be read", why.empty() ? ServerReason() : why);
    Disconnect();
    DropData();
    S.names = std::move(names);
    S.columns = std::move(columns);
    S.fields = (uint16_t)S.names.size();
    S.byColumn.assign(S.fields, Block());
    S.lastRead.assign(S.fields, -2);
    S.count = count;
    return 2;
}

int32_t CodePage() {
    return 65001; // text arrives as UTF-8 whatever the file or server holds
}

// SVC_TABLENAME: the database's tables and views (ReadTableList), read when index 0 is asked
// for; none where the description names its table or query itself.
intptr_t Service(uint16_t message, uint16_t, int32_t index, char *buffer, uint16_t count) {
    if (message != SVC_TABLENAME || !S.conn || !S.query.empty() || !S.described.empty() ||
        index < 0)
        return 0;
    std::string why;
    if (index == 0 && !ReadTableList(S.tables, &why))
        S.tables.clear();
    if ((size_t)index >= S.tables.size())
        return 0;
    DrvStoreText(buffer, count, S.tables[(size_t)index].data(), S.tables[(size_t)index].size());
    return 1;
}

// "LANGUAGE=GERMAN.DLL": the language module the user reads, for booleans in words.
// "TABLE=name": the table or view the next opening reads where the description names the
// database alone; an empty name the first listed.
int Option(const char *text) {
    if (const char *table = DrvSettingValue(text, "TABLE")) {
        S.wanted = Trimmed(table);
        return 1;
    }
    const char *language = DrvSettingValue(text, "LANGUAGE");
    if (!language)
        return 0;
    S.german = strncasecmp(language, "GERMAN", 6) == 0;
    return 1;
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = CloseServer, .RecordCount = &S.count, .FieldCount = &S.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .Service = Service,
    .Option = Option, .LastError = LastError,
    .ReadError = ReadError, .Refresh = Refresh, .ScanRange = ScanRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
