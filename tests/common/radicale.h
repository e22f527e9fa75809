// radicale.h - a Radicale CardDAV server of a test's own on 127.0.0.1 in a scratch folder, with
// the user anna (password geheim) and her empty address book anna/kontakte/ made at the start;
// the test puts cards there over HTTP (curl). Stopped when it goes.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "loopback.h"
#include "testfiles.h"

namespace datapop::test {

class Radicale {
  public:
    bool Start(std::string &why) {
        if (RunCommand("/usr/bin/python3 -c 'import radicale' 2>/dev/null").status != 0 ||
            RunCommand("command -v curl >/dev/null").status != 0) {
            why = "Radicale or curl is not installed (Debian packages radicale, curl)";
            return false;
        }
        port_ = LoopbackPort();
        WriteFile(dir_ / "users", "anna:geheim\n");
        auto r = RunCommand(
            "/usr/bin/python3 -m radicale --storage-filesystem-folder=" + (dir_ / "collections") +
            " --server-hosts=127.0.0.1:" + std::to_string(port_) +
            " --auth-type=htpasswd --auth-htpasswd-filename=" + (dir_ / "users") +
            " --auth-htpasswd-encryption=plain --logging-level=info >" + (dir_ / "log") +
            " 2>&1 & echo $!");
        pid_ = std::atoi(r.text.c_str());
        // Ready when it answers at all; a loaded machine may take a while to start it.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
             std::chrono::steady_clock::now() < until; usleep(50000)) {
            std::string status = Curl("--max-time 10 -o /dev/null -w '%{http_code}' " + Base());
            if (status.empty() || status == "000")
                continue;
            std::string made = Http("MKCOL", Book(),
                                    "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" "
                                    "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><set><prop>"
                                    "<resourcetype><collection/><CR:addressbook/></resourcetype>"
                                    "</prop></set></mkcol>");
            if (made == "201")
                return true;
            why = "Radicale did not make the address book (HTTP " + made + ")";
            return false;
        }
        why = "Radicale did not answer: " + ReadFile(dir_ / "log");
        return false;
    }
    void Stop() {
        if (pid_ <= 0)
            return;
        // The server is not our child (the shell that started it is gone): gone or a zombie
        // of init's both count as stopped; one that will not go is killed.
        auto gone = [&] {
            return kill(pid_, 0) != 0 ||
                   RunCommand("ps -o stat= -p " + std::to_string(pid_)).text.find('Z') !=
                       std::string::npos;
        };
        kill(pid_, SIGTERM);
        for (int i = 0; i < 500 && !gone(); i++)
            usleep(20000);
        if (!gone())
            kill(pid_, SIGKILL);
        pid_ = 0;
    }
    ~Radicale() { Stop(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string Book() const { return Base() + "anna/kontakte/"; }
    std::string Curl(const std::string &args) { return RunCommand("curl -s " + args).text; }
    // A request as anna; the HTTP status.
    std::string Http(const std::string &method, const std::string &url,
                     const std::string &body = "") {
        WriteFile(dir_ / "body", body);
        return Curl("--max-time 30 -u anna:geheim -X " + method + " -H 'Content-Type: " +
                    (method == "PUT" ? "text/vcard" : "application/xml") + "' --data-binary @" +
                    (dir_ / "body") + " -o /dev/null -w '%{http_code}' " + url);
    }
    std::string Put(const std::string &name, const std::string &card) {
        return Http("PUT", Book() + name, card);
    }
    // The REPORT requests the server has logged.
    size_t Reports() {
        std::string log = ReadFile(dir_ / "log");
        size_t n = 0;
        for (size_t at = log.find("REPORT request"); at != log.npos;
             at = log.find("REPORT request", at + 1))
            n++;
        return n;
    }
    const TempDir &dir() const { return dir_; }

  private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = 0;
};

} // namespace datapop::test
