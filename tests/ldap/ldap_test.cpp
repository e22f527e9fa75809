// The LDAP driver against the real thing: a slapd this test starts on 127.0.0.1 in a scratch
// folder (mdb storage, a size limit of 500 for one search), filled by ldapadd with generated
// people whose names have umlauts and half of whom have two mail addresses; stopped at the end.
#include "drvtest.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <signal.h>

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

constexpr int kPeople = 1200;
const char kSuffix[] = "dc=example,dc=com";

class Slapd {
  public:
    bool Start(std::string &why) {
        if (Shell("command -v slapd >/dev/null || test -x /usr/sbin/slapd") != 0 ||
            Shell("command -v ldapadd >/dev/null") != 0) {
            why = "slapd or ldapadd is not installed (Debian packages slapd, ldap-utils)";
            return false;
        }
        port_ = LoopbackPort();
        std::filesystem::create_directory(dir_ / "db");
        WriteFile(dir_ / "slapd.conf",
                  "include /etc/ldap/schema/core.schema\n"
                  "include /etc/ldap/schema/cosine.schema\n"
                  "include /etc/ldap/schema/inetorgperson.schema\n"
                  "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                  "pidfile " +
                      (dir_ / "slapd.pid") +
                      "\n"
                      "database mdb\nmaxsize 104857600\n"
                      "suffix \"" +
                      std::string(kSuffix) +
                      "\"\n"
                      "rootdn \"cn=admin," +
                      kSuffix +
                      "\"\nrootpw geheim\n"
                      "directory " +
                      (dir_ / "db") +
                      "\n"
                      // One search stops at 500 entries; paged searches may go on (as the
                      // directories of offices are set up).
                      "limits * size.soft=500 size.hard=500 size.prtotal=unlimited\n");
        // slapd puts itself in the background once it listens.
        if (Shell("PATH=$PATH:/usr/sbin slapd -f " + (dir_ / "slapd.conf") + " -h " + Uri() + " >" +
                  (dir_ / "slapd.log") + " 2>&1") != 0) {
            why = "slapd did not start: " + drvtest::ReadFile(dir_ / "slapd.log");
            return false;
        }
        started_ = true;
        std::string ldif = "dn: " + std::string(kSuffix) +
                           "\nobjectClass: dcObject\nobjectClass: organization\no: Beispiel\n"
                           "dc: example\n\ndn: ou=people," +
                           kSuffix + "\nobjectClass: organizationalUnit\nou: people\n\n";
        for (int i = 0; i < kPeople; i++) {
            std::string n = std::to_string(i);
            ldif += "dn: uid=u" + n + ",ou=people," + kSuffix +
                    "\nobjectClass: inetOrgPerson\nuid: u" + n + "\ncn: Jürgen Müller " + n +
                    "\nsn: Müller\ngivenName: Jürgen\nl: Köln\nmail: u" + n + "@example.com\n";
            if (i % 2)
                ldif += "mail: u" + n + ".privat@example.org\n";
            ldif += "\n";
        }
        WriteFile(dir_ / "people.ldif", ldif);
        if (Shell("ldapadd -x -H " + Uri() + " -D cn=admin," + kSuffix + " -w geheim -f " +
                  (dir_ / "people.ldif") + " >" + (dir_ / "add.log") + " 2>&1") != 0) {
            why = "ldapadd failed: " + drvtest::ReadFile(dir_ / "add.log");
            return false;
        }
        return true;
    }
    void Stop() {
        if (!started_)
            return;
        std::string pid = drvtest::ReadFile(dir_ / "slapd.pid");
        pid_t p = (pid_t)std::atoi(pid.c_str());
        if (p > 0) {
            kill(p, SIGTERM);
            // slapd removes its pid file when it has stopped.
            for (int i = 0; i < 1000 && std::filesystem::exists(dir_ / "slapd.pid"); i++)
                usleep(10000);
        }
        started_ = false;
    }
    ~Slapd() { Stop(); }
    std::string Uri() const { return "ldap://127.0.0.1:" + std::to_string(port_) + "/"; }
    const TempDir &dir() const { return dir_; }

  private:
    TempDir dir_;
    int port_ = 0;
    bool started_ = false;
};

class Ldap : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!server.Start(why))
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
