// dbselect.h - the database selection "DBSELECT".
#pragma once

#include "datapop/user.h"
#include "dbaccess.h"

// Runs "DBSELECT" owned by owner with the drivers of driverDir; answers the newly opened
// database (the caller owns it) or 0 when the user cancelled or no driver was found.
DBHANDLE RunDatabaseSelection(HWND owner, const char *driverDir);

// The dialog procedure, and its driver listing: fills list 256 of the dialog with the display
// names of the drivers of the folder RunDatabaseSelection was given and answers the number of
// driver files found (loadable or not).
BOOL DBLOADPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int ListDrivers(HWND hwnd);
