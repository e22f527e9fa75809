// dialogs.h - the record window's other dialogs: database selection "DBSELECT", the macro
// editor "MACRO" and the program information "INFO".
#pragma once

#include "datapop/user.h"
#include "dbaccess.h"

// Runs "DBSELECT" owned by owner; answers the newly opened database (the caller owns it) or 0
// when the user cancelled or no driver was found.
DBHANDLE RunDatabaseSelection(HWND owner);
// Runs "MACRO" owned by owner; answers 1 for OK, 2 for Cancel.
int RunMacroEditor(HWND owner);
// Runs "INFO" owned by owner.
void RunProgramInfo(HWND owner);
