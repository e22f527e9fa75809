// drvsecret.cpp - the secret store lookup (drvsecret.h).
#include "drvsecret.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#ifdef DRVSECRET_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace datapop::secret {

// Finds a server driver's password by asking the desktop's secret store, and offers two
// independent helpers for a password kept in a file: one expands its path, the other checks type,
// mode and owner without opening it.
std::string Lookup(const std::string &server, const std::string &user) {
    std::string password;
#ifdef DRVSECRET_LIBSECRET
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return password;
    // The schema's reserved members stay zero.
    static const SecretSchema kSchema = [] {
        SecretSchema s{};
        s.name = "org.datapop.Password";
        // Matches on the attributes alone, so an item stored under another schema name is found
        // too.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(&kSchema, nullptr, &error, "server", server.c_str(),
                                               "user", user.c_str(), nullptr);
    // A failed lookup ends like a missing entry: the error is dropped and the password stays
    // empty.
    if (error)
        g_error_free(error);
    if (found) {
        password = found;
        secret_password_free(found);
    }
#else
    (void)server;
    (void)user;
#endif
    return password;
}

std::string HomePath(const std::string &path) {
    const char *home = std::getenv("HOME");
    if (path.compare(0, 2, "~/") != 0 || !home)
        return path;
    // Dropping only the tilde keeps the slash: with HOME=/home/u, "~/pw" becomes "/home/u/pw".
    return home + path.substr(1);
}

bool PrivateFile(const std::string &path, std::string &why) {
    struct stat st;
    // stat follows symbolic links, so the target's type, mode and owner count.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot read the password file " + path;
        return false;
    }
    // 077 covers the group and other bits: 0640 leaves 040 and is refused, 0400 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        why = "the password file " + path + " must be yours and readable by you alone (mode 0600)";
        return false;
    }
    return true;
}

} // namespace datapop::secret
