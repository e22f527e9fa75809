// drvsecret.h - a server driver's password from the desktop's secret store, shared by the
// drivers whose description names a server (LDAP, CardDAV).
#pragma once

#include <string>

namespace datapop::secret {

// The password stored for server and user (libsecret, the schema "org.datapop.Password" with
// the attributes "server" and "user", as `secret-tool store --label=... server S user U`
// stores it); empty when the store has none or there is no store to ask: without a session bus
// libsecret would try to start one.
std::string Lookup(const std::string &server, const std::string &user);

// A password file's path as the description gives it, "~/" taken from $HOME.
std::string HomePath(const std::string &path);

// Whether the file at path may hold a password: the user's own, readable by no one else
// (mode 0600 or stricter); false with the reason in why.
bool PrivateFile(const std::string &path, std::string &why);

} // namespace datapop::secret
