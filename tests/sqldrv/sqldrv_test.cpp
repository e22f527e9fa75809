// The database-server drivers against the real thing: SQLite files written by the sqlite3
// program, and a PostgreSQL server this test starts in a scratch folder and stops again.
#include "drvtest.h"
#include "pgserver.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <glob.h>
#include <sstream>
#include <thread>

using datapop::test::PgServer;
using drvtest::DistDriver;
using drvtest::Driver;
using drvtest::TempDir;
using drvtest::WriteFile;

namespace {

// A shell command's exit status, and what it printed.
int Shell(const std::string &cmd) {
    return datapop::test::RunCommand(cmd).status;
}

std::string Output(const std::string &cmd) {
    return datapop::test::RunCommand(cmd).text;
}

bool Have(const char *program) {
    return Shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

// Get's own result is dropped here, so an expected empty string does not tell a NULL from a
// refused read. Where that matters, call Get directly, as the read past the last record does.
std::string Field(const Driver &d, uint16_t field, int32_t record) {
    std::string v;
    d.Get(SVC_GETFIELD, field, record, v);
    return v;
}

std::string Name(const Driver &d, uint16_t field) {
    std::string v;
    d.Get(SVC_GETNAME, field, 0, v, SVC_NAME_COUNT);
    return v;
}

// SVC_OPTION "KEY=value" for the next opening; 1 when the driver takes the key.
intptr_t SetOption(const Driver &d, std::string setting) {
    return d(SVC_OPTION, 0, 0, setting.data());
}

// Ask right after the call that failed; the tests look for a fragment of the text, so the rest of
// the wording may change freely.
std::string LastError(const Driver &d) {
    std::string v;
    d.Get(SVC_LASTERROR, 0, 0, v);
    return v;
}

// Each test gets a new folder and a newly loaded driver, so an option set in one test can't reach
// the next. Members are destroyed in reverse order: drv goes before dir, the folder its database
// lies in.
class Sqlite : public ::testing::Test {
  protected:
    // A skip or a failed assertion in SetUp keeps the test's body from running, so the bodies can
    // rely on a loaded driver and a working sqlite3.
    void SetUp() override {
        if (!Have("sqlite3"))
            GTEST_SKIP() << "sqlite3 is not installed (Debian package sqlite3)";
        ASSERT_TRUE(drv.Load(DistDriver("SQLITEDRV"))) << drv.error();
    }
    // The SQL goes through a file because it holds single quotes, which would end the shell's own
    // quoting. Each call overwrites in.sql. A failed ASSERT returns from this helper only; the
    // calling test runs on.
    void Sql(const std::string &file, const std::string &sql) {
        WriteFile(dir / "in.sql", sql);
        ASSERT_EQ(Shell("sqlite3 '" + file + "' < '" + (dir / "in.sql") + "'"), 0) << sql;
    }
    TempDir dir;
    Driver drv;
};

TEST_F(Sqlite, ReadsTableAsItsWriterStoredIt) {
    std::string db = dir / "kunden.sqlite";
    Sql(db, "CREATE TABLE kunden(id INTEGER PRIMARY KEY, name TEXT, ort TEXT, umsatz REAL,"
            " anzahl INTEGER, foto BLOB);"
            "INSERT INTO kunden VALUES(7,'Müller','Köln',0.1,42,x'00ff');"
            "INSERT INTO kunden VALUES(3,'Yılmaz',NULL,2.5,-7,NULL);"
            "INSERT INTO kunden VALUES(9,'Meier','Bonn',1e20,NULL,NULL);"
            "CREATE VIEW bonn AS SELECT name FROM kunden WHERE ort = 'Bonn';");
    ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 3);
    EXPECT_EQ(drv(SVC_FIELDCOUNT), 6);
    EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
    EXPECT_EQ(drv(SVC_FLAGS) & SVCF_RECNO, SVCF_RECNO);
    EXPECT_EQ(Name(drv, 1), "name");
    // Records in rowid order, not insertion order; NULL and a binary BLOB empty.
    const char *want[3][6] = {{"3", "Yılmaz", "", "2.5", "-7", ""},
                              {"7", "Müller", "Köln", "0.1", "42", ""},
                              {"9", "Meier", "Bonn", "1.0e+20", "", ""}};
    for (int r = 0; r < 3; r++)
        for (int f = 0; f < 6; f++)
            EXPECT_EQ(Field(drv, (uint16_t)f, r), want[r][f]) << r << "," << f;
    std::string v = "untouched";
    EXPECT_FALSE(drv.Get(SVC_GETFIELD, 0, 3, v));
    drv(SVC_CLOSE);

    // The view, chosen by name; its rows in the order it yields them.
    ASSERT_EQ(SetOption(drv, "TABLE=BONN"), 1);
    ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 1);
    EXPECT_EQ(Field(drv, 0, 0), "Meier");
    drv(SVC_CLOSE);
    SetOption(drv, "TABLE=nosuch");
    EXPECT_EQ(drv.Open(db), 0);
    EXPECT_NE(LastError(drv).find("no table named nosuch"), std::string::npos);
    SetOption(drv, "TABLE=");
}

