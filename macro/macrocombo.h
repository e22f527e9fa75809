// macrocombo.h - a combo box of macro names over the macro list, for the record window (its
// control 267, editing off) and the macro editor (its control 256, editing on).
#pragma once

#include "datapop/user.h"
#include "ids.h"

// IDC_MACROTEXT (ids.h): the editor's multi-line field that holds the current macro's text
// while editing is on.

// Empties the combo box, adds every macro name in list order (the box must not sort) and
// selects the current macro.
void FillMacroNames(HWND combo);

// Serves one notification of the combo box comboId of dialog. CBN_SELCHANGE: with editing on
// the text of IDC_MACROTEXT is taken into the current macro first; with a control the current
// macro becomes its selection; with editing on IDC_MACROTEXT then shows the current text.
// CBN_DROPDOWN: with editing on the box's edit text (at most 15 characters) becomes the current
// macro's name; the names are filled anew. Other notifications do nothing.
void MacroComboHandler(HWND dialog, int comboId, HWND control, UINT notification, bool editing);
