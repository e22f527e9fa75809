// instance.h - one running program per user and display.
//
// The first instance holds an exclusive flock on a file named after the user and the X display,
// in $XDG_RUNTIME_DIR or else in a private folder of the user's own under
// ${XDG_CACHE_HOME:-~/.cache}. The system drops the lock when the process ends in any way, so a
// crashed program never blocks the next start.
#pragma once

#include <string>

// The lock file for this user and display ($DISPLAY; "none" without one).
std::string InstanceLockPath();

enum class InstanceClaim {
    Taken,  // this process holds the lock now
    Held,   // another process holds it
    Failed, // the lock cannot be had: its folder is not private, or the file is not ours
};

// Takes the lock at path and keeps it for the life of the process. The folder of path is made
// (0700) when missing and must be a folder of ours that no one else may enter; the file is
// opened without following a link and must be a regular file of ours.
InstanceClaim ClaimInstance(const std::string &path);
// Gives the lock up again (tests; the program keeps it until it exits).
void ReleaseInstance();
