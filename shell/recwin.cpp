// recwin.cpp - the record window "CTRLX" and its procedure STRUCPROC: search one field,
// browse the hits in the structure view (all fields of one record) or the list view (one field
// of every hit), choose a macro, and confirm to have the record typed.
#include <cstdio>
#include <cstring>
#include <string>

#include "datapop/kernel.h"
#include "dialogs.h"
#include "expand.h"
#include "hostui.h"
#include "macrocombo.h"
#include "macrolist.h"
#include "quickpane.h"
#include "search.h"
#include "shell.h"

RECORDWINDOW RecWin = {false, 0, "", {}, false, nullptr, 0};

namespace {

// Commands of the record window's own keys (accelerators).
enum : WORD {
    IDK_FIELDLEFT = 0x7F00,  // Ctrl+Left: the field before, as the scroll bar's left arrow
    IDK_FIELDRIGHT = 0x7F01, // Ctrl+Right: the next field, as its right arrow
    IDK_VIEW = 0x7F02,       // Alt+L: switch view, the button whose caption has no mnemonic
};
const ACCEL kRecordKeys[] = {
    {FVIRTKEY | FCONTROL, VK_LEFT, IDK_FIELDLEFT},
    {FVIRTKEY | FCONTROL, VK_RIGHT, IDK_FIELDRIGHT},
    {FVIRTKEY | FALT, 'L', IDK_VIEW},
};

constexpr int RECORD_TABSTOP = 65;                 // dialog units
constexpr uint16_t VALUE_COUNT = 40;               // characters of a value shown
constexpr size_t VALUE_SIZE = 4 * VALUE_COUNT + 1; // their UTF-8 and a zero byte

bool CurrentHitExists() {
    const HITLIST &hits = SearchHits();
    return hits.Records && hits.Current >= 0 && uint32_t(hits.Current) < hits.Count;
}

uint16_t FieldCount() {
    const DBINFO *info = GetDbInfo(RecWin.Db);
    return info ? info->FieldCount : 0;
}

const char *FieldName(int field) {
    if (field < 0 || size_t(field) >= RecWin.FieldNames.size())
        return "";
    return RecWin.FieldNames[size_t(field)].c_str();
}

// The first VALUE_COUNT characters of the value, however many bytes they take in the file; a
// value that could not be read shows why in its place, never as an empty value.
void ReadValue(uint16_t field, uint32_t record, char *value) {
    static std::string read;
    ReadFieldChars(RecWin.Db, field, int32_t(record), VALUE_COUNT, &read);
    if (read.empty() && ReadFailed(RecWin.Db))
        read = "<" + TakeReadFailure(RecWin.Db) + ">";
    std::snprintf(value, VALUE_SIZE, "%s", read.c_str());
}

// Reports a read that failed during a search or an expansion, once.
bool ReportReadFailure() {
    if (!ReadFailed(RecWin.Db))
        return false;
    ShowMessageWithReason(IDS_CANTOPEN, CurrentDatabasePath(), TakeReadFailure(RecWin.Db).c_str());
    return true;
}

void ApplyEnablingRule(HWND hwnd) {
    bool hit = CurrentHitExists();
    EnableWindow(GetDlgItem(hwnd, IDOK), hit && CurrentMacro() != nullptr);
    EnableWindow(GetDlgItem(hwnd, IDC_COPY), hit && CurrentMacro() != nullptr);
    EnableWindow(GetDlgItem(hwnd, IDC_VIEW), hit);
    EnableWindow(GetDlgItem(hwnd, IDC_PREVIOUS), hit);
    EnableWindow(GetDlgItem(hwnd, IDC_NEXT), hit);
    ShowMacroHint(hwnd);
}

void ShowFieldName(HWND hwnd) {
    SetDlgItemText(hwnd, IDC_FIELDNAME, FieldName(RecWin.CurrentField));
}

bool StructureWithRecord = false; // the structure view shows the current hit's values

// The record list holds no texts; it asks for the lines it shows. The list view: the current
// field of every hit. The structure view, one line per field: the name up to its first
// blank, a tab, the record's value (or nothing).
int RecordLine(HWND, int index, char *buf, int size) {
    std::string line;
    char value[VALUE_SIZE] = "";
    const HITLIST &hits = SearchHits();
    if (RecWin.ListView) {
        if (hits.Records && uint32_t(index) < hits.Count)
            ReadValue(uint16_t(RecWin.CurrentField), hits.Records[index], value);
        line = value;
    } else if (index < FieldCount()) {
        line = FieldName(index);
        line = line.substr(0, line.find(' '));
        if (StructureWithRecord && CurrentHitExists())
            ReadValue(uint16_t(index), hits.Records[hits.Current], value);
        line = line + "\t" + value;
    }
    return snprintf(buf, size_t(size), "%s", line.c_str());
}

void FillStructureView(HWND hwnd, bool withRecord) {
    HWND list = GetDlgItem(hwnd, IDC_RECORDS);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    uint16_t count = FieldCount();
    for (uint16_t field = RecWin.FieldNamesFilled ? count : 0; field < count; ++field)
        if (field >= RecWin.FieldNames.size())
            RecWin.FieldNames.push_back(::FieldName(RecWin.Db, field));
    StructureWithRecord = withRecord;
    SendMessage(list, LB_SETCOUNT, count, 0);
    SendMessage(list, LB_SETCURSEL, WPARAM(RecWin.CurrentField), 0);
    RecWin.FieldNamesFilled = true;
}

void RefreshRecordDisplay(HWND hwnd) {
    WaitCursor wait;
    HWND list = GetDlgItem(hwnd, IDC_RECORDS);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    if (RecWin.ListView) {
        const HITLIST &hits = SearchHits();
        if (hits.Records) {
            SendMessage(list, LB_SETCOUNT, hits.Count, 0);
            SendMessage(list, LB_SETCURSEL, WPARAM(hits.Current), 0);
        }
    } else {
        FillStructureView(hwnd, CurrentHitExists());
    }
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void SetFieldScroll(HWND hwnd) {
    HWND bar = GetDlgItem(hwnd, IDC_FIELDSCROLL);
    int last = FieldCount() ? FieldCount() - 1 : 0;
    SetScrollRange(bar, SB_CTL, 0, last, FALSE);
    SetScrollPos(bar, SB_CTL, RecWin.CurrentField < 0 ? 0 : RecWin.CurrentField, TRUE);
}

void RecordRefresh(HWND hwnd) {
    SetDlgItemText(hwnd, IDC_SEARCHTEXT, RecWin.SearchText);
    EnableWindow(GetDlgItem(hwnd, IDC_SEARCH), RecWin.SearchText[0] != 0);
    ApplyEnablingRule(hwnd);
    const char *path = CurrentDatabasePath();
    const char *slash = strrchr(path, '/');
    SetDlgItemText(hwnd, IDC_DATAFILE, slash ? slash + 1 : path);
    const DBINFO *info = GetDbInfo(RecWin.Db);
    char number[24];
    snprintf(number, sizeof number, "%ld", long(info ? info->RecordCount : 0));
    SetDlgItemText(hwnd, IDC_RECORDCOUNT, number);
    snprintf(number, sizeof number, "%lu", (unsigned long)SearchHits().Count);
    SetDlgItemText(hwnd, IDC_HITCOUNT, number);
    SetFieldScroll(hwnd);
    ShowFieldName(hwnd);
}

void ChangeSystemMenu(HWND hwnd) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(menu, 2, MF_BYPOSITION); // Size
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, IDM_HOTKEY, DialogString(IDS_TRAY_HOTKEY, "Hotkey").c_str());
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, IDM_INFO, "Info");
    AppendMenu(menu, MF_STRING, IDM_DBSELECT, DialogString(IDS_DBSELECT, "Database...").c_str());
}

