// The CardDAV driver against the real thing: a Radicale server this test starts on 127.0.0.1
// in a scratch folder, an address book made and filled by the test over HTTP (MKCOL, PUT,
// DELETE with curl), stopped at the end.
#include "drvtest.h"
#include "radicale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using drvtest::DistDriver;
using drvtest::Driver;
using drvtest::TempDir;
using drvtest::WriteFile;

namespace {

using datapop::test::Radicale;
using datapop::test::RunCommand;

std::string LastError(const Driver &d) {
    std::string v;
    d.Get(SVC_LASTERROR, 0, 0, v);
    return v;
}

std::string Card(const std::string &uid, const std::string &fn, const std::string &n,
                 const std::string &extra = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + fn + "\r\nN:" + n + "\r\n" +
           extra + "END:VCARD\r\n";
}

class CardDav : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!server.Start(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(drv.Load(DistDriver("CARDDAVDRV"))) << drv.error();
        unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no secret store of the machine is asked
        setenv("XDG_CACHE_HOME", (server.dir() / "cache").c_str(), 1);
        Netrc("geheim", 0600);
        ASSERT_EQ(server.Put("a1.vcf", Card("a1", "Hans Meier", "Meier;Hans;;;",
                                            "EMAIL;TYPE=WORK:hans@meier.example\r\n")),
                  "201");
        ASSERT_EQ(server.Put("a2.vcf", Card("a2", "Jürgen Müller", "Müller;Jürgen;;;",
                                            "ADR;TYPE=HOME:;;Domstraße 1;Köln;;50667;\r\n")),
                  "201");
        ASSERT_EQ(server.Put("a3.vcf", Card("a3", "Ana Yılmaz", "Yılmaz;Ana;;;")), "201");
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    void Netrc(const std::string &password, mode_t mode) {
        WriteFile(server.dir() / "netrc",
                  "machine 127.0.0.1 login anna password " + password + "\n");
        chmod((server.dir() / "netrc").c_str(), mode);
    }
    std::string Describe(const std::string &extra = "") {
        std::string path = server.dir() / "kontakte.carddav";
        WriteFile(path, "url = " + server.Base() + "anna/kontakte/\nuser = anna\npassword_file = " +
                            (server.dir() / "netrc") + "\ntimeout = 5\n" + extra);
        return path;
    }
    // FN -> EMAIL1 / CITY of every record.
    std::map<std::string, std::string> Names() {
        std::map<std::string, uint16_t> field;
        for (uint16_t f = 0; f < (uint16_t)drv(SVC_FIELDCOUNT); f++) {
            std::string n;
            drv.Get(SVC_GETNAME, f, 0, n, SVC_NAME_COUNT);
            field[n] = f;
        }
        std::map<std::string, std::string> out;
        for (int32_t r = 0; r < (int32_t)drv(SVC_RECORDCOUNT); r++) {
            std::string fn, mail, city;
            drv.Get(SVC_GETFIELD, field["FN"], r, fn);
            drv.Get(SVC_GETFIELD, field["EMAIL1"], r, mail);
            drv.Get(SVC_GETFIELD, field["CITY"], r, city);
            out[fn] = mail + "|" + city;
        }
        return out;
    }
    Radicale server;
    Driver drv;
};

TEST_F(CardDav, OneReportAnOpeningAndOnlyTheChangesOpeningAgain) {
    ASSERT_EQ(drv.Open(Describe()), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_CODEPAGE), 65001);
    EXPECT_EQ(Names(), (std::map<std::string, std::string>{{"Hans Meier", "hans@meier.example|"},
                                                           {"Jürgen Müller", "|Köln"},
                                                           {"Ana Yılmaz", "|"}}));
    EXPECT_EQ(server.Reports(), 1u);
    // The cards kept for the next opening, for the user alone.
    std::string folder = server.dir() / "cache/datapop";
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto files = RunCommand("ls " + folder).text;
    std::string kept = folder + "/" + files.substr(0, files.find('\n'));
    ASSERT_EQ(stat(kept.c_str(), &st), 0) << kept;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(drvtest::ReadFile(kept).find("geheim"), std::string::npos) << "password kept";

