// A search the database narrows down (SVC_SCANRANGE) against the search that reads every value:
// the same hits, values and results over the tests' PostgreSQL server, for a table with a key
// and one without (rows deleted in its pages), in tables large enough to be scanned in parts,
// and over SQLite files the sqlite3 program writes (rowids with and without gaps, values of
// every storage class), with values that hold LIKE's wild cards, backslashes and quotes,
// characters that fold to ASCII letters, NULLs, numbers, padded and boolean columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "pgserver.h"
#include "search.h"
#include "searchfound.h"

namespace fs = std::filesystem;
using datapop::test::PgServer;

namespace {

using datapop::test::Found;

Found Search(DBHANDLE db, const std::string &text, uint16_t field, bool prefilter) {
    return datapop::test::SearchFound(db, text, field, prefilter);
}

std::string Value(DBHANDLE db, uint16_t field, uint32_t record) {
    std::string v;
    ReadWholeField(db, field, int32_t(record), &v);
    return v;
}

class ServerScan : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new PgServer;
        std::string why;
        if (!server_->Start(why)) {
            skip_ = why;
            return;
        }
        // 200,000 rows (three parts); every 29th name NULL, every eighth of the others one of
        // the texts that LIKE or folding could get wrong (few enough for the server to bring
        // them: a part brings at most a sixteenth of its rows), with or without a number.
        server_->Sql("CREATE TABLE namen(nr integer PRIMARY KEY, name text, zahl numeric,"
                     " kurz char(6), wahr boolean, ort varchar(20))");
        server_->Sql("INSERT INTO namen SELECT i, CASE WHEN i % 29 = 0 THEN NULL"
                     " WHEN i % 8 <> 0 THEN 'Name ' || i ELSE"
                     " (ARRAY['Meier', 'MEIER', 'Obermeier', 'meier_x', 'Me_er', 'Me%er', '100%',"
                     " 'a_b', 'Back\\slash', 'O''Brien', '\"Quoted\"', 'Stra\u00dfe', 'STRASSE',"
                     " '\u212aelvin', '\u0130stanbul', 'Wei\u017fer', '\ufb01sch', 'M\u00fcller',"
                     " 'Mei\u0308er', '', ' meier', 'Schmidt', 'x'])[i / 8 % 23 + 1] ||"
                     " CASE WHEN i % 3 = 0 THEN '' ELSE ' ' || i END END, round(i / 4.0, 2),"
                     " (ARRAY['Meier', 'ab', 'K\u00f6ln', '_'])[i % 4 + 1], i % 5 = 0,"
                     " CASE WHEN i % 7 = 0 THEN NULL ELSE 'Ort ' || (i % 11) END"
                     " FROM generate_series(1, 200000) AS i");
        // Physical order unlike the key's, and holes where rows were deleted.
        server_->Sql("CREATE TABLE namen_ohne AS SELECT * FROM namen ORDER BY nr % 10, nr DESC");
        server_->Sql("DELETE FROM namen_ohne WHERE nr % 1000 = 0 OR nr BETWEEN 60000 AND 60500");
        server_->Sql("ANALYZE");
        server_->Sql("ALTER SYSTEM SET log_statement = 'all'");
        server_->Sql("ALTER SYSTEM SET log_line_prefix = '%m [%p] %u: '");
        server_->Sql("SELECT pg_reload_conf()");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        SetProfilePath((fs::path(tmp_.path()) / "win.ini").string());
    }
    void TearDown() override { SetProfilePath(""); }
    DBHANDLE Open(const std::string &table, const std::string &user = "postgres") {
        fs::path pgq = fs::path(tmp_.path()) / (table + ".pgq");
        datapop::test::WriteFile(pgq, "host = " + server_->Socket() +
                                          "\nport = 5433\ndbname = postgres\nuser = " + user +
                                          "\ntable = " + table + "\n");
        return OpenDatabase((fs::path(DATAPOP_DIST_DIR) / "PGDRV.DBD").c_str(), pgq.c_str());
    }
    static PgServer *server_;
    static std::string skip_;
    datapop::test::TempDir tmp_;
};

PgServer *ServerScan::server_ = nullptr;
std::string ServerScan::skip_;

// Texts on the name: wild cards of LIKE, its escape, quotes, prefixes and parts, characters
// whose fold is ASCII (ß to ss, Kelvin sign, dotted I, long s, ligature), a text beyond ASCII
// and a phonetic search (neither narrowed down), one that finds nothing, and one that many rows
// hold (too many for the server to bring: read block by block).
const char *const kNameTexts[] = {
    "meier",   "*meier", "MEI",   "*me_er",  "*_",       "*%",     "100%",     "*\\",
    "back\\s", "*'",     "o'b",   "*\"q",    "*strasse", "*ss",    "*s",       "*kelvin",
    "k",       "*istan", "i",     "*weiser", "*fisch",   "*fi",    "*m\u00fc", "#meier",
    "*ei er",  "*er 1",  "*9999", " m",      "*nichtda", "*name 1"};
