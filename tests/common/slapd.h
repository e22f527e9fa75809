// slapd.h - a slapd of a test's own on 127.0.0.1 in a scratch folder (mdb storage, a size limit
// of 500 for one search, as an office directory has it), with the entries the test adds under
// ou=people; stopped when it goes.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "loopback.h"
#include "testfiles.h"

namespace datapop::test {

class Slapd {
  public:
    static constexpr const char *kSuffix = "dc=example,dc=com";
    static constexpr const char *kAdmin = "cn=admin,dc=example,dc=com";
    static constexpr const char *kPassword = "geheim";

    // Starts the server and adds `people`, LDIF of entries under People(); false with the
    // reason when it cannot.
    bool Start(const std::string &people, std::string &why) {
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
                  "modulepath /usr/lib/ldap\nmoduleload back_mdb\nmoduleload syncprov\n"
                  "pidfile " +
                      (dir_ / "slapd.pid") + "\ndatabase mdb\nmaxsize 104857600\nsuffix \"" +
                      kSuffix + "\"\nrootdn \"" + kAdmin + "\"\nrootpw " + kPassword +
                      "\ndirectory " + (dir_ / "db") +
                      "\n"
                      // One search stops at 500 entries; paged searches may go on.
                      "limits * size.soft=500 size.hard=500 size.prtotal=unlimited\n"
                      // The change counter of the database (contextCSN), as a directory that
                      // replicates keeps it; the server's counts of operations, for the tests.
                      "overlay syncprov\ndatabase monitor\n"
                      "access to dn.subtree=\"cn=Monitor\" by * read\n");
        // slapd puts itself in the background once it listens.
        if (Shell("PATH=$PATH:/usr/sbin slapd -f " + (dir_ / "slapd.conf") + " -h " + Uri() + " >" +
                  (dir_ / "slapd.log") + " 2>&1") != 0) {
            why = "slapd did not start: " + ReadFile(dir_ / "slapd.log");
            return false;
        }
        started_ = true;
        WriteFile(dir_ / "people.ldif",
                  "dn: " + std::string(kSuffix) +
                      "\nobjectClass: dcObject\nobjectClass: organization\no: Beispiel\n"
                      "dc: example\n\ndn: " +
                      People() + "\nobjectClass: organizationalUnit\nou: people\n\n" + people);
        if (Shell("ldapadd -x -H " + Uri() + " -D " + kAdmin + " -w " + kPassword + " -f " +
                  (dir_ / "people.ldif") + " >" + (dir_ / "add.log") + " 2>&1") != 0) {
            why = "ldapadd failed: " + ReadFile(dir_ / "add.log");
            return false;
        }
        return true;
    }
    void Stop() {
        if (!started_)
            return;
        pid_t p = (pid_t)std::atoi(ReadFile(dir_ / "slapd.pid").c_str());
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
    static std::string People() { return std::string("ou=people,") + kSuffix; }
    // The searches the server has answered, those of this asking not counted.
    long Searches() {
        auto r = RunCommand("ldapsearch -x -LLL -H " + Uri() +
                            " -b cn=Search,cn=Operations,cn=Monitor -s base monitorOpCompleted");
        size_t at = r.text.find("monitorOpCompleted: ");
        long n = at == std::string::npos ? -1 : std::atol(r.text.c_str() + at + 20);
        return n < 0 ? n : n - asked_++;
    }
    const TempDir &dir() const { return dir_; }

  private:
    static int Shell(const std::string &cmd) { return RunCommand(cmd).status; }
    TempDir dir_;
    int port_ = 0;
    bool started_ = false;
    long asked_ = 0;
};

} // namespace datapop::test