TEST_F(Sqlite, OpeningSeesRowsAnotherProgramAdded) {
    std::string db = dir / "live.db3";
    Sql(db, "CREATE TABLE t(name TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1"
            " FROM n WHERE i < 5000) INSERT INTO t SELECT 'row ' || i FROM n;");
    ASSERT_EQ(drv.Open(db), 1);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 5000);
    EXPECT_EQ(Field(drv, 0, 4999), "row 5000"); // beyond the first block
    EXPECT_EQ(Field(drv, 0, 0), "row 1");       // and back
    // The writer works while we hold the file open; the next opening sees its rows.
    Sql(db, "INSERT INTO t VALUES('added'); DELETE FROM t WHERE rowid = 2;");
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 5000);
    drv(SVC_CLOSE);
    ASSERT_EQ(drv.Open(db), 1);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 5000);
    EXPECT_EQ(Field(drv, 0, 1), "row 3");
    EXPECT_EQ(Field(drv, 0, 4999), "added");
    // Ranges on other threads number the records alike, with rowids that have a gap or none.
    for (int gap = 0; gap < 2; gap++) {
        std::vector<char> slots(5000 * 42);
        std::vector<unsigned char> stored(5000);
        SVCRANGE range{4090, 910, nullptr, slots.data(), 42, stored.data()};
        ASSERT_EQ(drv(SVC_READRANGE, 0, 0, reinterpret_cast<char *>(&range), 40), 1);
        for (uint32_t i = 0; i < range.Records; i++)
            ASSERT_EQ(slots.data() + i * 42, Field(drv, 0, int32_t(4090 + i))) << gap << i;
        drv(SVC_CLOSE);
        Sql(db, "VACUUM"); // rowids 1 to 5000 again: no gap
        ASSERT_EQ(drv.Open(db), 1);
    }
    drv(SVC_CLOSE);
}

// Such a table has no rowid to sort or seek by, so the driver must manage with the primary key.
// Inserted as b, a, c, the rows come out as a, b, c; record 1 is b, whose n is 2.
TEST_F(Sqlite, WithoutRowidTableInKeyOrder) {
    std::string db = dir / "k.sqlite";
    Sql(db, "CREATE TABLE k(code TEXT PRIMARY KEY, n INT) WITHOUT ROWID;"
            "INSERT INTO k VALUES('b',2),('a',1),('c',3);");
    ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 3);
    EXPECT_EQ(Field(drv, 0, 0), "a");
    EXPECT_EQ(Field(drv, 0, 2), "c");
    EXPECT_EQ(Field(drv, 1, 1), "2");
}

TEST_F(Sqlite, OtherFilesRefusedClearly) {
    // The third case is the 15 visible characters of SQLite's 16-byte file signature, without the
    // closing zero byte: a file that starts correctly but is too short must be refused like the
    // others.
    struct {
        const char *name, *bytes, *why;
    } cases[] = {
        {"text.sqlite", "name,city\nMeier,Bonn\n", "not an SQLite database file"},
        {"empty.sqlite", "", "not an SQLite database file"},
        {"truncated.sqlite", "SQLite format 3", "not an SQLite database file"},
    };
    for (const auto &c : cases) {
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(drv.Open(dir / c.name), 0) << c.name;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos)
            << c.name << ": " << LastError(drv);
    }
    std::string db = dir / "none.sqlite";
    Sql(db, "PRAGMA user_version = 1;");
    EXPECT_EQ(drv.Open(db), 0);
    EXPECT_NE(LastError(drv).find("no table"), std::string::npos) << LastError(drv);
}

// datapop picks the table by option or setting, and says why a file did not open.
TEST_F(Sqlite, DatapopChoosesTheTableAndSaysWhyNot) {
    std::string db = dir / "zwei.sqlite";
    Sql(db, "CREATE TABLE erste(name TEXT); INSERT INTO erste VALUES('eins');"
            "CREATE TABLE zweite(ort TEXT); INSERT INTO zweite VALUES('Bonn'),('Köln');");
    std::string datapop = std::string(DATAPOP_DIST_DIR) + "/datapop";
    std::string settings = dir / "win.ini";
    WriteFile(settings, "[DATAPOP]\nTABLE=zweite\n");
    // The order of precedence: the option beats the setting, and the setting beats the default.
    // With neither, erste is taken, which is both the first created and the first by name.
    struct {
        std::string args, want;
    } cases[] = {
        {"dump " + db, "name\neins\n"},
        {"--table zweite dump " + db, "ort\nBonn\nKöln\n"},
        {"--settings " + settings + " dump " + db, "ort\nBonn\nKöln\n"},
        {"--settings " + settings + " --table erste dump " + db, "name\neins\n"},
    };
    // Standard error is folded into the output and the whole text is compared, so a stray warning
    // fails the case too.
    for (const auto &c : cases)
        EXPECT_EQ(Output(datapop + " " + c.args + " 2>&1"), c.want) << c.args;
    std::string out = Output(datapop + " --table nosuch dump " + db + " 2>&1");
    EXPECT_NE(out.find("no table named nosuch"), std::string::npos) << out;
    WriteFile(dir / "text.sqlite", "name\nMeier\n");
    out = Output(datapop + " info " + (dir / "text.sqlite") + " 2>&1");
    EXPECT_NE(out.find("not an SQLite database file"), std::string::npos) << out;
}

