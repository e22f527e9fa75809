// macrocombo.cpp - the macro combo-box handler.
#include "macrocombo.h"

#include <string>

#include "macrolist.h"

namespace {

void TakeText(HWND dialog) {
    MACRO *current = CurrentMacro();
    if (current == nullptr)
        return;
    HWND edit = GetDlgItem(dialog, IDC_MACROTEXT);
    // One character more for the terminating zero, which the resize below cuts off again.
    std::string text(size_t(GetWindowTextLength(edit)) + 1, '\0');
    int got = GetWindowText(edit, text.data(), int(text.size()));
    text.resize(got > 0 ? size_t(got) : 0);
    SetMacroText(current, text.c_str());
}

void TakeName(HWND dialog, int comboId) {
    MACRO *current = CurrentMacro();
    if (current == nullptr)
        return;
    char name[MACRO_NAME_BYTES];
    GetDlgItemText(dialog, comboId, name, int(sizeof name));
    SetMacroName(current, name);
}

} // namespace

void FillMacroNames(HWND combo) {
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    // MacroAtIndex answers null past the end, which stops the loop. Entry numbers thus equal list
    // indexes.
    for (int i = 0; MACRO *macro = MacroAtIndex(i); ++i)
        SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)macro->Name);
    // An index outside the list counts as no macro; -1 clears the selection.
    int current = CurrentMacro() != nullptr ? CurrentMacroIndex() : -1;
    SendMessage(combo, CB_SETCURSEL, WPARAM(current), 0);
}

void MacroComboHandler(HWND dialog, int comboId, HWND control, UINT notification, bool editing) {
    switch (notification) {
    case CBN_SELCHANGE:
        // Must come before the index changes, or the old macro's text would overwrite the newly
        // chosen one.
        if (editing)
            TakeText(dialog);
        // The editor's OK passes null to store the text without switching macros.
        if (control != nullptr)
            SetCurrentMacroIndex(int16_t(SendMessage(control, CB_GETCURSEL, 0, 0)));
        if (editing) {
            MACRO *current = CurrentMacro();
            SetDlgItemText(dialog, IDC_MACROTEXT, current != nullptr ? current->Text : "");
        }
        break;
    case CBN_DROPDOWN:
        // The name is taken before refilling, so the list already shows the new name.
        if (editing)
            TakeName(dialog, comboId);
        FillMacroNames(GetDlgItem(dialog, comboId));
        break;
    default:
        break;
    }
}
