// langdialog.h - the program's dialogs from the language module's templates. The program
// names its module once; the dialogs of every folder above run and place themselves through
// these, so none of them needs the program's state.
#pragma once

#include <cstdint>
#include <string>

#include "datapop/user.h"

// The module whose templates RunDialog uses, and the cursor shown while a dialog is built.
void SetDialogModule(HINSTANCE module, HCURSOR waitCursor);

// Runs a modal dialog from the module's template with the wait cursor set; answers the
// dialog's result.
intptr_t RunDialog(const char *templateName, HWND owner, DLGPROC proc);

// The module's string of that number, or fallback when it has none.
std::string DialogString(uint16_t id, const char *fallback);

// A dialog's answers to WM_CTLCOLOR: for each kind of control the desktop's colour it is
// painted in (kWindowColour for edit fields and lists, kFaceColour for the dialog's face) or
// kDefaultColour. The colours come from the theme, so a dark desktop gives a dark window; the
// text is drawn in the colour that goes with the ground, static texts transparent over theirs.
constexpr int kDefaultColour = -1;
constexpr int kWindowColour = COLOR_WINDOW;
constexpr int kFaceColour = COLOR_BTNFACE;
struct DialogColours {
    int edit, listBox, button, dialog, scrollBar, staticText;
};
BOOL DialogColour(WPARAM wParam, LPARAM lParam, const DialogColours &colours);

// Moves the window so that its centre lies at the screen's centre; size unchanged.
void CentreWindow(HWND hwnd);
