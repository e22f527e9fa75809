// macroedit.cpp - the macro editor "MACRO": a macro picked by name in combo box 256 (served by
// the macro combo-box handler with editing on), its text in the multi-line field 257, and the
// open database's field names in combo box 258, each inserted into the text when chosen.
//
// Edits reach the macro list when the user switches macros, opens the name list or presses OK;
// the record window writes the macro file after OK.
//
// Beyond the list of field names: buttons (and Ctrl+Tab) that put a Tab or a line end at the
// caret, since Tab itself moves the focus; a field word typed is completed from the field names;
// a preview of the text typed for the current record; field words that match no field named
// below it and asked about before OK; an empty macro refused.
#include "macroedit.h"

#include <cctype>
#include <cstring>

#include "expand.h"
#include "ids.h"
#include "langdialog.h"
#include "macrocombo.h"
#include "macrolist.h"
#include "starter.h"

namespace {

// The field-name box's text when the language module has none of its own.
constexpr const char *kFieldListText = "Feldnamen";

// The editor's own keys.
enum : WORD {
    IDK_TAB = 0x7F10,    // Ctrl+Tab: a Tab at the caret
    IDK_RETURN = 0x7F11, // Enter: takes a completion, else what Enter does
    IDK_LINE = 0x7F12,   // Ctrl+Enter: a line end at the caret
};
const ACCEL kMacroKeys[] = {
    {FVIRTKEY | FCONTROL, VK_TAB, IDK_TAB},
    {FVIRTKEY, VK_RETURN, IDK_RETURN},
    {FVIRTKEY | FCONTROL, VK_RETURN, IDK_LINE},
};

struct MACROEDITSTATE {
    MACRO *Created; // the macro this opening of the dialog created, removed again by Cancel
    DBHANDLE Db;    // the database and its field names, while the dialog runs
    const std::vector<std::string> *FieldNames;
    int32_t Record;       // the record the preview shows
    bool Completing;      // the text is being changed by the completion itself
    int LastLength;       // the text's length before the latest change, in characters
    bool CompletionShown; // the completed rest of a field word is selected
};
MACROEDITSTATE MacroEdit = {};

// Text of a dialog item, whole.
std::string ItemText(HWND hwnd, int id) {
    HWND item = GetDlgItem(hwnd, id);
    std::string text(size_t(GetWindowTextLength(item)) * 4 + 1, '\0');
    int got = GetWindowText(item, text.data(), int(text.size()));
    text.resize(got > 0 ? size_t(got) : 0);
    return text;
}

// Character positions of the edit field (CR LF counting two) to byte offsets of its UTF-8.
size_t ByteOffset(const std::string &text, int chars) {
    size_t i = 0;
    for (int n = 0; i < text.size() && n < chars; ++n)
        for (++i; i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80; ++i) {
        }
    return i;
}

int CharCount(const std::string &text) {
    int n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// What is typed, as it is shown: line ends break the line, a Tab is an arrow.
std::string Shown(const std::string &typed) {
    std::string out;
    for (char c : typed)
        if (c == '\r')
            out += '\n';
        else if (c == '\t')
            out += " \u21e5 ";
        else
            out += c;
    return out;
}

std::string Formatted(uint16_t id, const char *fallback, const std::string &a,
                      const std::string &b = {}) {
    std::string format = DialogString(id, fallback), out;
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i)
        if (format.compare(i, 2, "%s") == 0 && next < 2) {
            out += next++ == 0 ? a : b;
            ++i;
        } else {
            out += format[i];
        }
    return out;
}

// One line for each field word the user likely did not mean.
std::string DoubtfulText(const std::string &text) {
    if (!MacroEdit.FieldNames)
        return {};
    std::string out;
    for (const DoubtfulWord &d : DoubtfulFieldWords(text.c_str(), *MacroEdit.FieldNames))
        out += (d.Field.empty() ? Formatted(IDS_NOFIELD, "%s ?", d.Word)
                                : Formatted(IDS_SHORTFIELD, "%s = %s ?", d.Word, d.Field)) +
               "\n";
    return out;
}

void UpdatePreview(HWND hwnd) {
    std::string text = ItemText(hwnd, IDC_MACROTEXT), typed;
    if (MacroEdit.FieldNames && GetDbInfo(MacroEdit.Db))
        ExpandMacro(text.c_str(), MacroEdit.Db, MacroEdit.Record, *MacroEdit.FieldNames, &typed);
    SetDlgItemText(hwnd, IDC_MACROPREVIEW, Shown(typed).c_str());
    std::string doubtful = DoubtfulText(text);
    SetDlgItemText(hwnd, IDC_MACROWARN, doubtful.empty() ? "" : ("\u26a0 " + doubtful).c_str());
}

// Puts piece at the caret (after a selected field name, which stays), the caret after it, and
// the keyboard back to the text.
void InsertAtCaret(HWND hwnd, const char *piece) {
    HWND text = GetDlgItem(hwnd, IDC_MACROTEXT);
    DWORD sel = DWORD(SendMessage(text, EM_GETSEL, 0, 0));
    int end = HIWORD(sel);
    int length = int(std::strlen(piece));
    if (GetWindowTextLength(text) + length > int(MACRO_TEXT_MAX))
        return;
    SendMessage(text, EM_SETSEL, 0, MAKELONG(end, end));
    SendMessage(text, EM_REPLACESEL, 0, LPARAM(piece));
    SendMessage(text, EM_SETSEL, 0, MAKELONG(end + length, end + length));
    MacroEdit.CompletionShown = false;
    SetFocus(text);
}

bool IsWordByte(unsigned char c) {
    return c > ' ' && c != '"';
}

// A letter typed at the end of a field word completes it to the first field name it begins
// (the word upper-cased, as the field list inserts it), the rest selected so that typing on
// replaces it; a word that spells a field whole is upper-cased. Deleting completes nothing.
void CompleteFieldWord(HWND hwnd) {
    HWND edit = GetDlgItem(hwnd, IDC_MACROTEXT);
    std::string text = ItemText(hwnd, IDC_MACROTEXT);
    int length = GetWindowTextLength(edit);
    // A letter typed over the completed rest replaces it: the text grew by that letter.
    bool grew = length == MacroEdit.LastLength + 1;
    MacroEdit.LastLength = length;
    MacroEdit.CompletionShown = false;
    DWORD sel = DWORD(SendMessage(edit, EM_GETSEL, 0, 0));
    if (!grew || LOWORD(sel) != HIWORD(sel) || !MacroEdit.FieldNames)
        return;
    size_t caret = ByteOffset(text, LOWORD(sel));
    if (caret < text.size() && IsWordByte((unsigned char)text[caret]))
        return; // inside a word
    size_t start = caret;
    while (start > 0 && IsWordByte((unsigned char)text[start - 1]))
        --start;
    // Inside quotes it is literal text.
    size_t quotes = 0;
    for (size_t i = 0; i < start; ++i)
        quotes += text[i] == '"';
    std::string word = text.substr(start, caret - start);
    if (quotes % 2 || word.size() < 2 || !std::isalpha((unsigned char)word[0]))
        return;
    for (const std::string &name : *MacroEdit.FieldNames) {
        std::string upper = name.substr(0, name.find(' '));
        AnsiUpper(upper.data());
        if (upper.size() < word.size() ||
            !MacroWordMatches(word.c_str(), word.size(), upper.c_str()))
            continue;
        if (upper == word)
            return;
        int wordStart = LOWORD(sel) - CharCount(word);
        MacroEdit.Completing = true;
        SendMessage(edit, EM_SETSEL, 0, MAKELONG(wordStart, LOWORD(sel)));
        SendMessage(edit, EM_REPLACESEL, 0, LPARAM(upper.c_str()));
        MacroEdit.Completing = false;
        int end = wordStart + CharCount(upper);
        SendMessage(edit, EM_SETSEL, 0, MAKELONG(LOWORD(sel), end));
        // The length the next letter grows from: without the rest it may replace.
        MacroEdit.LastLength = GetWindowTextLength(edit) - (end - LOWORD(sel));
        MacroEdit.CompletionShown = end > LOWORD(sel);
        return;
    }
}

// Enter takes a completion shown in the text (the caret goes after it); otherwise it does what
// it always did: a line end in the text, the focused button or OK elsewhere.
void ReturnKey(HWND hwnd) {
    HWND text = GetDlgItem(hwnd, IDC_MACROTEXT);
    HWND focus = GetFocus();
    if (focus == text && MacroEdit.CompletionShown) {
        DWORD sel = DWORD(SendMessage(text, EM_GETSEL, 0, 0));
        SendMessage(text, EM_SETSEL, 0, MAKELONG(HIWORD(sel), HIWORD(sel)));
        MacroEdit.CompletionShown = false;
    } else if (focus == text) {
        InsertAtCaret(hwnd, "\r\n");
    } else {
        int id = focus && GetParent(focus) == hwnd ? GetDlgCtrlID(focus) : IDOK;
        if (id != IDOK && id != IDCANCEL && id != IDC_INSERTTAB && id != IDC_INSERTLINE)
            id = IDOK;
        SendMessage(hwnd, WM_COMMAND, WPARAM(id), 0);
    }
}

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
    SetDialogAccelerators(hwnd, kMacroKeys, int(sizeof kMacroKeys / sizeof kMacroKeys[0]));
    MacroEdit.LastLength = GetWindowTextLength(GetDlgItem(hwnd, IDC_MACROTEXT));
    MacroEdit.CompletionShown = false;
    UpdatePreview(hwnd);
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

// An empty macro is refused; field words that match no field are named and OK asks whether to
// save all the same. False keeps the dialog open, the keyboard in the text.
bool MacroTextAccepted(HWND hwnd) {
    std::string text = ItemText(hwnd, IDC_MACROTEXT);
    HWND edit = GetDlgItem(hwnd, IDC_MACROTEXT);
    if (text.find_first_not_of(" \r\n") == std::string::npos) {
        MessageBox(hwnd, DialogString(IDS_EMPTYMACRO, "?").c_str(), "DATAPOP",
                   MB_OK | MB_ICONEXCLAMATION);
        SetFocus(edit);
        return false;
    }
    std::string doubtful = DoubtfulText(text);
    if (!doubtful.empty() && MessageBox(hwnd, Formatted(IDS_DOUBTFUL, "%s", doubtful).c_str(),
                                        "DATAPOP", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        SetFocus(edit);
        return false;
    }
    return true;
}

void OkMacroEdit(HWND hwnd) {
    if (!MacroTextAccepted(hwnd))
        return;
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
        case IDC_MACROTEXT:
            if (HIWORD(lParam) == EN_CHANGE && !MacroEdit.Completing) {
                CompleteFieldWord(hwnd);
                UpdatePreview(hwnd);
            }
            return TRUE;
        case IDC_INSERTTAB:
        case IDK_TAB:
            InsertAtCaret(hwnd, "\t");
            return TRUE;
        case IDC_INSERTLINE:
        case IDK_LINE:
            InsertAtCaret(hwnd, "\r\n");
            return TRUE;
        case IDK_RETURN:
            ReturnKey(hwnd);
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

int RunMacroEditor(HWND owner, DBHANDLE db, const std::vector<std::string> &fieldNames,
                   int32_t record) {
    MacroEdit.Db = db;
    MacroEdit.FieldNames = &fieldNames;
    MacroEdit.Record = record < 0 ? 0 : record;
    int result = int(RunDialog("MACRO", owner, MACROPROC));
    MacroEdit.FieldNames = nullptr;
    return result;
}