    // Changed, deleted and new cards: the next opening brings them in one sync.
    ASSERT_EQ(server.Put("a1.vcf",
                         Card("a1", "Hans Meier", "Meier;Hans;;;", "EMAIL:neu@meier.example\r\n")),
              "201");
    ASSERT_EQ(server.Http("DELETE", server.Base() + "anna/kontakte/a3.vcf"), "200");
    ASSERT_EQ(server.Put("a4.vcf", Card("a4", "Eva Schmidt", "Schmidt;Eva;;;")), "201");
    ASSERT_EQ(drv.Open(Describe()), 1) << LastError(drv);
    EXPECT_EQ(Names(), (std::map<std::string, std::string>{{"Hans Meier", "neu@meier.example|"},
                                                           {"Jürgen Müller", "|Köln"},
                                                           {"Eva Schmidt", "|"}}));
    EXPECT_EQ(server.Reports(), 2u);

    // The server gone: the cards of the last sync, and the reason.
    server.Stop();
    ASSERT_EQ(drv.Open(Describe()), 1);
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 3);
    EXPECT_NE(LastError(drv).find("cannot reach"), std::string::npos) << LastError(drv);
}

// At each popup one sync: nothing changed, the records stay (answer 1); a card added or
// removed on the server since, the records made anew (answer 2). One REPORT each.
TEST_F(CardDav, RefreshIsOneSyncAndMakesTheRecordsAnewOnlyForAChange) {
    ASSERT_EQ(drv.Open(Describe()), 1) << LastError(drv);
    EXPECT_EQ(server.Reports(), 1u);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1) << LastError(drv);
    EXPECT_EQ(drv(SVC_REFRESH, 0, 0), 1);
    EXPECT_EQ(server.Reports(), 2u);

    ASSERT_EQ(server.Put("a4.vcf", Card("a4", "Eva Schmidt", "Schmidt;Eva;;;",
                                        "EMAIL:eva@schmidt.example\r\n")),
              "201");
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2) << LastError(drv);
    EXPECT_EQ(server.Reports(), 3u);
    EXPECT_EQ(Names().at("Eva Schmidt"), "eva@schmidt.example|");
    ASSERT_EQ(server.Http("DELETE", server.Base() + "anna/kontakte/a2.vcf"), "200");
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 2) << LastError(drv);
    EXPECT_EQ(Names(),
              (std::map<std::string, std::string>{{"Hans Meier", "hans@meier.example|"},
                                                  {"Ana Yılmaz", "|"},
                                                  {"Eva Schmidt", "eva@schmidt.example|"}}));
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1);
    EXPECT_EQ(server.Reports(), 5u);

    // What a refresh brought is kept for the next opening too.
    server.Stop();
    EXPECT_EQ(drv(SVC_REFRESH, 0, 1), 1); // the server away: the cards as they were
    EXPECT_EQ(drv(SVC_RECORDCOUNT), 3);
    EXPECT_NE(LastError(drv).find("cannot reach"), std::string::npos) << LastError(drv);
    ASSERT_EQ(drv.Open(Describe()), 1);
    EXPECT_EQ(Names().count("Eva Schmidt"), 1u);
    EXPECT_EQ(Names().count("Jürgen Müller"), 0u);
}

TEST_F(CardDav, RefusalsSayWhy) {
    struct Case {
        const char *what;
        const char *password;
        mode_t mode;
        const char *extra;
        const char *why;
    } cases[] = {
        {"a wrong password", "falsch", 0600, "", "refused the user anna"},
        {"a password file others may read", "geheim", 0644, "", "mode 0600"},
        {"a password in the description", "geheim", 0600, "password = geheim\n",
         "must not hold a password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Netrc(c.password, c.mode);
        EXPECT_EQ(drv.Open(Describe(c.extra)), 0);
        EXPECT_NE(LastError(drv).find(c.why), std::string::npos) << LastError(drv);
    }
    // No address book at the URL.
    Netrc("geheim", 0600);
    WriteFile(server.dir() / "fehlt.carddav",
              "url = " + server.Base() +
                  "anna/fehlt/\nuser = anna\npassword_file = " + (server.dir() / "netrc") + "\n");
    EXPECT_EQ(drv.Open(server.dir() / "fehlt.carddav"), 0);
    EXPECT_NE(LastError(drv).find("no address book at"), std::string::npos) << LastError(drv);
    // A password is not sent in the clear to another machine (refused before any connection).
    WriteFile(server.dir() / "netrc", "default login anna password geheim\n");
    chmod((server.dir() / "netrc").c_str(), 0600);
    WriteFile(server.dir() / "klar.carddav", "url = http://cloud.example.com/anna/\nuser = anna\n"
                                             "password_file = " +
                                                 (server.dir() / "netrc") + "\n");
    EXPECT_EQ(drv.Open(server.dir() / "klar.carddav"), 0);
    EXPECT_NE(LastError(drv).find("in the clear"), std::string::npos) << LastError(drv);
}

} // namespace
