/*
 * mailbook.cpp - the address books mail programs keep in SQLite files, read-only, one record
 * per contact with the vCard driver's fields (drivers/vcard):
 *   - Thunderbird's abook.sqlite: a table properties(card, name, value), one row per property
 *     of a contact. A contact that holds its whole vCard (the property _vCard) is read from it;
 *     older ones from the named properties (FirstName, PrimaryEmail, HomeCity, ...).
 *   - Evolution's contacts.db: the table folders lists the address books; each one's table of
 *     that name keeps a contact's vCard in its column vcard (contact lists are passed over).
 * The kind is told by the schema, not the name, so a renamed copy opens too. The contacts are
 * read in one pass at SVC_OPEN, in one read transaction (the file may be in use by the mail
 * program: it is opened read-only, each opening sees the book as it is then), and numbered in
 * the order they were added. The connection stays open, holding no lock between reads, so that
 * at each popup (SVC_REFRESH) the data version shows whether the mail program committed a
 * change since; the book is then read again, as it is when a new file replaced the old.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"
#include "vcard.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace vcard = datapop::vcard;

const char kIdentification[] = "Address book (Thunderbird, Evolution)";
const char kMask[] = "*.SQLITE;*.DB";
constexpr char kMagic[] = "SQLite format 3"; // and a zero byte: the first 16 bytes of the file
constexpr int kBusyMs = 800;

struct SqliteBook {
    sqlite3 *db = nullptr; // open while the book is, for the data version
    std::string error;
    std::string path; // the file open, for a refresh
    dev_t device = 0; // and which file it was: a new one renamed over it is read anew
    ino_t inode = 0;
    int version = -1;      // PRAGMA data_version of the snapshot read
    std::string readError; // why a refresh could not read the changed book
} Sql;

std::string Text(sqlite3_stmt *s, int c) {
    const unsigned char *t = sqlite3_column_text(s, c);
    return t ? std::string(reinterpret_cast<const char *>(t), (size_t)sqlite3_column_bytes(s, c))
             : std::string();
}

sqlite3_stmt *Prepare(const std::string &sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(Sql.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

bool HasColumns(const std::string &table, std::initializer_list<const char *> columns) {
    for (const char *c : columns) {
        sqlite3_stmt *s = Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        if (!s)
            return false;
        sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, c, -1, SQLITE_STATIC);
        bool found = sqlite3_step(s) == SQLITE_ROW;
        sqlite3_finalize(s);
        if (!found)
            return false;
    }
    return true;
}

std::string Quote(const std::string &name) {
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// A Thunderbird contact kept in named properties, as the vCard properties they stand for.
void AddNamedProperties(std::map<std::string, std::string> &p) {
    using namespace datapop::vcard;
    Contacts &c = vcard::Book;
    auto one = [&](const char *name, unsigned types, const char *key) {
        c.AddProperty(name, types, {p[key]});
    };
    c.BeginCard();
    one("FN", 0, "DisplayName");
    c.AddProperty("N", 0, {p["LastName"], p["FirstName"]});
    c.AddProperty("ORG", 0, {p["Company"], p["Department"]});
    one("TITLE", 0, "JobTitle");
    // Home first: the address a card shows first where nothing says which it is.
    for (const char *set : {"Home", "Work"}) {
        std::string s = set;
        c.AddProperty("ADR", s == "Home" ? kHome : kWork,
                      {"", p[s + "Address2"], p[s + "Address"], p[s + "City"], p[s + "State"],
                       p[s + "ZipCode"], p[s + "Country"]});
    }
    one("EMAIL", 0, "PrimaryEmail");
    one("EMAIL", 0, "SecondEmail");
    one("TEL", kWork, "WorkPhone");
    one("TEL", kHome, "HomePhone");
    one("TEL", kCell, "CellularNumber");
    one("TEL", kFax, "FaxNumber");
    one("TEL", kPager, "PagerNumber");
    one("NOTE", 0, "Notes");
    const std::string &year = p["BirthYear"], &month = p["BirthMonth"], &day = p["BirthDay"];
    if (!month.empty() && !day.empty()) {
        auto two = [](const std::string &v) { return v.size() == 1 ? "0" + v : v; };
        std::string bday = (year.empty() ? "-" : year) + "-" + two(month) + "-" + two(day);
        c.AddProperty("BDAY", 0, {bday});
    }
    c.EndCard();
}

// A card's rows as they come, kept while they follow each other (buffers reused: no
// allocation a row once they have grown).
struct CardRows {
    std::string id, vcard;
    std::vector<std::pair<std::string, std::string>> named;
    size_t count = 0;
    void Add(sqlite3_stmt *s) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
        const char *value = reinterpret_cast<const char *>(sqlite3_column_text(s, 2));
        size_t length = value ? (size_t)sqlite3_column_bytes(s, 2) : 0;
        if (name && std::strcmp(name, "_vCard") == 0) {
            vcard.assign(value ? value : "", length);
            return;
        }
        if (count == named.size())
            named.emplace_back();
        named[count].first.assign(name ? name : "");
        named[count++].second.assign(value ? value : "", length);
    }
    void Flush() {
        if (vcard.empty() || vcard::Book.AddCards(vcard) == 0) {
            std::map<std::string, std::string> props; // an older contact
            for (size_t i = 0; i < count; i++)
                props[named[i].first] = named[i].second; // the later row of a name
            AddNamedProperties(props);
        }
        vcard.clear();
        count = 0;
    }
};

// The cards of rows grouped by card, in the order the statement gives them; false when the
// statement failed, or with `grouped` unset when a card's rows did not all follow each other.
bool ReadCards(sqlite3_stmt *s, bool *grouped) {
    CardRows card;
    std::unordered_set<size_t> seen; // hashes of the cards before (a collision: a slower read)
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const char *c = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        std::string_view id(c ? c : "", c ? (size_t)sqlite3_column_bytes(s, 0) : 0);
        if (first || id != card.id) {
            if (!first)
                card.Flush();
            if (grouped && !seen.insert(std::hash<std::string_view>()(id)).second) {
                *grouped = false;
                break;
            }
            card.id.assign(id);
            first = false;
        }
        card.Add(s);
    }
    if (!first && rc == SQLITE_DONE)
        card.Flush();
    sqlite3_finalize(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool ReadThunderbird() {
    // Cards in the order they were added, by the first row each has. The program writes a
    // card's rows together, so the rows in the table's order mostly are the cards in order
    // (grouping and sorting them in SQL took two thirds of the opening); where they are not,
    // SQL groups them.
    bool grouped = true;
    sqlite3_stmt *s = Prepare("SELECT card, name, value FROM properties ORDER BY rowid");
    if (!s || !ReadCards(s, &grouped))
        return false;
    if (grouped)
        return true;
    vcard::Book.Clear();
    s = Prepare("SELECT p.card, p.name, p.value FROM properties p JOIN"
                " (SELECT card, min(rowid) AS first FROM properties GROUP BY card)"
                " f ON f.card = p.card ORDER BY f.first, p.rowid");
    return s && ReadCards(s, nullptr);
}

bool ReadEvolution(const std::vector<std::string> &tables) {
    for (const std::string &t : tables) {
        std::string sql = "SELECT vcard FROM " + Quote(t);
        if (HasColumns(t, {"is_list"}))
            sql += " WHERE is_list IS NOT 1";
        sqlite3_stmt *s = Prepare(sql + " ORDER BY rowid");
        if (!s)
            return false;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char *v = sqlite3_column_text(s, 0);
            if (v)
                vcard::Book.AddCards(std::string_view(reinterpret_cast<const char *>(v),
                                                      (size_t)sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            return false;
    }
    return true;
}

// Evolution's address-book tables: those the table folders names that keep a vcard column.
std::vector<std::string> EvolutionTables() {
    std::vector<std::string> tables;
    if (!HasColumns("folders", {"folder_id"}))
        return tables;
    sqlite3_stmt *s = Prepare("SELECT folder_id FROM folders ORDER BY rowid");
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string t = Text(s, 0);
        if (HasColumns(t, {"uid", "vcard"}))
            tables.push_back(t);
    }
    sqlite3_finalize(s);
    return tables;
}

// The number SQLite moves whenever another connection commits to the file.
int DataVersion() {
    sqlite3_stmt *s = Prepare("PRAGMA data_version");
    int v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

void CloseBook() {
    if (Sql.db)
        sqlite3_close_v2(Sql.db);
    Sql.db = nullptr;
}

int Fail(const std::string &why) {
    Sql.error = why;
    if (Sql.db && sqlite3_errcode(Sql.db) != SQLITE_OK)
        Sql.error += std::string(": ") + sqlite3_errmsg(Sql.db);
    CloseBook();
    vcard::Book.Clear();
    return 0;
}

int Open(const char *path) {
    CloseBook();
    vcard::Book.Clear();
    Sql.error.clear();
    Sql.readError.clear();
    Sql.path = path;
    {
        int fd = DrvOpenRead(path);
        if (fd < 0)
            return Fail("cannot read the file");
        char head[16] = {};
        long n = DrvReadAt(fd, head, sizeof head, 0);
        DrvClose(fd);
        if (n != (long)sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0)
            return Fail("not an SQLite database file");
    }
    if (sqlite3_open_v2(path, &Sql.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return Fail("cannot open the database");
    // The mail program writing a change is waited for, as long as a popup may take.
    sqlite3_busy_timeout(Sql.db, kBusyMs);
    struct stat st;
    if (stat(path, &st) == 0) {
        Sql.device = st.st_dev;
        Sql.inode = st.st_ino;
    }
    // One snapshot for the schema, every table and the data version that names it.
    if (sqlite3_exec(Sql.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail("cannot read the address book");
    bool read;
    if (HasColumns("properties", {"card", "name", "value"})) {
        read = ReadThunderbird();
    } else if (std::vector<std::string> tables = EvolutionTables(); !tables.empty()) {
        read = ReadEvolution(tables);
    } else {
        return Fail("not an address book of Thunderbird or Evolution (no table properties(card, "
                    "name, value), no Evolution folder with a vcard column)");
    }
    if (!read)
        return Fail("cannot read the address book");
    Sql.version = DataVersion();
    sqlite3_exec(Sql.db, "COMMIT", nullptr, nullptr, nullptr); // lets go of the read lock
    vcard::Book.Finish();
    return 1;
}

const char *LastError() {
    return Sql.error.c_str();
}

void Close() {
    CloseBook();
    Sql.path.clear();
    vcard::Close();
}

// The book read again when the mail program committed since (a checkpoint of its journal
// into the file moves the file's bytes, not the data version: not read) or a new file took the
// old one's place.
int Refresh(int begin) {
    if (Sql.path.empty())
        return 0;
    if (!begin)
        return 1; // no statement stays active: no lock is held
    struct stat st;
    if (Sql.db && stat(Sql.path.c_str(), &st) == 0 && st.st_dev == Sql.device &&
        st.st_ino == Sql.inode) {
        // The mail program still writing after kBusyMs: the book as it was, asked again at the
        // next popup (reading it anew would fail alike and leave no records).
        int version = DataVersion();
        if (version < 0 || version == Sql.version)
            return 1;
    }
    std::string path = Sql.path; // Open starts by forgetting it
    if (Open(path.c_str()))
        return 2;
    Sql.readError = Sql.error;
    return 3;
}

const char *ReadError() {
    return Sql.readError.c_str();
}

const DrvModule Module =
    vcard::ContactModule(kIdentification, kMask, Open, LastError, Close, Refresh, ReadError);

} // namespace

DRV_ENTRY(Module)
