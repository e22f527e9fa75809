/*
 * ldapdrv.cpp - the entries of an LDAP directory, read-only, named by a description file
 * NAME.LDAP:
 *
 *   uri = ldap://ldap.example.com     (ldaps:// for TLS from the start)
 *   starttls = yes                    (ldap:// made TLS before the bind; default no)
 *   base = ou=people,dc=example,dc=com
 *   filter = (objectClass=inetOrgPerson)          (default (objectClass=*))
 *   attributes = cn, sn, givenName, mail, telephoneNumber, street, postalCode, l
 *   bind = cn=reader,dc=example,dc=com            (none: an anonymous bind)
 *   password_file = ~/.config/datapop/ldap.pw     (mode 0600; else the desktop's secret store)
 *   timeout = 10                                  (seconds for connecting and each answer)
 *
 * A password is never in the description (one that names password= is refused): it is looked
 * up in the desktop's secret store (libsecret, the attributes "server" = the URI and "user" =
 * the bind DN), else read from password_file, which must be the user's and readable by no one
 * else. The entries are read at SVC_OPEN with the paged results control (RFC 2696), 1,000 an
 * answer, so a directory larger than the server's size limit for one search opens whole; one
 * opening is one search. Each attribute is a field; an attribute with several values in some
 * entry is numbered (mail1, mail2, ...) as often as the entry with the most has. Values are the
 * directory's UTF-8. Once read, the entries stay readable if the server goes away.
 *
 * At each popup (SVC_REFRESH) the driver asks whether anything changed: where the server keeps
 * a change counter for its database (OpenLDAP's contextCSN with the syncprov overlay, Active
 * Directory's highestCommittedUSN, 389 Directory Server's lastusn with its USN plugin), one bind
 * and two small searches tell it, read before the entries so that a change while they are read
 * shows next time. Elsewhere, and when the counter moved, the search is made again with the same
 * paging and timeout (a timestamp search would miss removed entries). The new entries replace the
 * old only when they differ; a server away keeps the old.
 */
#include "drvdescribe.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvsecret.h"
#include "svcproto.h"

#include <ldap.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kIdentification[] = "LDAP directory";
const char kMask[] = "*.LDAP";
constexpr int kPageSize = 1000;
constexpr long kMaxPassword = 4096;

struct Description {
    std::string uri, base, filter = "(objectClass=*)", bind, passwordFile;
    std::vector<std::string> attributes;
    bool startTls = false;
    int timeout = 10;
};

struct Directory {
    std::string error;
    std::vector<std::string> names;
    uint16_t fields = 0;
    uint32_t count = 0;
    // Values of every entry: cells (attribute << 16 | value number, offset, length) in pool.
    struct Cell {
        uint32_t key, offset, length;
        bool operator==(const Cell &) const = default;
    };
    std::string pool;
    std::vector<Cell> cells;
    std::vector<uint32_t> starts{0}; // entry r: cells[starts[r], starts[r + 1])
    bool open = false;
    Description description; // of the directory open, for a refresh
    std::string mark;        // the change counters read before the entries (ChangeMark)
    bool Same(const Directory &o) const {
        return names == o.names && pool == o.pool && cells == o.cells && starts == o.starts;
    }
} Dir;

void Clear() {
    Dir.names.clear();
    Dir.fields = 0;
    Dir.count = 0;
    Dir.pool.clear();
    Dir.pool.shrink_to_fit();
    Dir.cells.clear();
    Dir.cells.shrink_to_fit();
    Dir.starts.assign(1, 0);
}

int Fail(const std::string &why) {
    Clear();
    Dir.open = false;
    Dir.error = why;
    return 0;
}

