// secret.h - the user's secrets (a desktop portal's restore token, say): kept in the desktop's
// secret store (the Secret Service on the session bus, through libsecret) where one answers,
// else in a file of mode 0600 of their own in the user's config folder (0700). Never in the
// settings file, which other programs and backups read.
#pragma once

#include <string>

// The secret kept under key ("portal-token"); false when there is none.
bool SecretLoad(const char *key, std::string *value);
// Keeps value under key, label being what the store shows the user; false when neither the
// store nor the file could take it.
bool SecretSave(const char *key, const std::string &value, const char *label);
// Removes the secret kept under key, from the store and the file.
void SecretForget(const char *key);
// Where a secret went or came from last: "the desktop's secret store" or the file's path.
std::string SecretPlace(const char *key);