// Values as the sqlite3 program shows them, compared with its own output.
TEST_F(Sqlite, ValuesAsSqlite3ShowsThem) {
    std::string db = dir / "sums.sqlite";
    const char *values[] = {"0.1*3",
                            "1.15*100",
                            "-0.0",
                            "1e20",
                            "1e-5",
                            "2.5",
                            "123456789012345678.0",
                            "1.0/3",
                            "-7.25",
                            "CAST('12' AS BLOB)",
                            "CAST('Grüße' AS BLOB)",
                            "x'00ff'",
                            "x'c328'",
                            "9007199254740993",
                            "NULL"};
    std::string sql = "CREATE TABLE v(x);";
    for (const char *v : values)
        sql += std::string("INSERT INTO v VALUES(") + v + ");";
    Sql(db, sql);
    std::string shown = Output("sqlite3 '" + db +
                               "' 'SELECT CASE WHEN typeof(x) = \\'blob\\' AND"
                               " instr(x, x\\'00\\') = 0 THEN CAST(x AS TEXT) ELSE x END FROM v'");
    std::istringstream lines(shown);
    ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
    std::string line;
    for (int32_t r = 0; std::getline(lines, line); r++) {
        if (std::string(values[r]) == "x'00ff'" || std::string(values[r]) == "x'c328'")
            line = ""; // not text: shown as nothing
        EXPECT_EQ(Field(drv, 0, r), line) << values[r];
    }
    EXPECT_EQ(Field(drv, 0, 2), "0.0");
}

// A popup after another program wrote sees its rows; a pass over a view lets go of the file's
// lock when the host is done, so the writer is not kept waiting.
TEST_F(Sqlite, RefreshSeesWritesAndPassesLetGo) {
    std::string db = dir / "live.sqlite";
    Sql(db, "CREATE TABLE t(name TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1"
            " FROM n WHERE i < 10000) INSERT INTO t SELECT 'row ' || i FROM n;"
            "CREATE VIEW v AS SELECT name FROM t WHERE name LIKE 'row %';"
            "CREATE TABLE k(code TEXT PRIMARY KEY, n) WITHOUT ROWID;"
            "INSERT INTO k SELECT name, rowid FROM t;");
    for (const char *table : {"t", "v", "k"}) {
        SetOption(drv, std::string("TABLE=") + table);
        ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
        EXPECT_EQ(drv(SVC_RECORDCOUNT), 10000);
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1) << table; // nothing written
        for (int32_t r = 0; r < 10000; r++)            // a pass, then records far back and ahead
            ASSERT_FALSE(Field(drv, 0, r).empty()) << table << r;
        EXPECT_FALSE(Field(drv, 0, 9000).empty());
        EXPECT_FALSE(Field(drv, 0, 5).empty());
        EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
        // The writer commits without waiting: nothing of ours holds the file.
        EXPECT_EQ(Shell("sqlite3 '" + db +
                        "' \"INSERT INTO t VALUES('row new');"
                        " INSERT INTO k VALUES('row new', 0);\""),
                  0)
            << table;
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2) << table;
        EXPECT_EQ(drv(SVC_RECORDCOUNT), 10001) << table;
        Sql(db, "DELETE FROM t WHERE name = 'row new'; DELETE FROM k WHERE code = 'row new';");
        drv(SVC_CLOSE);
    }
    SetOption(drv, "TABLE=");
}

// A file another program holds in an exclusive transaction: refused at once with the reason,
// or read from a copy when asked.
TEST_F(Sqlite, FileHeldByAnotherProgram) {
    if (Shell("python3 -c 'import sqlite3'") != 0)
        GTEST_SKIP() << "python3 with sqlite3 is needed to hold the file";
    std::string db = dir / "held.sqlite";
    Sql(db, "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('committed');");
    std::string stop = dir / "stop";
    WriteFile(dir / "hold.py", "import os, sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "c.execute('BEGIN EXCLUSIVE')\n"
                               "c.execute(\"INSERT INTO t VALUES('uncommitted')\")\n"
                               "print('held', flush=True)\n"
                               "while not os.path.exists(sys.argv[2]) and os.getppid() != 1:\n"
                               "    time.sleep(0.02)\n");
    FILE *holder =
        popen(("python3 '" + (dir / "hold.py") + "' '" + db + "' '" + stop + "'").c_str(), "r");
    char line[16] = "";
    ASSERT_TRUE(fgets(line, sizeof line, holder)); // once the lock is taken
    EXPECT_EQ(drv.Open(db), 0);
    EXPECT_NE(LastError(drv).find("in use by another program"), std::string::npos)
        << LastError(drv);
    SetOption(drv, "SNAPSHOT=yes");
    ASSERT_EQ(drv.Open(db), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 1);
    EXPECT_EQ(Field(drv, 0, 0), "committed");
    drv(SVC_CLOSE);
    SetOption(drv, "SNAPSHOT=no");
    WriteFile(stop, "");
    pclose(holder);
}

