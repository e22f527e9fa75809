// macroedit.cpp - the macro editor "MACRO": a macro picked by name in combo box 256 (served by
// the macro combo-box handler with editing on), its text in the multi-line field 257, and the
// open database's field names in combo box 258, each inserted into the text when chosen.
//
// Edits reach the macro list when the user switches macros, opens the name list or presses OK;
// the record window writes the macro file after OK.
#include "macroedit.h"

#include "ids.h"
#include "langdialog.h"
#include "macrocombo.h"
#include "macrolist.h"

namespace {

// The field-name box's text when the language module has none of its own.
constexpr const char *kFieldListText = "Feldnamen";

struct MACROEDITSTATE {
    MACRO *Created; // the macro this opening of the dialog created, removed again by Cancel
    DBHANDLE Db;    // the database and its field names, while the dialog runs
    const std::vector<std::string> *FieldNames;
};
MACROEDITSTATE MacroEdit = {};

const char *DatabasePathForName() {
    if (const DBINFO *info = GetDbInfo(MacroEdit.Db))
        return info->DataFilePath;
    return CurrentDatabasePath();
}

void InitMacroEdit(HWND hwnd) {
    CentreWindow(hwnd);
    SendDlgItemMessage(hwnd, IDC_MACROTEXT, EM_LIMITTEXT, MACRO_TEXT_MAX, 0);
    MacroEdit.Created = nullptr;
    if (!CurrentMacro()) {
        MacroEdit.Created = NewMacro(DatabasePathForName());
        if (MacroEdit.Created) {
            SetDlgItemText(hwnd, IDC_MACRONAMES, MacroEdit.Created->Name);
            SetFocus(GetDlgItem(hwnd, IDC_MACRONAMES));
        }
    }
    const MACRO *current = CurrentMacro();
    SetDlgItemText(hwnd, IDC_MACRONAMES, current ? current->Name : "");
    SetDlgItemText(hwnd, IDC_MACROTEXT, current ? current->Text : "");

    HWND fields = GetDlgItem(hwnd, IDC_FIELDNAMES);
    SendMessage(fields, CB_RESETCONTENT, 0, 0);
    if (MacroEdit.FieldNames)
        for (const std::string &name : *MacroEdit.FieldNames)
            SendMessage(fields, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    SetWindowText(fields, DialogString(IDS_FIELDLIST, kFieldListText).c_str());
    SendMessage(fields, CB_SETCURSEL, 0, 0);
}

// The chosen field name, upper-cased and followed by a blank, replaces the text's selection
// and stays selected, so that choosing another one replaces it.
void InsertFieldName(HWND hwnd) {
    HWND fields = GetDlgItem(hwnd, IDC_FIELDNAMES);
    LRESULT chosen = SendMessage(fields, CB_GETCURSEL, 0, 0);
    if (chosen < 0)
        return;
    LRESULT len = SendMessage(fields, CB_GETLBTEXTLEN, WPARAM(chosen), 0);
    if (len < 0)
        return;
    std::string name(size_t(len) + 1, '\0');
    SendMessage(fields, CB_GETLBTEXT, WPARAM(chosen), LPARAM(name.data()));
    name.resize(size_t(len));
    AnsiUpper(name.data());
    name += ' ';

    HWND text = GetDlgItem(hwnd, IDC_MACROTEXT);
    DWORD sel = DWORD(SendMessage(text, EM_GETSEL, 0, 0));
    const int start = LOWORD(sel), end = HIWORD(sel);
    // Only as much as the field's 255 characters leave room for goes in (CR LF counts 2).
    const int room = int(MACRO_TEXT_MAX) - (GetWindowTextLength(text) - (end - start));
    if (room <= 0)
        return;
    if (size_t(room) < name.size())
        name.resize(size_t(room));
    SendMessage(text, EM_REPLACESEL, 0, LPARAM(name.c_str()));
    SendMessage(text, EM_SETSEL, 0, MAKELONG(start, start + int(name.size())));
}

void OkMacroEdit(HWND hwnd) {
    // Without a control the current macro stays: its text and then its name are taken.
    MacroComboHandler(hwnd, IDC_MACRONAMES, nullptr, CBN_SELCHANGE, true);
    MacroComboHandler(hwnd, IDC_MACRONAMES, nullptr, CBN_DROPDOWN, true);
    MacroEdit.Created = nullptr;
    EndDialog(hwnd, IDOK);
}

void CancelMacroEdit(HWND hwnd) {
    if (MacroEdit.Created) {
        RemoveMacro(MacroEdit.Created);
        MacroEdit.Created = nullptr;
        SetCurrentMacroIndex(-1);
    }
    EndDialog(hwnd, IDCANCEL);
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kMacroEditColour = {kWindowColour, kWindowColour,  kFaceColour,
                                            kFaceColour,   kDefaultColour, kFaceColour};

} // namespace

BOOL MACROPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        InitMacroEdit(hwnd);
        // The focus was set to the name field for a new macro.
        return MacroEdit.Created ? FALSE : TRUE;
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kMacroEditColour);
    case WM_COMMAND:
        switch (wParam) {
        case IDC_MACRONAMES:
            MacroComboHandler(hwnd, IDC_MACRONAMES, HwndFromWord(LOWORD(lParam)), HIWORD(lParam),
                              true);
            return TRUE;
        case IDC_FIELDNAMES:
            if (HIWORD(lParam) == CBN_SELCHANGE)
                InsertFieldName(hwnd);
            return TRUE;
        case IDOK:
            OkMacroEdit(hwnd);
            return TRUE;
        case IDCANCEL:
            CancelMacroEdit(hwnd);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

int RunMacroEditor(HWND owner, DBHANDLE db, const std::vector<std::string> &fieldNames) {
    MacroEdit.Db = db;
    MacroEdit.FieldNames = &fieldNames;
    int result = int(RunDialog("MACRO", owner, MACROPROC));
    MacroEdit.FieldNames = nullptr;
    return result;
}
