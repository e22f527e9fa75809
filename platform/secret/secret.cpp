// secret.cpp - the user's secrets (secret.h): the Secret Service through libsecret, else a file.
#include "datapop/secret.h"

#include <sys/stat.h>
#include <unistd.h>

#include "datapop/kernel.h"

#if DATAPOP_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

std::string SecretFile(const char *key) {
    return UserConfigFolder() + "/" + key;
}

#if DATAPOP_HAVE_LIBSECRET
const SecretSchema *Schema() {
    static const SecretSchema schema = {
        "org.datapop.Datapop",
        SECRET_SCHEMA_NONE,
        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Without a session bus libsecret would still try to reach one; there is no store to ask.
bool StoreReachable() {
    const char *bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    std::string socket = runtime && *runtime ? std::string(runtime) + "/bus" : std::string();
    struct stat st;
    return (bus && *bus) || (!socket.empty() && stat(socket.c_str(), &st) == 0);
}

// 1: found (value set), 0: the store answered that it has none, -1: no store answered.
int StoreLookup(const char *key, std::string *value) {
    if (!StoreReachable())
        return -1;
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(Schema(), nullptr, &error, "key", key, nullptr);
    if (error) {
        g_error_free(error);
        return -1;
    }
    if (!found)
        return 0;
    *value = found;
    secret_password_free(found);
    return 1;
}

bool StoreSave(const char *key, const std::string &value, const char *label) {
    if (!StoreReachable())
        return false;
    GError *error = nullptr;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label,
                                             value.c_str(), nullptr, &error, "key", key, nullptr);
    if (error)
        g_error_free(error);
    return ok && !error;
}

void StoreForget(const char *key) {
    if (!StoreReachable())
        return;
    GError *error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "key", key, nullptr);
    if (error)
        g_error_free(error);
}
#else
int StoreLookup(const char *, std::string *) {
    return -1;
}
bool StoreSave(const char *, const std::string &, const char *) {
    return false;
}
void StoreForget(const char *) {}
#endif

std::string g_lastPlace;

} // namespace

bool SecretLoad(const char *key, std::string *value) {
    int stored = StoreLookup(key, value);
    if (stored >= 0) {
        g_lastPlace = "the desktop's secret store";
        if (stored == 1)
            return true;
    }
    // A file is read only when it is ours and closed to others: anything else may be planted.
    std::string path = SecretFile(key);
    int fd = DosOpen(path.c_str(), OF_READ);
    if (fd == HFILE_ERROR)
        return false;
    struct stat st;
    bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    char buf[4096];
    long n = ours ? DosRead(fd, buf, sizeof buf) : -1;
    DosClose(fd);
    if (n <= 0)
        return false;
    value->assign(buf, static_cast<size_t>(n));
    while (!value->empty() && (value->back() == '\n' || value->back() == '\r'))
        value->pop_back();
    if (stored < 0)
        g_lastPlace = path;
    else if (StoreSave(key, *value, key)) // a store came up since: the secret moves there
        unlink(path.c_str());
    return !value->empty();
}

bool SecretSave(const char *key, const std::string &value, const char *label) {
    std::string path = SecretFile(key);
    if (StoreSave(key, value, label)) {
        unlink(path.c_str());
        g_lastPlace = "the desktop's secret store";
        return true;
    }
    g_lastPlace = path;
    return PrepareUserFileFolder(path) && ReplacePrivateFile(path.c_str(), {value, "\n"});
}

void SecretForget(const char *key) {
    StoreForget(key);
    unlink(SecretFile(key).c_str());
}

std::string SecretPlace(const char *) {
    return g_lastPlace;
}