// NAME.sqlq: a query over the file that only reads, in one statement.
TEST_F(Sqlite, DescribedQueries) {
    std::string db = dir / "abook.sqlite";
    Sql(db, "CREATE TABLE properties(card TEXT, name TEXT, value TEXT);"
            "INSERT INTO properties VALUES('1','FirstName','Anna'),('1','LastName','Meier'),"
            "('2','FirstName','Bernd'),('2','LastName','Huber');");
    struct {
        std::string text, first, why;
    } cases[] = {
        {"file = abook.sqlite\nquery = SELECT max(CASE WHEN name = 'LastName' THEN value END)"
         " AS last,\n    max(CASE WHEN name = 'FirstName' THEN value END) AS first  # a pivot\n"
         "    FROM properties GROUP BY card ORDER BY last;\n",
         "Huber", ""},
        {"file = abook.sqlite\ntable = properties\n", "1", ""},
        {"file = abook.sqlite\nquery = SELECT 1; DELETE FROM properties\n", "", "one statement"},
        {"file = abook.sqlite\nquery = DELETE FROM properties RETURNING *\n", "", "only read"},
        {"file = abook.sqlite\nquery = SELECT nosuch FROM properties\n", "", "cannot run"},
        {"file = none.sqlite\ntable = properties\n", "", "not an SQLite database file"},
        {"query = SELECT 1\n", "", "needs file="},
        {"file = abook.sqlite\nwhatever = 1\n", "", "unknown key: whatever"},
    };
    for (const auto &c : cases) {
        WriteFile(dir / "q.sqlq", c.text);
        int opened = int(drv.Open(dir / "q.sqlq"));
        EXPECT_EQ(opened, c.why.empty() ? 1 : 0) << c.text << LastError(drv);
        if (opened)
            EXPECT_EQ(Field(drv, 0, 0), c.first) << c.text;
        else
            EXPECT_NE(LastError(drv).find(c.why), std::string::npos) << c.text << LastError(drv);
        drv(SVC_CLOSE);
    }
    std::string v;
    EXPECT_TRUE(Output("sqlite3 '" + db + "' 'SELECT count(*) FROM properties'") == "4\n");
}

// Each test starts its own server and fills it anew, which costs time but lets a test end sessions
// or add roles freely. drv is declared after server and so is destroyed first, while the server
// still runs.
class Postgres : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!server.Start(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(drv.Load(DistDriver("PGDRV"))) << drv.error();
        // 100,000 customers through COPY; row i is "name i" in "city i % 100".
        ASSERT_TRUE(server.Sql("CREATE TABLE kunden(nr integer PRIMARY KEY, name text, ort text,"
                               " plz integer)"));
        std::string rows;
        // \N is COPY's mark for NULL, and every seventh row gets it as plz, row 0 included. Row
        // 54321 becomes "name 54321", "city 21" and plz 54321.
        for (int i = 0; i < 100000; i++)
            rows += std::to_string(i) + "\tname " + std::to_string(i) + "\tcity " +
                    std::to_string(i % 100) + "\t" + (i % 7 ? std::to_string(i) : "\\N") + "\n";
        ASSERT_TRUE(server.Copy("COPY kunden FROM STDIN", rows));
        ASSERT_TRUE(server.Sql("INSERT INTO kunden VALUES (100000, 'Müller', 'Köln', NULL)"));
    }
    std::string Describe(const std::string &name, const std::string &text) {
        std::string path = server.dir() / name;
        WriteFile(path, text);
        return path;
    }
    PgServer server;
    Driver drv;
};

TEST_F(Postgres, TableReadInKeyOrderSurvivesADroppedConnection) {
    std::string pgq =
        Describe("kunden.pgq", "# the office's customers\nhost = " + server.Socket() +
                                   "\nport = 5433\ndbname = postgres\nuser = postgres\n"
                                   "table = public.kunden\n");
    ASSERT_EQ(drv.Open(pgq), 1) << LastError(drv);
    // The 100,000 copied rows and the one inserted after them. As nr runs from 0 without gaps, key
    // order makes the record number equal to nr, which the reads below rely on.
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 100001);
    ASSERT_EQ(drv(SVC_FIELDCOUNT), 4);
    EXPECT_EQ(Name(drv, 2), "ort");
    EXPECT_EQ(Field(drv, 1, 0), "name 0");
    EXPECT_EQ(Field(drv, 0, 54321), "54321");
    EXPECT_EQ(Field(drv, 2, 54321), "city 21");
    EXPECT_EQ(Field(drv, 3, 7), ""); // NULL
    EXPECT_EQ(Field(drv, 1, 100000), "Müller");
    EXPECT_EQ(Field(drv, 1, 5), "name 5"); // back again

    // The server ends our session; the next block is read over a new connection.
    std::string ended;
    // pg_backend_pid() spares the session that runs this query. The count covers the sessions
    // ended, and 1 means that the driver held a single connection.
    ASSERT_TRUE(server.Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                           " WHERE datname = 'postgres' AND pid <> pg_backend_pid()",
                           &ended));
    EXPECT_EQ(ended, "1");
    EXPECT_EQ(Field(drv, 1, 77777), "name 77777");
    drv(SVC_CLOSE);

    // The whole table through datapop's search, as a script would run it.
    std::string out = Output(std::string(DATAPOP_DIST_DIR) + "/datapop search " + pgq +
                             " --field name 'name 9999' 2>&1");
    // The hits are 9999 and 99990 to 99999, 11 records and so 11 lines. The leading line end ties
    // 99990 to the start of a line, where nr stands.
    EXPECT_NE(out.find("\n99990\t"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11) << out;
}

