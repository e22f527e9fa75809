// dialogs_pending.cpp - placeholders until the database selection, macro editor and
// information dialogs are built: each answers as if the user had cancelled.
#include "dialogs.h"

DBHANDLE RunDatabaseSelection(HWND)
{
    return 0;
}

int RunMacroEditor(HWND)
{
    return 2;
}

void RunProgramInfo(HWND) {}