// Texts on the other fields: numbers, the padded field, the boolean (yes/no, which the server
// writes otherwise), the varchar.
const char *const kOtherTexts[] = {"*1", "*.25", "12", "*me", "*_", "*k", "y", "*es", "*ort 1"};

void ExpectSame(DBHANDLE db, const std::string &table) {
    ASSERT_NE(db, 0) << table;
    ASSERT_EQ(GetDbInfo(db)->FieldCount, 6);
    int finds = 0;
    for (uint16_t field = 1; field < 6; ++field) {
        std::vector<const char *> texts(std::begin(kOtherTexts), std::end(kOtherTexts));
        if (field == 1)
            texts.assign(std::begin(kNameTexts), std::end(kNameTexts));
        for (const char *text : texts) {
            Found with = Search(db, text, field, true);
            Found without = Search(db, text, field, false);
            EXPECT_EQ(without.hits, with.hits) << table << " field " << field << " " << text;
            EXPECT_EQ(without.values, with.values) << table << " field " << field << " " << text;
            EXPECT_EQ(without.result, with.result) << table << " " << text;
            finds += !without.hits.empty();
        }
    }
    EXPECT_GE(finds, 30) << table;
    CloseDatabase(db);
}

TEST_F(ServerScan, TableWithKeyFindsTheSame) {
    ExpectSame(Open("namen"), "namen");
}

TEST_F(ServerScan, TableWithoutKeyFindsTheSame) {
    ExpectSame(Open("namen_ohne"), "namen_ohne");
}

// A hit found by the server is shown with every field of its own row, and so are the records
// around it, before any block of the table was read.
TEST_F(ServerScan, HitsShownAsTheirRows) {
    for (const char *table : {"namen", "namen_ohne"}) {
        DBHANDLE db = Open(table);
        ASSERT_NE(db, 0);
        Found f = Search(db, "*brien 1", 1, true);
        ASSERT_GT(f.hits.size(), 100u) << table;
        std::vector<std::string> rows;
        for (uint32_t r : f.hits)
            for (uint32_t at : {r, r + 1})
                rows.push_back(Value(db, 0, at) + "|" + Value(db, 1, at) + "|" + Value(db, 3, at));
        CloseDatabase(db);

        db = Open(table); // every block read in a pass, as before the server found hits
        Found again = Search(db, "*brien 1", 1, false);
        EXPECT_EQ(again.hits, f.hits) << table;
        std::vector<std::string> read;
        for (uint32_t r : again.hits)
            for (uint32_t at : {r, r + 1})
                read.push_back(Value(db, 0, at) + "|" + Value(db, 1, at) + "|" + Value(db, 3, at));
        EXPECT_EQ(read, rows) << table;
        CloseDatabase(db);
    }
    // The server did the narrowing, in parts side by side.
    std::string log = datapop::test::ReadFile(server_->Socket() + "/log");
    EXPECT_NE(log.find("AS datapop_h"), std::string::npos);
    EXPECT_NE(log.find("SET TRANSACTION SNAPSHOT"), std::string::npos);
    EXPECT_NE(log.find(" = ANY($1"), std::string::npos); // the hits read by their locators
}

// A role the server lets have one session: the parts the other sessions would have scanned are
// scanned in the first one's, in its snapshot, and the search finds the same.
TEST_F(ServerScan, OneSessionScansEveryPart) {
    ASSERT_TRUE(server_->Sql("CREATE ROLE eins LOGIN CONNECTION LIMIT 1;"
                             " GRANT SELECT ON namen, namen_ohne TO eins"));
    for (const char *table : {"namen", "namen_ohne"}) {
        DBHANDLE db = Open(table, "eins");
        ASSERT_NE(db, 0) << table;
        for (const char *text : {"*meier", "*_", "o'b"}) {
            Found with = Search(db, text, 1, true);
            Found without = Search(db, text, 1, false);
            EXPECT_EQ(without.hits, with.hits) << table << " " << text;
            EXPECT_EQ(without.values, with.values) << table << " " << text;
            EXPECT_FALSE(with.hits.empty()) << table << " " << text;
        }
        CloseDatabase(db);
    }
    // Three parts for each of the six searches, each in the one session.
    std::istringstream log(datapop::test::ReadFile(server_->Socket() + "/log"));
    int parts = 0, refused = 0;
    for (std::string line; std::getline(log, line);) {
        parts += line.find(" eins: ") != std::string::npos &&
                 line.find("AS datapop_h") != std::string::npos;
        refused += line.find("too many connections for role \"eins\"") != std::string::npos;
    }
    EXPECT_EQ(parts, 18);
    EXPECT_GE(refused, 12);
}