TEST_F(Postgres, QueryAndRefusals) {
    std::string base = "host = " + server.Socket() + "\nport = 5433\ndbname = postgres\n";
    std::string q = Describe("q.pgq", base + "user = postgres\nquery = SELECT name, plz FROM kunden"
                                             " WHERE plz < 20 ORDER BY plz DESC\n");
    ASSERT_EQ(drv.Open(q), 1) << LastError(drv);
    // Of the numbers 0 to 19, the multiples of 7 (0, 7 and 14) were stored as NULL, which no
    // comparison matches: 20 - 3 = 17. In descending order 19 comes first.
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 17);
    EXPECT_EQ(Field(drv, 0, 0), "name 19");
    drv(SVC_CLOSE);

    ASSERT_TRUE(
        server.Sql("CREATE ROLE pwuser LOGIN PASSWORD 'right'; GRANT SELECT ON kunden TO pwuser"));
    std::string pass = server.dir() / "pgpass";
    WriteFile(pass, "*:*:*:pwuser:wrong\n");
    // libpq ignores a password file that the group or others can read, and then the failure would
    // be for a missing password, not a wrong one.
    chmod(pass.c_str(), 0600);
    setenv("PGPASSFILE", pass.c_str(), 1);
    // One refusal per entry. secret.pgq holds the correct password and must be refused all the
    // same, because it is in the file; gone.pgq limits the wait for a server that doesn't answer.
    struct {
        const char *name;
        std::string text, why;
    } cases[] = {
        {"wrongpw.pgq", base + "user = pwuser\ntable = kunden\n", "password authentication failed"},
        {"secret.pgq", base + "user = pwuser\npassword = right\ntable = kunden\n",
         "must not hold a password"},
        {"gone.pgq", "host = 127.0.0.1\nport = 1\nconnect_timeout = 2\ntable = kunden\n",
         "cannot connect to the server"},
        {"notable.pgq", base + "user = postgres\ntable = nosuch\n", "cannot find the table nosuch"},
        {"both.pgq", base + "table = a\nquery = SELECT 1\n", "either table= or query="},
        {"bad.pgq", base + "table = kunden\nwhatever = 1\n", "unknown key: whatever"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(drv.Open(Describe(c.name, c.text)), 0) << c.name;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos)
            << c.name << ": " << LastError(drv);
    }
    // The same description now opens, with nothing but the password file changed, so the first
    // refusal came from the password and not from the role or its rights.
    WriteFile(pass, "*:*:*:pwuser:right\n");
    EXPECT_EQ(drv.Open(server.dir() / "wrongpw.pgq"), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 100001);
    // The variable belongs to the whole process and would reach later tests. Since setenv there
    // are EXPECTs only, which don't leave the test early, so this line is reached after a failed
    // check too.
    unsetenv("PGPASSFILE");
}

// A TCP proxy on 127.0.0.1 to the server's socket that forwards until told to go silent: then
// it keeps every connection, and takes new ones, but passes nothing.
class SilentProxy {
  public:
    explicit SilentProxy(const std::string &socketPath) : path_(socketPath) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t n = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentProxy() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            close(fd);
        close(listen_);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    void Silence() { quiet_ = true; }

  private:
    void Run() {
        std::vector<std::pair<int, int>> pairs; // client, server
        while (!stop_) {
            std::vector<pollfd> p{{listen_, POLLIN, 0}};
            bool quiet = quiet_;
            for (auto [c, sv] : pairs)
                if (!quiet) {
                    p.push_back({c, POLLIN, 0});
                    p.push_back({sv, POLLIN, 0});
                }
            if (poll(p.data(), p.size(), 50) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                int c = accept(listen_, nullptr, nullptr);
                int sv = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un u{};
                u.sun_family = AF_UNIX;
                snprintf(u.sun_path, sizeof u.sun_path, "%s/.s.PGSQL.5433", path_.c_str());
                connect(sv, reinterpret_cast<sockaddr *>(&u), sizeof u);
                pairs.emplace_back(c, sv);
                fds_.push_back(c);
                fds_.push_back(sv);
                accepted_++;
            }
            for (size_t i = 1; i < p.size(); i++) {
                if (!(p[i].revents & POLLIN))
                    continue;
                auto [c, sv] = pairs[(i - 1) / 2];
                bool fromServer = p[i].fd == sv;
                char buf[16384];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n > 0 && write(fromServer ? c : sv, buf, size_t(n)) != n)
                    break;
            }
        }
    }
    std::string path_;
    int listen_ = -1, port_ = 0;
    std::atomic<bool> quiet_{false};
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::vector<int> fds_;
    std::thread thread_;
};

// A dump that fails: rows before the failure as they are, none empty, the reason on stderr and
// a non-zero exit.
struct Dump {
    int status = -1;
    std::vector<std::string> rows;
    std::string errors;
};

// `datapop dump`, with `during` run once the first rows have arrived (the dump then waits on
// the pipe, a block or so ahead).
Dump DumpWhile(const std::string &pgq, const std::string &errFile,
               const std::function<void()> &during) {
    Dump d;
    std::string cmd = std::string(DATAPOP_DIST_DIR) + "/datapop dump " + pgq + " 2>" + errFile +
                      "; echo \"exit $?\"";
    FILE *p = popen(cmd.c_str(), "r");
    char line[4096];
    bool ran = false;
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        if (l.rfind("exit ", 0) == 0)
            d.status = std::atoi(l.c_str() + 5);
        else
            d.rows.push_back(l);
        if (!ran && d.rows.size() > 10) {
            ran = true;
            during();
        }
    }
    pclose(p);
    d.errors = drvtest::ReadFile(errFile);
    return d;
}

void ExpectFailedDump(const Dump &d, size_t total) {
    EXPECT_NE(d.status, 0) << d.errors;
    EXPECT_NE(d.errors.find("could not be read: the server cannot be read"), std::string::npos)
        << d.errors;
    EXPECT_LT(d.rows.size(), total + 1);
    EXPECT_GT(d.rows.size(), 10u) << d.errors;
    // Every row is a record as the table holds it: "nr,name nr,city ..."
    for (size_t i = 1; i < d.rows.size(); i++) {
        std::string nr = std::to_string(i - 1);
        ASSERT_EQ(d.rows[i].rfind(nr + ",name " + nr + ",", 0), 0u) << i << ": " << d.rows[i];
    }
}

