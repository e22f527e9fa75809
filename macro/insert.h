// insert.h - typing an expanded macro into another program's window, a few characters per
// WM_TYPECHARS that the driving window posts to itself, so that its message loop and the
// target application keep up.
#pragma once

#include <string>
#include <vector>

#include "datapop/user.h"
#include "dbaccess.h"
#include "macrolist.h"

// Private message of the driving window (the record window), no parameters: type the next
// characters (TypeChars).
constexpr UINT WM_TYPECHARS = 0x601;

// Expands macro with record of db (fieldNames: the names macros refer to, in field order) and
// starts typing it into target; the first WM_TYPECHARS goes to driver. A call while typing
// runs replaces the text. False when there is nothing to type (no macro, no memory).
bool StartInsertion(HWND driver, HWND target, const MACRO *macro, DBHANDLE db, int32_t record,
                    const std::vector<std::string> &fieldNames);
// The next characters; answers true while more are to come (another WM_TYPECHARS is posted),
// false once the text is typed or when nothing is being typed.
bool TypeChars(HWND driver);
bool InsertionRunning();