// Opens the database recorded by the last open (the start-up check or a selection). A driver
// that no longer loads, which the open does not report, is reported here, so the program
// never ends silently.
DBHANDLE ReopenDatabase() {
    OpenFailure why;
    DBHANDLE db = OpenDatabase(CurrentDriverPath(), CurrentDatabasePath(), &why);
    if (why == OpenFailure::LoadFailed)
        ShowMessage(IDS_CANTOPEN, CurrentDriverPath());
    return db;
}

BOOL InitRecordWindow(HWND hwnd) {
    CentreWindow(hwnd);
    LOGFONT lf;
    GetObject(GetStockObject(DEVICE_DEFAULT_FONT), sizeof lf, &lf);
    lf.lfItalic = 1;
    RecWin.ItalicFont = CreateFontIndirect(&lf);
    SendDlgItemMessage(hwnd, IDC_FIELDNAME, WM_SETFONT, (WPARAM)RecWin.ItalicFont, FALSE);
    for (int id = IDC_LABEL1; id <= IDC_LABEL3; ++id)
        SendDlgItemMessage(hwnd, id, WM_SETFONT, (WPARAM)GetStockObject(ANSI_VAR_FONT), FALSE);
    int tab = RECORD_TABSTOP;
    SendDlgItemMessage(hwnd, IDC_RECORDS, LB_SETTABSTOPS, 1, (LPARAM)&tab);
    SendDlgItemMessage(hwnd, IDC_RECORDS, LB_SETTEXTPROC, 0, (LPARAM)RecordLine);
    SendDlgItemMessage(hwnd, IDC_RECORDS, LB_SETCURSEL, WPARAM(SearchHits().Current), 0);
    ChangeSystemMenu(hwnd);
    SetDialogAccelerators(hwnd, kRecordKeys, int(sizeof kRecordKeys / sizeof kRecordKeys[0]));
    FillMacroNames(GetDlgItem(hwnd, IDC_MACROS));
    RecWin.ListView = false;
    RecWin.Db = ReopenDatabase();
    if (!RecWin.Db)
        return FALSE; // StartShell ends the program

    FillStructureView(hwnd, CurrentHitExists());
    RecordRefresh(hwnd);
    QuickPaneInit(hwnd);
    ShowTableInTitle(hwnd, RecWin.Db);
    DragAcceptFiles(hwnd, TRUE);
    return TRUE;
}

