/*
 * carddavdrv.cpp - an address book on a CardDAV server (Nextcloud, Radicale, ...), read-only,
 * named by a description file NAME.CARDDAV:
 *
 *   url = https://cloud.example.com/remote.php/dav/addressbooks/users/anna/contacts/
 *   user = anna
 *   password_file = ~/.config/datapop/carddav.netrc  (netrc lines "machine HOST login USER
 *                                                   password SECRET", mode 0600)
 *   timeout = 20                                     (seconds for connecting and the answer)
 *
 * A password is never in the description: it comes from the desktop's secret store (libsecret,
 * "server" = the URL, "user" = the user), else from the netrc-style file. The records are the
 * cards, with the vCard driver's fields (drivers/vcard). The cards are kept in
 * ${XDG_CACHE_HOME:-~/.cache}/datapop/ (the folder 0700, the file 0600) with their ETags and the
 * collection's sync token: an opening is one sync-collection REPORT (RFC 6578) that brings the
 * cards changed since the last one with their data, so opening again moves only what changed.
 * A server without sync-collection gets one addressbook-query REPORT for every card instead.
 * When the server cannot be reached the cards kept last time are opened. At each popup
 * (SVC_REFRESH) one more sync asks for what changed since; the records are made anew only
 * when a card was added, changed or removed.
 */
#include "drvdescribe.h"
#include "drvfile.h"
#include "drvmodule.h"
#include "drvsecret.h"
#include "svcproto.h"
#include "vcard.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace vcard = datapop::vcard;

const char kIdentification[] = "CardDAV address book";
const char kMask[] = "*.CARDDAV";
const char kCacheMagic[] = "DATAPOP CARDDAV CACHE 1";
constexpr long kMaxAnswer = 512L << 20; // a REPORT's answer

struct Description {
    std::string url, user, passwordFile;
    long timeout = 20;
};

struct Card {
    std::string etag, data;
    bool operator==(const Card &) const = default;
};

struct AddressBook {
    std::string error;
    std::string token;                 // the collection's sync token after the last sync
    std::map<std::string, Card> cards; // by href, as the records were made of them
    bool changed = false;              // the last answer added, changed or removed a card
    bool open = false;                 // and these for a refresh:
    Description description;
    std::string cache;
} Dav;

int Fail(const std::string &why) {
    vcard::Book.Clear();
    Dav.cards.clear();
    Dav.open = false;
    Dav.error = why;
    return 0;
}

int DescribeLine(void *context, const char *key, const char *value) {
    Description &d = *static_cast<Description *>(context);
    std::string k = key;
    if (k == "url")
        d.url = value;
    else if (k == "user")
        d.user = value;
    else if (k == "password_file")
        d.passwordFile = datapop::secret::HomePath(value);
    else if (k == "timeout")
        d.timeout = std::max(1L, std::atol(value));
    else if (k == "password") {
        Dav.error = "the description must not hold a password: put it in the desktop's secret "
                    "store or a netrc-style file of mode 0600 (password_file=)";
        return 0;
    }
    return 1;
}

const char *const kKeys[] = {"url", "user", "password_file", "timeout", "password", nullptr};

// Reads the description; false with Dav.error set when it cannot be used.
bool ReadDescription(const char *path, Description &d) {
    DrvDescription text;
    bool read = DrvReadDescription(path, kKeys, &text);
    if (!read)
        Dav.error = text.Error;
    for (size_t i = 0; read && i < text.Count; i++)
        read = DescribeLine(&d, text.Keys[i], text.Values[i]);
    DrvFreeDescription(&text);
    return read;
}

// --- the cache -------------------------------------------------------------------------------

std::string CacheFolder() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/datapop";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache/datapop";
}

// One file per address book and user, named by a hash of both.
std::string CacheFile(const Description &d) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (char c : d.url + "\n" + d.user)
        h = (h ^ (unsigned char)c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "/carddav-%016llx", (unsigned long long)h);
    return CacheFolder() + name;
}