// An SQLite file the sqlite3 program writes: 30,000 rows of names as text, integers, reals,
// BLOBs of UTF-8 text and of other bytes, and NULLs; `luecken` with rows deleted (its blocks
// found by a pass over the rowids), `dicht` without (found by arithmetic), both searched on
// four threads; a view and a WITHOUT ROWID table, searched in one pass.
class FileScan : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sqlite3 is not installed (Debian package sqlite3)";
        fs::path dir(tmp_.path());
        SetProfilePath((dir / "win.ini").string());
        WriteProfileString("DATAPOP", "THREADS", "4");
        file_ = dir / "namen.sqlite";
        std::string rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
            " SELECT i, CASE i % 9 WHEN 0 THEN NULL WHEN 1 THEN i WHEN 2 THEN i / 4.0 - 3"
            " WHEN 3 THEN CAST('Meier ' || i AS BLOB) WHEN 4 THEN x'4d65ff00' ELSE"
            " (SELECT v FROM w WHERE k = i % 13) || ' ' || i END, i % 7 FROM n;\n";
        datapop::test::WriteFile(
            dir / "make.sql",
            "CREATE TEMP TABLE w(k INTEGER PRIMARY KEY, v);\n"
            "INSERT INTO w VALUES (0, 'Meier'), (1, 'MEIER'), (2, 'Me_er'), (3, 'Me%er'),"
            " (4, 'Back\\slash'), (5, 'O''Brien'), (6, 'Stra\u00dfe'), (7, 'STRASSE'),"
            " (8, '\u212aelvin'), (9, '\u0130stanbul'), (10, '\ufb01sch'), (11, 'M\u00fcller'),"
            " (12, ' meier');\n"
            "CREATE TABLE luecken(id INTEGER PRIMARY KEY, name, gruppe INTEGER);\n"
            "INSERT INTO luecken " +
                rows +
                "INSERT INTO luecken VALUES (40000, -0.0, 1), (40001, 0.1, 2);\n"
                "DELETE FROM luecken WHERE id % 1000 = 0;\n"
                "CREATE TABLE dicht(id INTEGER PRIMARY KEY, name, gruppe INTEGER);\n"
                "INSERT INTO dicht " +
                rows +
                "CREATE VIEW sicht AS SELECT name, gruppe, id FROM luecken WHERE gruppe <> 3;\n"
                "CREATE TABLE ohne(id INTEGER PRIMARY KEY, name, gruppe) WITHOUT ROWID;\n"
                "INSERT INTO ohne SELECT * FROM luecken;\n");
        ASSERT_EQ(
            std::system(("sqlite3 '" + file_.string() + "' < '" + (dir / "make.sql").string() + "'")
                            .c_str()),
            0);
    }
    void TearDown() override {
        SetDriverOption("TABLE", "");
        SetProfilePath("");
    }
    DBHANDLE Open(const char *table) {
        SetDriverOption("TABLE", table);
        return OpenDatabase((fs::path(DATAPOP_DIST_DIR) / "SQLITEDRV.DBD").c_str(), file_.c_str());
    }
    datapop::test::TempDir tmp_;
    fs::path file_;
};

TEST_F(FileScan, TablesAndViewsFindTheSame) {
    const char *const texts[] = {"meier", "*meier", "*me_er",  "*_",     "*%",  "*\\",
                                 "*o'b",  "*ss",    "*kelvin", "*istan", "*fi", "*m\u00fc",
                                 "*1",    "*.25",   "-2",      "*0.0",   "*me", "3"};
    for (const char *table : {"luecken", "dicht", "sicht", "ohne"}) {
        DBHANDLE db = Open(table);
        ASSERT_NE(db, 0) << table;
        int finds = 0;
        for (uint16_t field = 0; field < 3; ++field)
            for (const char *text : texts) {
                Found with = Search(db, text, field, true);
                // The hits' values as they are read afterwards (kept from the search).
                std::vector<std::string> after;
                for (uint32_t r : with.hits)
                    after.push_back(Value(db, field, r));
                Found without = Search(db, text, field, false);
                std::vector<std::string> read;
                for (uint32_t r : without.hits)
                    read.push_back(Value(db, field, r));
                EXPECT_EQ(without.hits, with.hits) << table << " field " << field << " " << text;
                EXPECT_EQ(without.values, with.values) << table << " " << text;
                EXPECT_EQ(without.result, with.result) << table << " " << text;
                EXPECT_EQ(read, after) << table << " field " << field << " " << text;
                finds += !without.hits.empty();
            }
        EXPECT_GE(finds, 20) << table;
        CloseDatabase(db);
    }
}

} // namespace