// The search field with the keyboard focus and its text selected, so typing replaces it.
void FocusSearchText(HWND hwnd) {
    HWND edit = GetDlgItem(hwnd, IDC_SEARCHTEXT);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, -1));
}

// A character typed in the record display starts a new search text with it.
LRESULT CharInRecordDisplay(HWND hwnd, WPARAM ch) {
    if (ch == ' ')
        return -1; // the list box's own
    char text[2] = {char(ch), 0};
    HWND edit = GetDlgItem(hwnd, IDC_SEARCHTEXT);
    SetFocus(edit);
    SetWindowText(edit, text);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(1, 1));
    return -2;
}

// The view button names the view it switches to.
std::string ViewButtonText(bool listView) {
    return listView ? DialogString(IDS_VIEW_STRUCTURE, "Struktur")
                    : DialogString(IDS_VIEW_LIST, "Liste");
}

void SwitchView(HWND hwnd) {
    RecWin.ListView = !RecWin.ListView;
    SetDlgItemText(hwnd, IDC_VIEW, ViewButtonText(RecWin.ListView).c_str());
    ApplyEnablingRule(hwnd);
    RefreshRecordDisplay(hwnd);
}

void Search(HWND hwnd) {
    if (RecWin.CurrentField < 0)
        return;
    GetDlgItemText(hwnd, IDC_SEARCHTEXT, RecWin.SearchText, sizeof RecWin.SearchText);
    RecWin.ListView = false;
    QuickPaneLeft(hwnd);
    SwitchView(hwnd);
    int result = RunSearch(hwnd, RecWin.SearchText, uint16_t(RecWin.CurrentField));
    if (ReportReadFailure()) {
        FreeHitList(); // not all hits: none shown as if they were
        result = 0;
        RefreshRecordDisplay(hwnd);
    }
    // The server's transaction ends with the search, not with the popup.
    RefreshDatabase(RecWin.Db, false);
    // The search capitalised the text; the field shows it as searched.
    SetDlgItemText(hwnd, IDC_SEARCHTEXT, RecWin.SearchText);
    if (result == -1)
        ShowMessage(IDS_NOMEMORY, "(ST1)");
    else if (result != 0)
        RefreshRecordDisplay(hwnd);
    ApplyEnablingRule(hwnd);
    QuickPanePreview(hwnd);
    QuickPaneFieldSearched(hwnd, RecWin.SearchText, result);
    // The keyboard goes where the next key is wanted: to the hits when there are some (Up and
    // Down choose, Enter types), else back to the search text, ready to be typed over.
    if (result == 1 && CurrentHitExists())
        SetFocus(GetDlgItem(hwnd, IDC_RECORDS));
    else
        FocusSearchText(hwnd);
}