// The cache: the magic line, "token TEXT", then per card "href\tetag\tbytes\n" and the bytes.
bool LoadCache(const std::string &path) {
    int fd = DrvOpenRead(path.c_str());
    if (fd < 0)
        return false;
    int64_t size = DrvFileSize(fd);
    std::string text(size > 0 ? (size_t)size : 0, '\0');
    bool ok = size > 0 && DrvReadAt(fd, text.data(), text.size(), 0) == (long)size;
    DrvClose(fd);
    if (ok)
        DrvMarkUsed(path.c_str());
    size_t at = 0;
    auto line = [&](std::string &out) {
        size_t end = text.find('\n', at);
        if (end == text.npos)
            return false;
        out = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string l;
    if (!ok || !line(l) || l != kCacheMagic || !line(l) || l.compare(0, 6, "token ") != 0)
        return false;
    Dav.token = l.substr(6);
    while (at < text.size()) {
        if (!line(l))
            return false;
        size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        if (t1 == l.npos || t2 == l.npos)
            return false;
        size_t bytes = std::strtoul(l.c_str() + t2 + 1, nullptr, 10);
        if (bytes > text.size() - at)
            return false;
        Dav.cards[l.substr(0, t1)] = {l.substr(t1 + 1, t2 - t1 - 1), text.substr(at, bytes)};
        at += bytes;
    }
    return true;
}

bool SaveCache(const std::string &path) {
    std::string folder = CacheFolder();
    mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700); // ~/.cache
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    chmod(folder.c_str(), 0700);
    std::string text = std::string(kCacheMagic) + "\ntoken " + Dav.token + "\n";
    for (const auto &[href, card] : Dav.cards)
        text +=
            href + "\t" + card.etag + "\t" + std::to_string(card.data.size()) + "\n" + card.data;
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// --- the server ------------------------------------------------------------------------------

size_t Collect(char *data, size_t size, size_t n, void *out) {
    std::string &s = *static_cast<std::string *>(out);
    if (s.size() + size * n > (size_t)kMaxAnswer)
        return 0; // ends the transfer
    s.append(data, size * n);
    return size * n;
}

std::string Text(xmlNode *n) {
    xmlChar *t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char *>(t) : "";
    xmlFree(t);
    return s;
}

bool Is(xmlNode *n, const char *name) {
    return n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

xmlNode *Child(xmlNode *n, const char *name) {
    for (xmlNode *c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, name))
            return c;
    return nullptr;
}

// Takes a multistatus answer: cards with their data replace the kept ones; hrefs answered 404
// are gone. With `full` the cards not in the answer are gone too.
bool TakeAnswer(const std::string &body, const std::string &collection, bool full) {
    xmlDoc *doc = xmlReadMemory(body.data(), (int)body.size(), "report.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root || !Is(root, "multistatus")) {
        xmlFreeDoc(doc);
        return false;
    }
    std::map<std::string, Card> seen;
    for (xmlNode *r = root->children; r; r = r->next) {
        if (Is(r, "sync-token")) {
            Dav.token = Text(r);
            continue;
        }
        if (!Is(r, "response"))
            continue;
        xmlNode *href = Child(r, "href");
        if (!href)
            continue;
        std::string h = Text(href);
        if (h == collection || h + "/" == collection)
            continue; // the collection itself
        xmlNode *status = Child(r, "status");
        if (status && Text(status).find(" 404") != std::string::npos) {
            Dav.changed |= Dav.cards.erase(h) != 0;
            continue;
        }
        for (xmlNode *ps = r->children; ps; ps = ps->next) {
            if (!Is(ps, "propstat"))
                continue;
            xmlNode *st = Child(ps, "status");
            if (st && Text(st).find(" 200") == std::string::npos)
                continue;
            xmlNode *prop = Child(ps, "prop");
            xmlNode *etag = Child(prop, "getetag"), *data = Child(prop, "address-data");
            if (data)
                seen[h] = {etag ? Text(etag) : "", Text(data)};
        }
    }
    xmlFreeDoc(doc);
    if (full) {
        Dav.changed |= seen.size() != Dav.cards.size();
        Dav.cards.swap(seen);
        for (auto &[h, card] : seen) { // the cards before
            auto now = Dav.cards.find(h);
            Dav.changed |= now == Dav.cards.end() || !(now->second == card);
        }
        return true;
    }
    for (auto &[h, card] : seen) {
        Card &kept = Dav.cards[h];
        Dav.changed |= !(kept == card);
        kept = std::move(card);
    }
    return true;
}

// The host part of the URL (no port, no user).
std::string HostOf(const std::string &url) {
    size_t scheme = url.find("://");
    size_t from = scheme == url.npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", from);
    std::string authority = url.substr(from, end == url.npos ? url.npos : end - from);
    authority =
        authority.substr(authority.rfind('@') == authority.npos ? 0 : authority.rfind('@') + 1);
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

// The password a netrc-style file gives host and user ("machine HOST login USER password
// SECRET", the tokens on one line or several; "default" for any host); empty when none.
std::string NetrcPassword(const std::string &path, const std::string &host,
                          const std::string &user) {
    std::string text;
    int fd = DrvOpenRead(path.c_str());
    int64_t size = fd >= 0 ? DrvFileSize(fd) : -1;
    if (size > 0 && size < 65536) {
        text.resize((size_t)size);
        if (DrvReadAt(fd, text.data(), text.size(), 0) != (long)size)
            text.clear();
    }
    if (fd >= 0)
        DrvClose(fd);
    std::vector<std::string> tokens;
    for (size_t at = 0; at < text.size();) {
        size_t from = text.find_first_not_of(" \t\r\n", at);
        if (from == text.npos)
            break;
        size_t end = text.find_first_of(" \t\r\n", from);
        tokens.push_back(text.substr(from, end == text.npos ? text.npos : end - from));
        at = end == text.npos ? text.size() : end;
    }
    bool machine = false;
    std::string login, found;
    for (size_t i = 0; i < tokens.size(); i++) {
        const std::string &t = tokens[i];
        bool more = i + 1 < tokens.size();
        if (t == "machine" && more) {
            machine = tokens[++i] == host;
            login.clear();
        } else if (t == "default") {
            machine = found.empty();
            login.clear();
        } else if (t == "login" && more) {
            login = tokens[++i];
        } else if (t == "password" && more) {
            std::string secret = tokens[++i];
            if (machine && (login.empty() || login == user) && found.empty())
                found = secret;
        }
    }
    return found;
}

// The path part of the URL, as the server's hrefs give it.
std::string PathOf(const std::string &url) {
    size_t scheme = url.find("://");
    size_t slash = url.find('/', scheme == url.npos ? 0 : scheme + 3);
    return slash == url.npos ? "/" : url.substr(slash);
}

struct Http {
    CURL *curl = curl_easy_init();
    ~Http() { curl_easy_cleanup(curl); }
};

// One REPORT; the HTTP status, 0 when the server was not reached (Dav.error says why).
long Report(const Description &d, const std::string &password, const std::string &body,
            std::string &answer) {
    Http http;
    if (!http.curl) {
        Dav.error = "cannot start an HTTP transfer";
        return 0;
    }
    CURL *c = http.curl;
    char curlError[CURL_ERROR_SIZE] = "";
    struct curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
    headers = curl_slist_append(headers, "Depth: 1");
    curl_easy_setopt(c, CURLOPT_URL, d.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "REPORT");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, d.timeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, d.timeout * 6);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Basic at once: one round trip, not a refused one first (Sync refuses plain http:// with a
    // password to any host but this one).
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    if (!d.user.empty())
        curl_easy_setopt(c, CURLOPT_USERNAME, d.user.c_str());
    if (!password.empty())
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        Dav.error =
            "cannot reach " + d.url + ": " + (*curlError ? curlError : curl_easy_strerror(rc));
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

const char kSync[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:sync-collection xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
    "<D:sync-token>%s</D:sync-token><D:sync-level>1</D:sync-level>"
    "<D:prop><D:getetag/><C:address-data/></D:prop></D:sync-collection>";
const char kQuery[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
    "<D:prop><D:getetag/><C:address-data/></D:prop></C:addressbook-query>";

// The token as XML text (it is an URI; '&' and '<' would end it).
std::string Escape(const std::string &s) {
    std::string out;
    for (char ch : s)
        out += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
    return out;
}

// Brings the kept cards up to date; false when the server was not reached or refused.
[[maybe_unused]] bool Sync(const Description &d) {
    if (!d.passwordFile.empty() && !datapop::secret::PrivateFile(d.passwordFile, Dav.error))
        return false;
    std::string password = datapop::secret::Lookup(d.url, d.user);
    std::string host = HostOf(d.url);
    if (password.empty() && !d.passwordFile.empty())
        password = NetrcPassword(d.passwordFile, host, d.user);
    if (!password.empty() && d.url.compare(0, 7, "http://") == 0 && host != "127.0.0.1" &&
        host != "localhost" && host != "::1") {
        Dav.error = "the password would cross the network in the clear: use an https:// URL";
        return false;
    }
    std::string collection = PathOf(d.url);
    std::string body(sizeof kSync + Dav.token.size() * 5, '\0');
    body.resize((size_t)std::snprintf(body.data(), body.size(), kSync, Escape(Dav.token).c_str()));
    std::string answer;
    long status = Report(d, password, body, answer);
    if (status == 403 || status == 409 || status == 400 || status == 501 || status == 415) {
        // No sync (or a token the server forgot): every card once.
        answer.clear();
        Dav.token.clear();
        status = Report(d, password, kQuery, answer);
        if (status == 207 && TakeAnswer(answer, collection, true))
            return true;
    } else if (status == 207 && TakeAnswer(answer, collection, Dav.token.empty())) {
        return true;
    }
    if (status == 401)
        Dav.error = "the server refused the user " + d.user + " and its password";
    else if (status == 404)
        Dav.error = "the server has no address book at " + d.url;
    else if (status != 0)
        Dav.error = "the server answered the REPORT with HTTP " + std::to_string(status);
    return false;
}

// The records made of the cards.
void MakeRecords() {
    vcard::Book.Clear();
    for (const auto &entry : Dav.cards)
        vcard::Book.AddCards(entry.second.data);
    vcard::Book.Finish();
}

int Open(const char *path) {
    vcard::Book.Clear();
    Dav.cards.clear();
    Dav.token.clear();
    Dav.error.clear();
    Dav.open = false;
    Description d;
    if (!ReadDescription(path, d))
        return Fail(Dav.error);
    if (d.url.empty())
        return Fail("the description needs url=");
    if (d.url.back() != '/')
        d.url += '/';
    std::string cache = CacheFile(d);
    bool cached = LoadCache(cache);
    if (!cached) {
        Dav.cards.clear();
        Dav.token.clear();
    }
#ifdef CARDDAVDRV_NO_CONNECT
    bool synced = false;
    Dav.error = "cannot reach " + d.url + " (this build connects to no server)";
#else
    bool synced = Sync(d);
#endif
    if (!synced && !cached)
        return Fail(Dav.error);
    // Unreachable but kept: the cards of the last sync (the reason stays for whoever asks).
    if (synced && !SaveCache(cache))
        Dav.error = "the cards could not be kept in " + CacheFolder();
    MakeRecords();
    Dav.open = true;
    Dav.description = std::move(d);
    Dav.cache = std::move(cache);
    return 1;
}

void Close() {
    Dav.open = false;
    Dav.cards.clear();
    vcard::Close();
}

// One sync at a popup: the records made anew only when it brought a change. A server that
// cannot be reached leaves the cards as they were (the reason through SVC_LASTERROR), as an
// opening would show them.
int Refresh(int begin) {
    if (!Dav.open)
        return 0;
    if (!begin)
        return 1; // nothing is held on the server between requests
#ifdef CARDDAVDRV_NO_CONNECT
    return 1;
#else
    Dav.changed = false;
    std::string token = Dav.token;
    Dav.error.clear();
    if (!Sync(Dav.description))
        return 1;
    if ((Dav.changed || Dav.token != token) && !SaveCache(Dav.cache))
        Dav.error = "the cards could not be kept in " + CacheFolder();
    if (!Dav.changed)
        return 1;
    MakeRecords();
    return 2;
#endif
}

const char *LastError() {
    return Dav.error.c_str();
}

const DrvModule Module =
    vcard::ContactModule(kIdentification, kMask, Open, LastError, Close, Refresh);

} // namespace

DRV_ENTRY(Module)
