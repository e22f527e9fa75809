// macroedit.h - the macro editor "MACRO".
#pragma once

#include <string>
#include <vector>

#include "datapop/user.h"
#include "dbaccess.h"

// Runs "MACRO" owned by owner with the names of db's fields (in field order) to choose from;
// a new macro is named after db's data file. Answers 1 for OK, 2 for Cancel.
int RunMacroEditor(HWND owner, DBHANDLE db, const std::vector<std::string> &fieldNames);
BOOL MACROPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