void Confirm(HWND hwnd) {
    if (GetFocus() == GetDlgItem(hwnd, IDC_SEARCHTEXT)) {
        Search(hwnd);
        return;
    }
    if (GetFocus() == GetDlgItem(hwnd, IDC_QUICKTEXT))
        QuickPaneSettle(hwnd);
    // A double-click in the structure view posts OK while the button may be disabled.
    if (!CurrentHitExists() || !CurrentMacro())
        return;
    RememberMacroForTarget();
    ShowWindow(hwnd, SW_MINIMIZE);
    SetFocus(Hotkey.Target);
    const HITLIST &hits = SearchHits();
    if (!StartInsertion(hwnd, Hotkey.Target, CurrentMacro(), RecWin.Db,
                        int32_t(hits.Records[hits.Current]), RecWin.FieldNames)) {
        Hotkey.Busy = 0;
        ReportReadFailure();
    }
    RefreshDatabase(RecWin.Db, false);
}

// Each popup sees the data as it is now: a database that changed since the last popup is read
// afresh, and the hits of the earlier data are dropped.
void RefreshOnPopup(HWND hwnd) {
    if (!RefreshDatabase(RecWin.Db, true))
        return;
    RecWin.FieldNames.clear();
    RecWin.FieldNamesFilled = false;
    if (RecWin.CurrentField >= FieldCount())
        RecWin.CurrentField = 0;
    FreeHitList();
    RecWin.ListView = false;
    SetDlgItemText(hwnd, IDC_VIEW, "Liste");
    FillStructureView(hwnd, false);
    RecordRefresh(hwnd);
    ReportReadFailure();
}

// The record through the current macro onto the clipboard, the line ends as the desktop's;
// the window goes away as after OK, so that the user pastes at once.
void PutAway(HWND hwnd);

void CopyRecord(HWND hwnd) {
    if (!CurrentHitExists() || !CurrentMacro())
        return;
    const HITLIST &hits = SearchHits();
    std::string text;
    if (!ExpandMacro(CurrentMacro()->Text, RecWin.Db, int32_t(hits.Records[hits.Current]),
                     RecWin.FieldNames, &text))
        return;
    std::string pasted;
    for (char c : text)
        if (c != '\r')
            pasted += c;
        else
            pasted += '\n';
    SetClipboardText(pasted.c_str());
    RememberMacroForTarget();
    PutAway(hwnd);
}

void PutAway(HWND hwnd) {
    ShowWindow(hwnd, SW_MINIMIZE);
    SetFocus(Hotkey.Target);
    Hotkey.Busy = 0;
    RefreshDatabase(RecWin.Db, false);
}

// Another program took the keyboard (a click, Alt+Tab): as Cancel, but the focus stays where
// the user put it, and the next hotkey takes that window as its target.
void LostToAnotherProgram(HWND hwnd) {
    // Put away already (OK, Cancel, minimised), a dialog of ours open over it, or the keyboard
    // back in it.
    if (!RecordWindowUp() || GetActiveWindow() == hwnd)
        return;
    ShowWindow(hwnd, SW_MINIMIZE);
    Hotkey.Busy = 0;
    RefreshDatabase(RecWin.Db, false);
}

