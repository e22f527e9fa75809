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

// The dialog procedures, and the database selection's driver listing: fills list 256 of the
// dialog with the display names of the start-up directory's drivers and answers the number of
// driver files found (loadable or not).
BOOL DBLOADPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int ListDrivers(HWND hwnd);
BOOL MACROPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PROGRAMINFOPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What the information window did at its last display.
struct PROGRAMINFOSTATE {
    unsigned Displays;    // since the program started
    int LastStep;         // rows between strips: 3 on odd displays, 2 on even ones
    unsigned StripCopies; // strip copies of the last display
};
const PROGRAMINFOSTATE &ProgramInfoState();