int DescribeLine(void *context, const char *key, const char *value) {
    Description &d = *static_cast<Description *>(context);
    std::string k = key, v = value;
    if (k == "uri") {
        d.uri = v;
    } else if (k == "base") {
        d.base = v;
    } else if (k == "filter") {
        d.filter = v;
    } else if (k == "bind" || k == "binddn") {
        d.bind = v;
    } else if (k == "password_file") {
        d.passwordFile = datapop::secret::HomePath(v);
    } else if (k == "starttls") {
        d.startTls = v == "yes" || v == "true" || v == "1";
    } else if (k == "timeout") {
        d.timeout = std::max(1, std::atoi(v.c_str()));
    } else if (k == "attributes") {
        for (size_t from = 0; from <= v.size();) {
            size_t comma = v.find_first_of(", ", from);
            std::string a = v.substr(from, comma == v.npos ? v.npos : comma - from);
            if (!a.empty())
                d.attributes.push_back(a);
            if (comma == v.npos)
                break;
            from = comma + 1;
        }
    } else if (k == "password" || k == "bindpw") {
        Dir.error = "the description must not hold a password: put it in the desktop's secret "
                    "store or a file of mode 0600 (password_file=)";
        return 0;
    }
    return 1;
}

const char *const kKeys[] = {"uri",     "base",     "filter",        "attributes",
                             "bind",    "binddn",   "password_file", "starttls",
                             "timeout", "password", "bindpw",        nullptr};

// Reads the description; false with Dir.error set when it cannot be used.
bool ReadDescription(const char *path, Description &d) {
    DrvDescription text;
    bool read = DrvReadDescription(path, kKeys, &text);
    if (!read)
        Dir.error = text.Error;
    for (size_t i = 0; read && i < text.Count; i++)
        read = DescribeLine(&d, text.Keys[i], text.Values[i]);
    DrvFreeDescription(&text);
    return read;
}

// The bind password from the desktop's secret store, else the password file; false with a
// reason when neither has it.
bool Password(const Description &d, std::string &password) {
    password = datapop::secret::Lookup(d.uri, d.bind);
    if (!password.empty())
        return true;
    if (d.passwordFile.empty()) {
        Dir.error = "no password for " + d.bind +
                    ": none in the secret store, and the description names no password_file";
        return false;
    }
    if (!datapop::secret::PrivateFile(d.passwordFile, Dir.error))
        return false;
    int fd = DrvOpenRead(d.passwordFile.c_str());
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size > kMaxPassword) {
        if (fd >= 0)
            DrvClose(fd);
        Dir.error = "cannot read the password file " + d.passwordFile;
        return false;
    }
    password.assign((size_t)st.st_size, '\0');
    long n = DrvReadAt(fd, password.data(), password.size(), 0);
    DrvClose(fd);
    if (n != (long)password.size()) {
        Dir.error = "cannot read the password file " + d.passwordFile;
        return false;
    }
    password = password.substr(0, password.find_first_of("\r\n")); // the first line
    return true;
}

std::string Reason(LDAP *ld, int rc) {
    std::string why = ldap_err2string(rc);
    char *diagnostic = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic) {
        if (*diagnostic)
            why += std::string(" (") + diagnostic + ")";
        ldap_memfree(diagnostic);
    }
    return why;
}