// The focus notifications carry no choice of the user: a list box emptied by a search loses
// the focus to the search window with no selection, which must not drop the current hit.
void RecordListNotified(HWND hwnd, int notification) {
    if (notification != LBN_SELCHANGE && notification != LBN_DBLCLK)
        return;
    HWND list = GetDlgItem(hwnd, IDC_RECORDS);
    int selection = int(SendMessage(list, LB_GETCURSEL, 0, 0));
    if (RecWin.ListView) {
        SearchHits().Current = selection;
        QuickPanePreview(hwnd);
        if (notification == LBN_DBLCLK)
            SwitchView(hwnd);
        return;
    }
    RecWin.CurrentField = selection;
    ShowFieldName(hwnd);
    SetScrollPos(GetDlgItem(hwnd, IDC_FIELDSCROLL), SB_CTL, selection < 0 ? 0 : selection, TRUE);
    if (notification == LBN_DBLCLK && CurrentHitExists())
        PostMessage(hwnd, WM_COMMAND, IDOK, 0);
}

void StepHit(HWND hwnd, int delta) {
    HITLIST &hits = SearchHits();
    if (delta < 0 && hits.Current > 0)
        --hits.Current;
    else if (delta > 0 && hits.Current >= 0 && uint32_t(hits.Current) + 1 < hits.Count)
        ++hits.Current;
    RefreshRecordDisplay(hwnd);
    QuickPanePreview(hwnd);
}

// The macro editor; after OK the macro file is saved and the names shown anew.
bool EditMacro(HWND hwnd) {
    const HITLIST &hits = SearchHits();
    int32_t record = CurrentHitExists() ? int32_t(hits.Records[hits.Current]) : -1;
    int result = RunMacroEditor(hwnd, RecWin.Db, RecWin.FieldNames, record);
    // The keyboard goes to the macro box, not back to the button that opened the editor
    // (where the next letter or Enter would open it again).
    SetFocus(GetDlgItem(hwnd, IDC_MACROS));
    if (result != 1)
        return false;
    // The edits stay in memory and reach the file with the next save that works.
    if (!SaveMacroFile(Shell.MacroFilePath))
        ShowMessage(IDS_CANTOPEN, Shell.MacroFilePath);
    HWND combo = GetDlgItem(hwnd, IDC_MACROS);
    SendMessage(combo, CB_SETCURSEL, WPARAM(CurrentMacroIndex()), 0);
    FillMacroNames(combo);
    return true;
}

void NewMacroCommand(HWND hwnd) {
    int16_t remembered = CurrentMacroIndex();
    SetCurrentMacroIndex(-1);
    if (!EditMacro(hwnd))
        SetCurrentMacroIndex(remembered);
}

// A database opened by the user (chosen, dropped) becomes the record window's.
void UseDatabase(HWND hwnd, DBHANDLE db) {
    if (!db)
        return;
    ReleaseEarlierDatabase(RecWin.Db, db);
    RecWin.Db = db;
    RecWin.SearchText[0] = 0;
    RecWin.CurrentField = 0;
    RecWin.FieldNames.clear();
    RecWin.FieldNamesFilled = false;
    FreeHitList();
    QuickPaneReset(hwnd);
    // The new field names are shown in the structure layout, so the view is that one again.
    RecWin.ListView = false;
    SetDlgItemText(hwnd, IDC_VIEW, ViewButtonText(false).c_str());
    FillStructureView(hwnd, false);
    ShowTableInTitle(hwnd, db);
    PostMessage(hwnd, WM_RECORDREFRESH, 0, 0);
    OfferStarterMacros(hwnd);
    ApplyEnablingRule(hwnd);
}

void ScrollField(HWND hwnd, WPARAM code, int thumb) {
    int last = int(FieldCount()) - 1;
    int &field = RecWin.CurrentField;
    switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT:
        if (field > 0)
            --field;
        break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
        field = field < last ? field + 1 : 0;
        break;
    case SB_THUMBPOSITION:
        field = thumb;
        break;
    case SB_TOP:
        field = 0;
        break;
    case SB_BOTTOM:
        field = last < 0 ? 0 : last;
        break;
    default: // thumb tracking, end of scrolling
        return;
    }
    SetScrollPos(GetDlgItem(hwnd, IDC_FIELDSCROLL), SB_CTL, field, TRUE);
    ShowFieldName(hwnd);
    RefreshRecordDisplay(hwnd);
}

BOOL SystemCommand(HWND hwnd, WPARAM command, LPARAM lParam);

