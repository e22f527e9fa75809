// instance.h - one running program per user and display.
//
// The first instance holds an exclusive flock on a file in $XDG_RUNTIME_DIR (or /tmp) named
// after the user and the X display. The system drops the lock when the process ends in any
// way, so a crashed program never blocks the next start.
#pragma once

#include <string>

// The lock file for this user and display ($DISPLAY; "none" without one).
std::string InstanceLockPath();

// Takes the lock at path and keeps it for the life of the process. False only when another
// process holds it; a lock file that cannot be created does not stop the program.
bool ClaimInstance(const std::string &path);
// Gives the lock up again (tests; the program keeps it until it exits).
void ReleaseInstance();
