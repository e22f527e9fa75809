// pgserver.h - a PostgreSQL server of a test's own in a scratch folder, listening on a Unix
// socket there only, stopped (as a crash would) when it goes.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testfiles.h"

namespace datapop::test {

// A PostgreSQL server of its own, in a scratch folder, listening on a Unix socket only; run as
// the postgres account when the test runs as root (the server refuses root).
class PgServer {
  public:
    bool Start(std::string &why) {
        glob_t g;
        if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &g) != 0) {
            why = "PostgreSQL is not installed (Debian package postgresql)";
            return false;
        }
        bin_ = std::string(g.gl_pathv[g.gl_pathc - 1]);
        bin_.resize(bin_.size() - 6);
        globfree(&g);
        if (getuid() == 0) {
            struct passwd *pw = getpwnam("postgres");
            if (!pw) {
                why = "no postgres account to run the server as";
                return false;
            }
            as_ = "runuser -u postgres -- ";
            chmod(dir_.path().c_str(), 0755);
            chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid);
        }
        data_ = dir_ / "data";
        if (Shell(as_ + bin_ + "initdb -A trust -U postgres -E UTF8 --locale=C.UTF-8 -D " + data_ +
                  " >" + (dir_ / "initdb.log") + " 2>&1") != 0) {
            why = "initdb failed: " + ReadFile(dir_ / "initdb.log");
            return false;
        }
        WriteFile(dir_ / "hba", "local all pwuser scram-sha-256\nlocal all all trust\n");
        Shell(as_ + "cp " + (dir_ / "hba") + " " + data_ + "/pg_hba.conf");
        if (Shell(as_ + bin_ + "pg_ctl -w -s -D " + data_ + " -l " + data_ + "/log -o \"-k " +
                  data_ + " -c listen_addresses='' -p 5433\" start") != 0) {
            why = "the server did not start: " + ReadFile(data_ + "/log");
            return false;
        }
        started_ = true;
        return true;
    }
    ~PgServer() { Kill(); }
    std::string Socket() const { return data_; }
    // Stops the server as a crash would (no shutdown of its sessions).
    void Kill() {
        if (started_)
            Shell(as_ + bin_ + "pg_ctl -w -s -m immediate -D " + data_ + " stop");
        started_ = false;
    }
    std::string Conninfo() const {
        return "host=" + data_ + " port=5433 dbname=postgres user=postgres";
    }
    bool Sql(const std::string &sql, std::string *value = nullptr) {
        PGconn *c = PQconnectdb(Conninfo().c_str());
        PGresult *r = PQexec(c, sql.c_str());
        ExecStatusType st = PQresultStatus(r);
        bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        if (!ok)
            ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
        if (ok && value && PQntuples(r) > 0)
            *value = PQgetvalue(r, 0, 0);
        PQclear(r);
        PQfinish(c);
        return ok;
    }
    bool Copy(const std::string &sql, const std::string &rows) {
        PGconn *c = PQconnectdb(Conninfo().c_str());
        PGresult *r = PQexec(c, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COPY_IN &&
                  PQputCopyData(c, rows.data(), (int)rows.size()) == 1 &&
                  PQputCopyEnd(c, nullptr) == 1;
        PQclear(r);
        r = PQgetResult(c);
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return ok;
    }
    const TempDir &dir() const { return dir_; }

  private:
    static int Shell(const std::string &cmd) { return RunCommand(cmd).status; }
    TempDir dir_;
    std::string bin_, as_, data_;
    bool started_ = false;
};

} // namespace datapop::test