BOOL Command(HWND hwnd, WPARAM id, LPARAM lParam) {
    int notification = HIWORD(lParam);
    switch (id) {
    case IDOK:
        Confirm(hwnd);
        return TRUE;
    case IDCANCEL:
        PutAway(hwnd);
        return TRUE;
    case IDC_COPY:
        CopyRecord(hwnd);
        return TRUE;
    case IDC_SEARCHTEXT: {
        char text[SEARCH_TEXT_MAX + 1];
        GetDlgItemText(hwnd, IDC_SEARCHTEXT, text, sizeof text);
        EnableWindow(GetDlgItem(hwnd, IDC_SEARCH), text[0] != 0);
        return TRUE;
    }
    case IDC_RECORDS:
        RecordListNotified(hwnd, notification);
        return TRUE;
    case IDC_SEARCH:
        Search(hwnd);
        return TRUE;
    case IDC_VIEW:
        SwitchView(hwnd);
        return TRUE;
    case IDC_PREVIOUS:
        StepHit(hwnd, -1);
        return TRUE;
    case IDC_NEXT:
        StepHit(hwnd, +1);
        return TRUE;
    case IDC_NEWMACRO:
        NewMacroCommand(hwnd);
        ApplyEnablingRule(hwnd);
        return TRUE;
    case IDC_EDITMACRO:
        EditMacro(hwnd);
        ApplyEnablingRule(hwnd);
        return TRUE;
    case IDC_MACROS:
        MacroComboHandler(hwnd, IDC_MACROS, GetDlgItem(hwnd, IDC_MACROS), notification, false);
        ApplyEnablingRule(hwnd);
        if (notification == CBN_SELCHANGE)
            QuickPaneMacroChanged(hwnd);
        return TRUE;
    case IDC_DATABASE:
        UseDatabase(hwnd, ChooseDatabaseFile(hwnd));
        return TRUE;
    case IDM_DBSELECT:
        UseDatabase(hwnd, RunDatabaseSelection(hwnd, Shell.StartupDir));
        return TRUE;
    // Choosing a field is for the field search: its text takes the keys that follow.
    case IDK_FIELDLEFT:
        ScrollField(hwnd, SB_LINELEFT, 0);
        FocusSearchText(hwnd);
        return TRUE;
    case IDK_FIELDRIGHT:
        ScrollField(hwnd, SB_LINERIGHT, 0);
        FocusSearchText(hwnd);
        return TRUE;
    case IDK_VIEW:
        if (IsWindowEnabled(GetDlgItem(hwnd, IDC_VIEW)))
            SwitchView(hwnd);
        return TRUE;
    // The tray icon's menu.
    case IDM_HOTKEY:
    case IDM_INFO:
        SystemCommand(hwnd, id, 0);
        return TRUE;
    case IDM_AUTOSTART:
        ToggleAutostart();
        return TRUE;
    case IDM_QUIT:
        DestroyWindow(hwnd);
        return TRUE;
    }
    return QuickPaneCommand(hwnd, id, notification);
}

// The window up with the keyboard in its search text (the quick pane's when it is used).
void PopUp(HWND hwnd) {
    RefreshOnPopup(hwnd);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    ChooseMacroForTarget(hwnd);
    ApplyEnablingRule(hwnd);
    if (OfferStarterMacros(hwnd))
        ApplyEnablingRule(hwnd);
    if (!QuickPaneFocus(hwnd))
        FocusSearchText(hwnd);
}

BOOL SystemCommand(HWND hwnd, WPARAM command, LPARAM lParam) {
    // The menu's own entries are compared whole; the system's keep flags in their low 4 bits.
    if (command == IDM_HOTKEY)
        RunDialog("SETHOTKEY", hwnd, HOTKEYPROC);
    else if (command == IDM_DBSELECT)
        UseDatabase(hwnd, RunDatabaseSelection(hwnd, Shell.StartupDir));
    else if (command == IDM_INFO)
        RunProgramInfo(hwnd);
    switch (command & 0xFFF0) {
    case SC_CLOSE:
        // The window manager's close (title bar, Alt+F4) puts the resident program's window
        // away; Close in the system menu (and Quit in the tray's) ends the program.
        if (lParam == SC_BYMANAGER)
            PutAway(hwnd);
        else
            DestroyWindow(hwnd);
        return TRUE;
    case SC_MINIMIZE:
        Hotkey.Busy = 0;
        RefreshDatabase(RecWin.Db, false);
        break;
    case SC_RESTORE:
        // Restored another way than the hotkey (a taskbar, a pager, the system menu): up as
        // after the hotkey, over the last target, so that Escape, the hotkey again or a click
        // elsewhere put it away, and OK types where the last text went.
        Hotkey.Busy = 1;
        PopUp(hwnd);
        return TRUE;
    }
    return FALSE; // the default processing follows
}

} // namespace

