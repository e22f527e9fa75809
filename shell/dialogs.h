// dialogs.h - the record window's other dialogs: database selection "DBSELECT", the macro
// editor "MACRO" and the program information "INFO".
#pragma once

#include "datapop/user.h"
#include "dbselect.h"
#include "macroedit.h"

// Runs "INFO" owned by owner.
void RunProgramInfo(HWND owner);

BOOL PROGRAMINFOPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What the information window did at its last display.
struct PROGRAMINFOSTATE {
    unsigned Displays;    // since the program started
    int LastStep;         // rows between strips: 3 on odd displays, 2 on even ones
    unsigned StripCopies; // strip copies of the last display
};
const PROGRAMINFOSTATE &ProgramInfoState();