struct Connection {
    LDAP *ld = nullptr;
    ~Connection() {
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
};

bool Connect(const Description &d, Connection &c) {
#ifdef LDAPDRV_NO_CONNECT
    (void)c;
    Dir.error = "cannot reach the directory " + d.uri + " (this build connects to no server)";
    return false;
#endif
    int rc = ldap_initialize(&c.ld, d.uri.c_str());
    if (rc != LDAP_SUCCESS) {
        Dir.error =
            "the URI " + d.uri + " is not one the directory library takes: " + Reason(nullptr, rc);
        return false;
    }
    int version = LDAP_VERSION3;
    ldap_set_option(c.ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(c.ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    struct timeval tv = {d.timeout, 0};
    ldap_set_option(c.ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(c.ld, LDAP_OPT_TIMEOUT, &tv);
    if (d.startTls && (rc = ldap_start_tls_s(c.ld, nullptr, nullptr)) != LDAP_SUCCESS) {
        Dir.error =
            "cannot make the connection to " + d.uri + " secure (StartTLS): " + Reason(c.ld, rc);
        return false;
    }
    std::string password;
    if (!d.bind.empty() && !Password(d, password))
        return false;
    struct berval cred = {password.size(), password.data()};
    rc = ldap_sasl_bind_s(c.ld, d.bind.empty() ? nullptr : d.bind.c_str(), LDAP_SASL_SIMPLE, &cred,
                          nullptr, nullptr, nullptr);
    std::fill(password.begin(), password.end(), '\0');
    if (rc == LDAP_INVALID_CREDENTIALS) {
        Dir.error = "the directory refused the password of " + d.bind;
        return false;
    }
    if (rc != LDAP_SUCCESS) {
        Dir.error = "cannot reach the directory " + d.uri + ": " + Reason(c.ld, rc);
        return false;
    }
    return true;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The values of attrs (and their subtypes) of the one entry at dn, in the order the server
// sends them; false when the search failed.
bool BaseAttributes(const Description &d, Connection &c, const std::string &dn,
                    std::vector<const char *> attrs, Attributes &out) {
    attrs.push_back(nullptr);
    struct timeval tv = {d.timeout, 0};
    LDAPMessage *result = nullptr;
    int rc =
        ldap_search_ext_s(c.ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)",
                          const_cast<char **>(attrs.data()), 0, nullptr, nullptr, &tv, 1, &result);
    LDAPMessage *e = rc == LDAP_SUCCESS ? ldap_first_entry(c.ld, result) : nullptr;
    BerElement *ber = nullptr;
    for (char *a = e ? ldap_first_attribute(c.ld, e, &ber) : nullptr; a;
         a = ldap_next_attribute(c.ld, e, ber)) {
        struct berval **values = ldap_get_values_len(c.ld, e, a);
        for (size_t i = 0; values && values[i]; i++)
            out.emplace_back(a, std::string(values[i]->bv_val, values[i]->bv_len));
        ldap_value_free_len(values);
        ldap_memfree(a);
    }
    if (ber)
        ber_free(ber, 0);
    ldap_msgfree(result);
    return rc == LDAP_SUCCESS;
}

// A DN compared without case and without blanks after its commas.
std::string PlainDn(const std::string &dn) {
    std::string out;
    for (size_t i = 0; i < dn.size(); i++)
        if (!(dn[i] == ' ' && i && dn[i - 1] == ','))
            out += (char)std::tolower((unsigned char)dn[i]);
    return out;
}

// The server's change counters for the database that holds the base, as text; empty when it
// keeps none (or the asking failed): then nothing cheap tells a change.
std::string ChangeMark(const Description &d, Connection &c) {
    Attributes root, csn;
    if (!BaseAttributes(d, c, "", {"highestCommittedUSN", "lastusn", "namingContexts"}, root))
        return {};
    std::string mark, base = PlainDn(d.base), suffix;
    for (const auto &[name, value] : root) {
        std::string n = PlainDn(name);
        if (n == "namingcontexts") {
            // The longest naming context the base lies in.
            std::string p = PlainDn(value);
            bool holds = base.size() >= p.size() &&
                         base.compare(base.size() - p.size(), p.size(), p) == 0 &&
                         (base.size() == p.size() || base[base.size() - p.size() - 1] == ',');
            if (holds && p.size() > PlainDn(suffix).size())
                suffix = value;
        } else {
            mark += name + "=" + value + "\n"; // highestCommittedUSN, lastusn;BACKEND
        }
    }
    if (!suffix.empty() && !BaseAttributes(d, c, suffix, {"contextCSN"}, csn))
        return {};
    for (const auto &[name, value] : csn)
        if (PlainDn(name) == "contextcsn")
            mark += name + "=" + value + "\n";
    return mark.empty() ? mark : suffix + "\n" + mark;
}

// Reads every entry the search finds, a page at a time; the most values an attribute had in
// one entry into most[].
bool Search(const Description &d, Connection &c, std::vector<uint32_t> &most) {
    std::vector<char *> attrs;
    for (const std::string &a : d.attributes)
        attrs.push_back(const_cast<char *>(a.c_str()));
    attrs.push_back(nullptr);
    struct berval cookie = {0, nullptr};
    struct timeval tv = {d.timeout, 0};
    for (;;) {
        LDAPControl *page = nullptr;
        int rc = ldap_create_page_control(c.ld, kPageSize, &cookie, 0, &page);
        if (rc != LDAP_SUCCESS) {
            Dir.error = "cannot ask for paged results: " + Reason(c.ld, rc);
            return false;
        }
        LDAPControl *controls[] = {page, nullptr};
        LDAPMessage *result = nullptr;
        rc = ldap_search_ext_s(c.ld, d.base.c_str(), LDAP_SCOPE_SUBTREE, d.filter.c_str(),
                               attrs.data(), 0, controls, nullptr, &tv, LDAP_NO_LIMIT, &result);
        ldap_control_free(page);
        if (cookie.bv_val)
            ber_memfree(cookie.bv_val);
        cookie = {0, nullptr};
        if (rc != LDAP_SUCCESS && rc != LDAP_PARTIAL_RESULTS) {
            ldap_msgfree(result);
            Dir.error = rc == LDAP_TIMEOUT ? "the directory " + d.uri + " did not answer within " +
                                                 std::to_string(d.timeout) + " s"
                                           : "the search failed: " + Reason(c.ld, rc);
            return false;
        }
        for (LDAPMessage *e = ldap_first_entry(c.ld, result); e; e = ldap_next_entry(c.ld, e)) {
            for (size_t a = 0; a < d.attributes.size(); a++) {
                struct berval **values = ldap_get_values_len(c.ld, e, d.attributes[a].c_str());
                uint32_t n = 0;
                for (; values && values[n] && n < 0xFFFF; n++) {
                    Dir.cells.push_back({(uint32_t)a << 16 | n, (uint32_t)Dir.pool.size(),
                                         (uint32_t)values[n]->bv_len});
                    Dir.pool.append(values[n]->bv_val, values[n]->bv_len);
                }
                most[a] = std::max(most[a], n);
                ldap_value_free_len(values);
            }
            Dir.starts.push_back((uint32_t)Dir.cells.size());
            if (Dir.pool.size() > 0x7FFFFFFF || Dir.starts.size() > 0x7FFFFFFF) {
                ldap_msgfree(result);
                Dir.error = "the directory's entries are more than 2 GB";
                return false;
            }
        }
        LDAPControl **returned = nullptr;
        int err = 0;
        rc = ldap_parse_result(c.ld, result, &err, nullptr, nullptr, nullptr, &returned, 1);
        if (rc != LDAP_SUCCESS || (err != LDAP_SUCCESS && err != LDAP_SIZELIMIT_EXCEEDED)) {
            ldap_controls_free(returned);
            Dir.error = "the search failed: " + Reason(c.ld, rc != LDAP_SUCCESS ? rc : err);
            return false;
        }
        LDAPControl *response =
            returned ? ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr) : nullptr;
        ber_int_t estimate = 0;
        bool more = false;
        if (response &&
            ldap_parse_pageresponse_control(c.ld, response, &estimate, &cookie) == LDAP_SUCCESS)
            more = cookie.bv_len > 0;
        ldap_controls_free(returned);
        if (err == LDAP_SIZELIMIT_EXCEEDED && !more) {
            Dir.error = "the directory stopped at its size limit (it does not page this search)";
            return false;
        }
        if (!more)
            break;
    }
    if (cookie.bv_val)
        ber_memfree(cookie.bv_val);
    return true;
}

// The entries into Dir (cleared before) over a connection made and bound, mark the change
// counters read before; false with Dir.error set.
bool Read(const Description &d, Connection &c, const std::string &mark) {
    Clear();
    Dir.mark = mark;
    std::vector<uint32_t> most(d.attributes.size(), 0);
    if (!Search(d, c, most))
        return false;
    // Fields: each attribute once, or numbered where an entry has several values.
    std::vector<uint32_t> base(d.attributes.size());
    for (size_t a = 0; a < d.attributes.size(); a++) {
        base[a] = (uint32_t)Dir.names.size();
        if (most[a] <= 1)
            Dir.names.push_back(d.attributes[a]);
        else
            for (uint32_t i = 1; i <= most[a] && Dir.names.size() < 0x7FFF; i++)
                Dir.names.push_back(d.attributes[a] + std::to_string(i));
    }
    for (auto &cell : Dir.cells) {
        uint32_t field = base[cell.key >> 16] + (cell.key & 0xFFFF);
        cell.key = field < Dir.names.size() ? field : UINT32_MAX;
    }
    Dir.fields = (uint16_t)Dir.names.size();
    Dir.count = (uint32_t)(Dir.starts.size() - 1);
    return true;
}

int Open(const char *path) {
    Clear();
    Dir.open = false;
    Dir.error.clear();
    Description d;
    if (!ReadDescription(path, d))
        return Fail(Dir.error);
    if (d.uri.empty() || d.base.empty() || d.attributes.empty())
        return Fail("the description needs uri=, base= and attributes=");
    if (d.attributes.size() > 1000)
        return Fail("the description names more than 1,000 attributes");
    Connection c;
    if (!Connect(d, c) || !Read(d, c, ChangeMark(d, c)))
        return Fail(Dir.error);
    Dir.open = true;
    Dir.description = std::move(d);
    return 1;
}

int Refresh(int begin) {
    if (!Dir.open)
        return 0;
    if (!begin)
        return 1; // no connection is kept between searches
    Connection c;
    if (!Connect(Dir.description, c))
        return 1; // the entries as they were; the reason in Dir.error
    std::string mark = ChangeMark(Dir.description, c);
    if (!mark.empty() && mark == Dir.mark) {
        Dir.error.clear();
        return 1;
    }
    Directory before = std::move(Dir);
    Dir.description = before.description;
    Dir.open = true;
    if (!Read(Dir.description, c, mark)) {
        std::string why = std::move(Dir.error);
        Dir = std::move(before);
        Dir.error = std::move(why);
        return 1;
    }
    Dir.error.clear();
    return Dir.Same(before) ? 1 : 2;
}

void Close() {
    Dir.open = false;
    uint32_t count = Dir.count;
    uint16_t fields = Dir.fields;
    Clear();
    Dir.count = count;
    Dir.fields = fields;
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (field >= Dir.names.size())
        return 0;
    DrvStoreText(buffer, count, Dir.names[field].data(), Dir.names[field].size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    if (index < 0 || (size_t)index + 1 >= Dir.starts.size())
        return 0;
    for (uint32_t i = Dir.starts[(size_t)index]; i < Dir.starts[(size_t)index + 1]; i++)
        if (Dir.cells[i].key == field) {
            DrvStoreText(buffer, count, Dir.pool.data() + Dir.cells[i].offset, Dir.cells[i].length);
            return 1;
        }
    DrvStoreText(buffer, count, "", 0);
    return 1;
}

// Nothing changes while the database is open: ranges need no lock.
int ReadRange(uint16_t field, const SVCRANGE *range, uint16_t count) {
    return DrvReadRangeEach(field, range, count, GetField);
}

const char *LastError() {
    return Dir.error.c_str();
}

int32_t CodePage() {
    return 65001; // LDAP's strings are UTF-8
}

// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = Close, .RecordCount = &Dir.count, .FieldCount = &Dir.fields,
    .GetName = GetName, .GetField = GetField, .CodePage = CodePage, .LastError = LastError,
    .ReadRange = ReadRange, .Refresh = Refresh};
// clang-format on

} // namespace

DRV_ENTRY(Module)