bool RecordWindowUp() {
    HWND hwnd = Shell.RecordWindow;
    return hwnd && IsWindowVisible(hwnd) && !IsIconic(hwnd) && IsWindowEnabled(hwnd);
}

void RecordWindowHitChanged(HWND hwnd) {
    RefreshRecordDisplay(hwnd);
    ApplyEnablingRule(hwnd);
    char number[24];
    snprintf(number, sizeof number, "%lu", (unsigned long)SearchHits().Count);
    SetDlgItemText(hwnd, IDC_HITCOUNT, number);
}

// The earlier database is released without SVC_CLOSE when the new one uses the same loaded
// driver: the driver holds one open file for all its users, and that file is now the new one.
void ReleaseEarlierDatabase(DBHANDLE earlier, DBHANDLE current) {
    DBINFO *old = GetDbInfo(earlier);
    const DBINFO *now = GetDbInfo(current);
    if (old && now && old->DriverInstance == now->DriverInstance)
        ReleaseDatabase(earlier);
    else
        CloseDatabase(earlier);
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kRecordColours = {kWindowColour, kWindowColour, kFaceColour,
                                          kFaceColour,   kFaceColour,   kFaceColour};

BOOL STRUCPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return InitRecordWindow(hwnd);
    case WM_RECORDREFRESH:
        RecordRefresh(hwnd);
        return TRUE;
    case WM_POPUP:
        PopUp(hwnd);
        return TRUE;
    case WM_ACTIVATE:
        // Looked at once the activation has settled: Qt may pass through none of ours on its
        // way to one of our dialogs.
        if (wParam == WA_INACTIVE && !HIWORD(lParam))
            PostMessage(hwnd, WM_PUTAWAY, 0, 0);
        return FALSE;
    case WM_PUTAWAY:
        LostToAnotherProgram(hwnd);
        return TRUE;
    case WM_QUICKHITS:
        QuickPaneHits(hwnd);
        return TRUE;
    case WM_TRAYICON:
        if (wParam == TRAY_CLICK) // as the hotkey: over the window that has the focus
            InputPressHotkey();
        return TRUE;
    case WM_INITMENUPOPUP:
        FillTrayMenu(HMENU(wParam));
        return TRUE;
    case WM_CHARTOITEM:
        if (LOWORD(lParam) != HwndToWord(GetDlgItem(hwnd, IDC_RECORDS)))
            return FALSE;
        return BOOL(CharInRecordDisplay(hwnd, wParam));
    case WM_TYPECHARS:
        // The text is typed: the hotkey works again (and puts the window away when it was
        // called up meanwhile).
        if (InsertionRunning() && !TypeChars(hwnd))
            Hotkey.Busy = RecordWindowUp() ? 1 : 0;
        return TRUE;
    case WM_DROPFILES:
        UseDatabase(hwnd, OpenDatabaseFile(hwnd, reinterpret_cast<const char *>(lParam)));
        return TRUE;
    case WM_DESTROY:
        if (RecWin.ItalicFont)
            DeleteObject(RecWin.ItalicFont);
        RecWin.ItalicFont = nullptr;
        PostQuitMessage(0);
        return TRUE;
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kRecordColours);
    case WM_SYSCOMMAND:
        return SystemCommand(hwnd, wParam, lParam);
    case WM_HSCROLL:
        ScrollField(hwnd, wParam, int(LOWORD(lParam)));
        return TRUE;
    case WM_COMMAND:
        return Command(hwnd, wParam, lParam);
    }
    return FALSE;
}
