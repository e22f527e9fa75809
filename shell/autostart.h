// autostart.h - "start with the desktop": the program's entry in the desktop's autostart
// folder, ${XDG_CONFIG_HOME:-~/.config}/autostart/<application id>.desktop.
#pragma once

#include <string>
#include <vector>

// The autostart entry's path for the application id.
std::string AutostartPath(const std::string &appId);
// Whether the entry is there.
bool AutostartEnabled(const std::string &appId);
// Writes the entry, starting command (the program's absolute path and its arguments), or
// removes it. False on failure, with errno telling why; the entry is then as it was.
bool SetAutostart(const std::string &appId, bool on, const std::vector<std::string> &command);
// The command as a desktop entry's Exec value: each argument quoted where it needs to be.
std::string DesktopExecLine(const std::vector<std::string> &command);
