// macroedit.h - the macro editor "MACRO".
#pragma once

#include <string>
#include <vector>

#include "datapop/user.h"
#include "dbaccess.h"

// Runs "MACRO" owned by owner with the names of db's fields (in field order) to choose from;
// a new macro is named after db's data file. The preview shows the text typed for record
// (a record number; its first record when negative). Answers 1 for OK, 2 for Cancel.
int RunMacroEditor(HWND owner, DBHANDLE db, const std::vector<std::string> &fieldNames,
                   int32_t record = -1);
BOOL MACROPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