TEST_F(Postgres, DescriptionCannotChangeTheDatabase) {
    ASSERT_TRUE(
        server.Sql("CREATE SEQUENCE seq; CREATE ROLE writer LOGIN;"
                   " GRANT SELECT, UPDATE ON kunden TO writer; GRANT USAGE ON seq TO writer"));
    std::string base =
        "host = " + server.Socket() + "\nport = 5433\ndbname = postgres\nuser = writer\n";
    const char *queries[] = {
        "SELECT 1 AS x; COMMIT; CREATE TABLE pwned3(x int); COMMIT; BEGIN",
        "SELECT 1 AS x; COMMIT; UPDATE kunden SET name='x' WHERE nr=1; COMMIT; BEGIN",
        "SELECT 1) AS a; UPDATE kunden SET name='x' WHERE nr=1; SELECT (1",
        "WITH w AS (UPDATE kunden SET name='x' WHERE nr=1 RETURNING *) SELECT * FROM w",
        "SELECT nextval('seq')",
        "SELECT name FROM kunden FOR UPDATE",
        "SELECT set_config('transaction_read_only', 'off', false), 1",
    };
    for (const char *q : queries) {
        std::string pgq = Describe("evil.pgq", base + "query = " + q + "\n");
        if (drv.Open(pgq) == 1) { // a harmless SELECT may open; it still writes nothing
            for (int32_t r = 0; r < drv(SVC_RECORDCOUNT); r++)
                Field(drv, 0, r);
            drv(SVC_CLOSE);
        }
    }
    std::string v;
    EXPECT_TRUE(server.Sql("SELECT count(*) FROM pg_class WHERE relname = 'pwned3'", &v));
    EXPECT_EQ(v, "0");
    EXPECT_TRUE(server.Sql("SELECT name FROM kunden WHERE nr = 1", &v));
    EXPECT_EQ(v, "name 1");
    EXPECT_TRUE(server.Sql("SELECT last_value || is_called::text FROM seq", &v));
    EXPECT_EQ(v, "1false");
    // The session itself refuses writes: its default, not only the transactions we begin.
    std::string pgq = Describe("show.pgq", base + "query = SELECT current_setting("
                                                  "'default_transaction_read_only') AS ro\n");
    ASSERT_EQ(drv.Open(pgq), 1) << LastError(drv);
    EXPECT_EQ(Field(drv, 0, 0), "on");
}

TEST_F(Postgres, NumbersOutOfRangeRefused) {
    std::string base = "host = " + server.Socket() +
                       "\nport = 5433\ndbname = postgres\n"
                       "user = postgres\ntable = kunden\n";
    struct {
        const char *line, *why;
    } cases[] = {
        {"statement_timeout = 9223372036854776", "statement_timeout must be a number of seconds"},
        {"statement_timeout = 2147484", "statement_timeout must be a number of seconds"},
        {"statement_timeout = -1", "statement_timeout must be a number of seconds"},
        {"statement_timeout = 1e3", "statement_timeout must be a number of seconds"},
        {"connect_timeout = 99999999999999999999", "connect_timeout must be a number of seconds"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(drv.Open(Describe("n.pgq", base + c.line + "\n")), 0) << c.line;
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos)
            << c.line << ": " << LastError(drv);
    }
    EXPECT_EQ(drv.Open(Describe("n.pgq", base + "statement_timeout = 2147483\n")), 1)
        << LastError(drv);
}

// A server that stops answering mid-dump: the dump ends with the reason within the timeouts,
// after one new connection, not one per field.
TEST_F(Postgres, SilentServerEndsTheDumpWithAReason) {
    SilentProxy proxy(server.Socket());
    std::string pgq = Describe("p.pgq", "host = 127.0.0.1\nport = " + std::to_string(proxy.port()) +
                                            "\ndbname = postgres\nuser = postgres\ntable = kunden\n"
                                            "statement_timeout = 2\nconnect_timeout = 2\n");
    Dump d = DumpWhile(pgq, server.dir() / "err", [&] { proxy.Silence(); });
    ExpectFailedDump(d, 100001);
    EXPECT_LE(proxy.accepted(), 2);
}

TEST_F(Postgres, ServerStoppedMidDumpEndsItWithAReason) {
    std::string pgq = Describe("k.pgq", "host = " + server.Socket() +
                                            "\nport = 5433\ndbname = postgres\nuser = postgres\n"
                                            "table = kunden\nconnect_timeout = 2\n");
    Dump d = DumpWhile(pgq, server.dir() / "err", [&] { server.Kill(); });
    ExpectFailedDump(d, 100001);
}

