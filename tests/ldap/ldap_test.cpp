// The LDAP driver against the real thing: a slapd this test starts on 127.0.0.1 in a scratch
// folder (mdb storage, a size limit of 500 for one search), filled by ldapadd with generated
// people whose names have umlauts and half of whom have two mail addresses; stopped at the end.
#include "drvtest.h"
#include "slapd.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using drvtest::DistDriver;
using drvtest::Driver;
using drvtest::TempDir;
using drvtest::WriteFile;

namespace {

int Shell(const std::string &cmd) {
    return datapop::test::RunCommand(cmd).status;
}

std::string LastError(const Driver &d) {
    std::string v;
    d.Get(SVC_LASTERROR, 0, 0, v);
    return v;
}

std::string Field(const Driver &d, uint16_t field, int32_t record) {
    std::string v;
    EXPECT_TRUE(d.Get(SVC_GETFIELD, field, record, v));
    return v;
}

using datapop::test::LoopbackPort;
using datapop::test::Slapd;

constexpr int kPeople = 1200;
const std::string kSuffix = Slapd::kSuffix;

// Generated people: half of them with a second mail address.
std::string People() {
    std::string ldif;
    for (int i = 0; i < kPeople; i++) {
        std::string n = std::to_string(i);
        ldif += "dn: uid=u" + n + "," + Slapd::People() + "\nobjectClass: inetOrgPerson\nuid: u" +
                n + "\ncn: Jürgen Müller " + n +
                "\nsn: Müller\ngivenName: Jürgen\nl: Köln\nmail: u" + n + "@example.com\n";
        if (i % 2)
            ldif += "mail: u" + n + ".privat@example.org\n";
        ldif += "\n";
    }
    return ldif;
}

class Ldap : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!server.Start(People(), why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(drv.Load(DistDriver("LDAPDRV"))) << drv.error();
        WriteFile(server.dir() / "pw", "geheim\n");
        chmod((server.dir() / "pw").c_str(), 0600);
    }
    // A description of the people, with the lines given instead of the defaults' ones.
    std::string Describe(const std::string &extra = "", const std::string &uri = "") {
        std::string path = server.dir() / "firma.ldap";
        WriteFile(path, "# the company's directory\nuri = " + (uri.empty() ? server.Uri() : uri) +
                            "\nbase = ou=people," + kSuffix +
                            "\nfilter = (objectClass=inetOrgPerson)\n"
                            "attributes = cn, sn, givenName, mail, l\n"
                            "bind = cn=admin," +
                            kSuffix + "\npassword_file = " + (server.dir() / "pw") +
                            "\ntimeout = 2\n" + extra);
        return path;
    }
    Slapd server;
    Driver drv;
};

// DBUS_SESSION_BUS_ADDRESS is unset so that no secret store of the machine is asked first.
TEST_F(Ldap, ReadsEveryEntryPastTheSizeLimitWithNumberedValues) {
    // One search without paging stops at the limit: ldapsearch says so (exit status 4).
    EXPECT_EQ(Shell("ldapsearch -x -H " + server.Uri() + " -b ou=people," + kSuffix +
                    " '(objectClass=inetOrgPerson)' cn >/dev/null 2>&1"),
              4);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(drv.Open(Describe()), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), kPeople);
    EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
    std::vector<std::string> names;
    for (uint16_t f = 0; f < (uint16_t)drv(SVC_FIELDCOUNT); f++) {
        std::string n;
        drv.Get(SVC_GETNAME, f, 0, n, SVC_NAME_COUNT);
        names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cn", "sn", "givenName", "mail1", "mail2", "l"}));
    // Entries come in the directory's order; find two by their cn.
    std::map<std::string, int32_t> byName;
    for (int32_t r = 0; r < kPeople; r++)
        byName[Field(drv, 0, r)] = r;
    ASSERT_EQ(byName.size(), (size_t)kPeople);
    int32_t odd = byName.at("Jürgen Müller 1199"), even = byName.at("Jürgen Müller 0");
    EXPECT_EQ(Field(drv, 1, odd), "Müller");
    EXPECT_EQ(Field(drv, 3, odd), "u1199@example.com");
    EXPECT_EQ(Field(drv, 4, odd), "u1199.privat@example.org");
    EXPECT_EQ(Field(drv, 4, even), "");
    EXPECT_EQ(Field(drv, 5, even), "Köln");

    // The server stopped while the database is open: what was read stays readable; opening
    // again says why it cannot.
    server.Stop();
    EXPECT_EQ(Field(drv, 3, odd), "u1199@example.com");
    EXPECT_EQ(drv.Open(Describe()), 0);
    EXPECT_NE(LastError(drv).find("cannot reach the directory"), std::string::npos)
        << LastError(drv);
}

// At each popup the driver asks the directory's change counter (here OpenLDAP's contextCSN):
// unchanged, two small searches and no entries read (answer 1); moved, the entries are read
// again: a person added or removed since is seen (answer 2), a change to attributes that are
// no fields leaves the records as they were (answer 1); a server away keeps them.
TEST_F(Ldap, RefreshSeesEntriesAddedAndRemovedSince) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(drv.Open(Describe()), 1) << LastError(drv);
    long searches = server.Searches();
    ASSERT_GE(searches, 0) << "no monitor database";
    auto searched = [&] {
        long now = server.Searches(), n = now - searches;
        searches = now;
        return n;
    };
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
    EXPECT_EQ(searched(), 2) << "the root entry and the database's counter, no entries";
    auto admin = [&](const std::string &tool, const std::string &ldif) {
        WriteFile(server.dir() / "change.ldif", ldif);
        return Shell(tool + " -x -H " + server.Uri() + " -D " + Slapd::kAdmin + " -w " +
                     Slapd::kPassword + " -f " + (server.dir() / "change.ldif") + " >/dev/null");
    };
    ASSERT_EQ(admin("ldapadd", "dn: uid=neu," + Slapd::People() +
                                   "\nobjectClass: inetOrgPerson\nuid: neu\ncn: Eva Neuß\n"
                                   "sn: Neuß\nmail: eva@example.com\nmail: neu@example.org\n"
                                   "mail: e.neuss@example.net\n"),
              0);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2) << LastError(drv);
    EXPECT_EQ(searched(), 2 + 2) << "and the entries, 1,000 a page";
    ASSERT_EQ(drv(SVC_RECORDCOUNT), kPeople + 1);
    std::vector<std::string> names;
    for (uint16_t f = 0; f < (uint16_t)drv(SVC_FIELDCOUNT); f++) {
        std::string n;
        drv.Get(SVC_GETNAME, f, 0, n, SVC_NAME_COUNT);
        names.push_back(n);
    }
    // A third address somewhere: a field more.
    EXPECT_EQ(names,
              (std::vector<std::string>{"cn", "sn", "givenName", "mail1", "mail2", "mail3", "l"}));
    int32_t found = -1;
    for (int32_t r = 0; r < kPeople + 1; r++)
        if (Field(drv, 0, r) == "Eva Neuß")
            found = r;
    ASSERT_GE(found, 0);
    EXPECT_EQ(Field(drv, 5, found), "e.neuss@example.net");
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
    ASSERT_EQ(admin("ldapmodify", "dn: uid=u3," + Slapd::People() +
                                      "\nchangetype: modify\nadd: description\n"
                                      "description: not a field\n"),
              0);
    searched();
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1) << LastError(drv);
    EXPECT_EQ(searched(), 2 + 2);
    ASSERT_EQ(Shell("ldapdelete -x -H " + server.Uri() + " -D " + Slapd::kAdmin + " -w " +
                    Slapd::kPassword + " uid=u7," + Slapd::People()),
              0);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2) << LastError(drv);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), kPeople);

    std::string last = Field(drv, 0, kPeople - 1);
    server.Stop();
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), kPeople);
    EXPECT_EQ(Field(drv, 0, kPeople - 1), last);
    EXPECT_NE(LastError(drv).find("cannot reach the directory"), std::string::npos)
        << LastError(drv);
}

TEST_F(Ldap, RefusalsSayWhy) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    int silent = -1;
    int quietPort = LoopbackPort(&silent);
    struct Case {
        const char *what;
        std::function<std::string()> describe;
        const char *why;
    } cases[] = {
        {"a wrong password",
         [&] {
             WriteFile(server.dir() / "pw", "falsch\n");
             return Describe();
         },
         "refused the password of cn=admin"},
        {"a password file others may read",
         [&] {
             WriteFile(server.dir() / "pw", "geheim\n");
             chmod((server.dir() / "pw").c_str(), 0644);
             return Describe();
         },
         "mode 0600"},
        {"a password in the description", [&] { return Describe("password = geheim\n"); },
         "must not hold a password"},
        {"no server on the port",
         [&] {
             chmod((server.dir() / "pw").c_str(), 0600);
             return Describe("", "ldap://127.0.0.1:" + std::to_string(LoopbackPort()) + "/");
         },
         "cannot reach the directory"},
        // A server that takes the connection and never answers: given up after the timeout.
        {"a server that does not answer",
         [&] { return Describe("", "ldap://127.0.0.1:" + std::to_string(quietPort) + "/"); },
         "cannot reach the directory"},
        {"StartTLS the server does not offer", [&] { return Describe("starttls = yes\n"); },
         "secure (StartTLS)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.describe();
        EXPECT_EQ(drv.Open(path), 0);
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos) << LastError(drv);
    }
    close(silent);
}

} // namespace