// Open all day without bothering the administrator: no transaction between reads, so ALTER
// TABLE and VACUUM do not wait, and a refresh sees what was committed since.
TEST_F(Postgres, HoldsNothingAndSeesNewRowsAtTheNextRefresh) {
    std::string base = "host = " + server.Socket() +
                       "\nport = 5433\ndbname = postgres\n"
                       "user = postgres\napplication_name = popdb_test\n";
    for (const char *source :
         {"table = kunden\n", "query = SELECT nr, name FROM kunden ORDER BY nr\n"}) {
        ASSERT_EQ(drv.Open(Describe("live.pgq", base + source)), 1) << LastError(drv);
        EXPECT_EQ(drv(SVC_RECORDCOUNT), 100001) << source;
        EXPECT_EQ(Field(drv, 1, 70000), "name 70000");
        std::string state;
        EXPECT_TRUE(server.Sql("SELECT coalesce(string_agg(state, ','), 'none') FROM"
                               " pg_stat_activity WHERE application_name = 'popdb_test'",
                               &state));
        EXPECT_EQ(state, "idle") << source;
        // None of these waits: a lock held by the driver would make them hang.
        EXPECT_TRUE(server.Sql("SET lock_timeout = '2s'; INSERT INTO kunden VALUES (-1, 'neu',"
                               " 'Bonn', 1); ALTER TABLE kunden ADD COLUMN extra int"));
        EXPECT_TRUE(server.Sql("VACUUM kunden"));
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2);
        EXPECT_EQ(drv(SVC_RECORDCOUNT), 100002) << source;
        EXPECT_EQ(Field(drv, 1, 0), "neu");
        EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1); // nothing committed since
        EXPECT_TRUE(server.Sql("DELETE FROM kunden WHERE nr = -1; ALTER TABLE kunden DROP COLUMN"
                               " extra"));
        drv(SVC_CLOSE);
    }
}

TEST_F(Postgres, DescriptionsAsPeopleWriteThem) {
    ASSERT_TRUE(server.Sql("CREATE SCHEMA vertrieb; CREATE TABLE vertrieb.\"Lieferanten\"(n text);"
                           " INSERT INTO vertrieb.\"Lieferanten\" VALUES ('L1');"
                           " CREATE TABLE \"MixedCase\"(n text); INSERT INTO \"MixedCase\" VALUES"
                           " ('M1'); CREATE VIEW koeln AS SELECT name FROM kunden WHERE ort ="
                           " 'Köln'; CREATE TABLE kunden_nokey AS SELECT * FROM kunden"));
    std::string base = "host = " + server.Socket() +
                       "   # the test's server\nport = 5433 ; its"
                       " port\ndbname = postgres\nuser = postgres\n";
    struct {
        std::string text, first;
        int32_t count;
    } cases[] = {
        {"table = vertrieb.\"Lieferanten\"\n", "L1", 1},
        {"table = \"MixedCase\"   # quoted: as written\n", "M1", 1},
        {"table = KUNDEN\n", "0", 100001},       // unquoted: folded
        {"table = koeln\n", "Müller", 1},        // a view
        {"table = kunden_nokey\n", "0", 100001}, // physical order, by ctid ranges
        {"query = SELECT name FROM kunden\n    WHERE nr < 3  # two lines\n    ORDER BY nr;\n",
         "name 0", 3},
        {"query = SELECT 'a;b #c' AS t;\n", "a;b #c", 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(drv.Open(Describe("d.pgq", base + c.text)), 1) << c.text << LastError(drv);
        EXPECT_EQ(drv(SVC_RECORDCOUNT), c.count) << c.text;
        EXPECT_EQ(Field(drv, 0, 0), c.first) << c.text;
        for (int32_t r = 1; r < c.count; r++) // through every block
            ASSERT_FALSE(Field(drv, 0, r).empty()) << c.text << r;
        drv(SVC_CLOSE);
    }
    EXPECT_EQ(drv.Open(Describe("d.pgq", base + "table = mixedcase\n")), 0);
    EXPECT_NE(LastError(drv).find("cannot find the table mixedcase"), std::string::npos);

    // A password file others may read: libpq passes over it, the message says so.
    ASSERT_TRUE(server.Sql("CREATE ROLE pwuser LOGIN PASSWORD 'right'; GRANT SELECT ON kunden TO"
                           " pwuser"));
    std::string pass = server.dir() / "pgpass";
    WriteFile(pass, "*:*:*:pwuser:right\n");
    chmod(pass.c_str(), 0644);
    setenv("PGPASSFILE", pass.c_str(), 1);
    EXPECT_EQ(drv.Open(Describe("pw.pgq", "host = " + server.Socket() +
                                              "\nport = 5433\ndbname = postgres\nuser = pwuser\n"
                                              "table = kunden\n")),
              0);
    EXPECT_NE(LastError(drv).find("is ignored because others may read it"), std::string::npos)
        << LastError(drv);
    unsetenv("PGPASSFILE");
}

// Values as a person types them into a letter: booleans in the user's language, time stamps in
// the user's zone without fractions and offset, intervals in words; others as psql shows them.
TEST_F(Postgres, ValuesAsPeopleTypeThem) {
    struct {
        const char *expr, *english, *german;
    } cases[] = {
        {"true", "yes", "ja"},
        {"false", "no", "nein"},
        {"NULL::boolean", "", ""},
        {"timestamptz '2024-07-01 12:34:56.789+00'", "2024-07-01 14:34:56", "2024-07-01 14:34:56"},
        {"interval '3 months'", "3 months", "3 Monate"},
        {"interval '1 year 1 day 04:05:06.5'", "1 year 1 day 04:05:06", "1 Jahr 1 Tag 04:05:06"},
        {"interval '-2 days'", "-2 days", "-2 Tage"},
        {"to_char(timestamptz '2024-07-01 12:00+00', 'DD.MM.YYYY')", "01.07.2024", "01.07.2024"},
        {"12.50::numeric", "12.50", "12.50"},
        {"date '2024-02-29'", "2024-02-29", "2024-02-29"},
    };
    std::string query = "query = SELECT ";
    for (size_t i = 0; i < std::size(cases); i++)
        query += std::string(i ? ", " : "") + cases[i].expr + " AS c" + std::to_string(i);
    std::string pgq =
        Describe("v.pgq", "host = " + server.Socket() +
                              "\nport = 5433\ndbname = postgres\nuser = postgres\n" + query + "\n");
    setenv("TZ", "Europe/Berlin", 1);
    for (const char *language : {"US.DLL", "GERMAN.DLL"}) {
        ASSERT_EQ(SetOption(drv, std::string("LANGUAGE=") + language), 1);
        ASSERT_EQ(drv.Open(pgq), 1) << LastError(drv);
        for (size_t i = 0; i < std::size(cases); i++)
            EXPECT_EQ(Field(drv, uint16_t(i), 0),
                      language[0] == 'U' ? cases[i].english : cases[i].german)
                << cases[i].expr;
        drv(SVC_CLOSE);
    }
    unsetenv("TZ");
}

} // namespace

// A description naming no table: the database's tables and views the user may read are listed,
// the first opened; "TABLE=" opens another, as the program does with the user's choice.
TEST_F(Postgres, TablesAndViewsListedForTheUserToChoose) {
    ASSERT_TRUE(server.Sql(
        "CREATE SCHEMA vertrieb; CREATE TABLE vertrieb.\"Lieferanten\"(n text);"
        " INSERT INTO vertrieb.\"Lieferanten\" VALUES ('L1');"
        " CREATE VIEW koeln AS SELECT name FROM kunden WHERE ort = 'Köln';"
        " CREATE TABLE teile(nr int) PARTITION BY RANGE (nr);"
        " CREATE TABLE teile_1 PARTITION OF teile FOR VALUES FROM (0) TO (10);"
        " INSERT INTO teile VALUES (3); CREATE TABLE geheim(x text);"
        " CREATE SCHEMA privat; CREATE TABLE privat.notizen(x text);"
        " CREATE ROLE leser LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public, vertrieb,"
        " privat TO leser; REVOKE SELECT ON geheim FROM leser; GRANT USAGE ON SCHEMA vertrieb"
        " TO leser"));
    std::string base = "host = " + server.Socket() + "\nport = 5433\ndbname = postgres\n";
    auto tables = [&] {
        std::vector<std::string> names;
        std::string name;
        for (int32_t i = 0; drv.Get(SVC_TABLENAME, 0, i, name, SVC_NAME_COUNT); i++)
            names.push_back(name);
        return names;
    };
    // Visible before qualified, tables before views; no partition, nothing the user may not
    // read (a table not granted, a schema without USAGE), nothing of the server's own.
    const std::vector<std::string> all = {"kunden", "teile", "koeln", "vertrieb.\"Lieferanten\""};
    std::string any = Describe("any.pgq", base + "user = leser\n");
    ASSERT_EQ(drv.Open(any), 1) << LastError(drv);
    EXPECT_EQ(tables(), all);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 100001);
    EXPECT_EQ(Name(drv, 1), "name");

    // Each listed name opens its own records; the choice outlives the next opening.
    struct {
        std::string table, first;
        int32_t count;
    } chosen[] = {{"teile", "3", 1}, {"koeln", "Müller", 1}, {"vertrieb.\"Lieferanten\"", "L1", 1}};
    for (const auto &c : chosen) {
        EXPECT_EQ(SetOption(drv, "TABLE=" + c.table), 1);
        ASSERT_EQ(drv.Open(any), 1) << c.table << LastError(drv);
        EXPECT_EQ(drv(SVC_RECORDCOUNT), c.count) << c.table;
        EXPECT_EQ(Field(drv, 0, 0), c.first) << c.table;
        EXPECT_EQ(tables(), all) << c.table;
    }
    // A description that names its table keeps to it: nothing listed, no choice taken (a
    // TABLE= of the settings for every file must not change it).
    ASSERT_EQ(drv.Open(Describe("view.pgq", base + "user = leser\ntable = koeln\n")), 1);
    EXPECT_EQ(Field(drv, 0, 0), "Müller");
    EXPECT_EQ(tables(), std::vector<std::string>());
    // A choice the database does not hold (or may not be read) is refused with its name; a
    // query's description lists nothing and takes no choice either.
    for (const char *table : {"nosuch", "geheim"}) {
        SetOption(drv, std::string("TABLE=") + table);
        EXPECT_EQ(drv.Open(any), 0) << table;
        EXPECT_NE(LastError(drv).find(std::string("the table ") + table), std::string::npos)
            << LastError(drv);
    }
    ASSERT_EQ(drv.Open(Describe("q.pgq", base + "user = leser\nquery = SELECT 1 AS eins\n")), 1)
        << LastError(drv);
    EXPECT_EQ(Name(drv, 0), "eins");
    EXPECT_EQ(tables(), std::vector<std::string>());
    SetOption(drv, "TABLE=");
    // A database of nothing to read says so.
    ASSERT_TRUE(server.Sql("CREATE DATABASE leer"));
    EXPECT_EQ(drv.Open(Describe("leer.pgq", "host = " + server.Socket() +
                                                "\nport = 5433\ndbname = leer\nuser = leser\n")),
              0);
    EXPECT_NE(LastError(drv).find("holds no table or view"), std::string::npos) << LastError(drv);
}
