// The dialog templates, by name, laid out once with each text and width in every language
// (langmodule.h). Control IDs are the program's (ids.h). Coordinates are dialog units of the
// 8-point "Helv" font (4 horizontal units to the average character, 8 vertical to the line).
#include "datapop/dlgtemplate.h"
#include "ids.h"
#include "langmodule.h"

#include <cstddef>

namespace {

// WS_VISIBLE is left out, unlike in the "SEARCH" template. DS_SETFONT declares that the template
// carries the font size and name which Dialog fills in.
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
// The default button is the one Enter presses, so a template should hold at most one of these;
// here each takes it for IDOK.
constexpr uint32_t kDefault = WS_TABSTOP | BS_DEFPUSHBUTTON;
// Such a label stays on one line and is clipped at its control's edge. A longer translation
// therefore needs a wider control, which is why several label widths below are given per language.
constexpr uint32_t kLabel = SS_LEFTNOWORDWRAP;
constexpr uint32_t kEdit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// LBS_NOINTEGRALHEIGHT keeps the height given in the template. Without it a list box shrinks to
// whole rows and would no longer line up with the controls placed around it.
constexpr uint32_t kList = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
constexpr int kMargin = 6;
constexpr int kGap = 4; // between buttons of a row

// Takes plain ints so that computed positions need no casts at each entry. The explicit
// conversions to 16 bits give no warning, so a coordinate must fit an int16_t and an ID a
// uint16_t; 0xFFFF, used for labels, is the largest ID.
constexpr DLGITEMTEMPLATE_ Item(uint8_t cls, int id, const char *text, int x, int y, int cx, int cy,
                                uint32_t style) {
    return {cls, uint16_t(id), text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// N is deduced from the array, so the item count follows when a control is added or removed. The
// template keeps a pointer to the items instead of copying them, so they must be arrays of static
// storage, as those at namespace scope here are.
template <size_t N>
constexpr DLGTEMPLATE_ Dialog(uint32_t style, int x, int y, int cx, int cy, const char *caption,
                              const DLGITEMTEMPLATE_ (&items)[N]) {
    return {style,   int16_t(x), int16_t(y), int16_t(cx), int16_t(cy),
            caption, 8,          "Helv",     uint16_t(N), items};
}

// Without a mnemonic, for the dialogs other than "CTRLX", whose own Cancel button has an
// Alt+letter.
constexpr const char *kCancel = Tr({"Cancel", "Abbrechen"});

// ---- "CTRLX": the record window ----
// The right-hand buttons fill what the list leaves of the window's width; the value fields
// follow their labels.
constexpr int kRecordWidth = Tr({240, 250});
// Also fixes where the button column begins: a wider list pushes kButtonX right and narrows the
// buttons unless kRecordWidth grows with it.
constexpr int kListWidth = Tr({170, 174});       // search field and list box
constexpr int kLabelWidth = Tr({40, 44});        // "Database:" and "Found:"
constexpr int kRecordsLabelWidth = Tr({40, 46}); // "Records:"
constexpr int kMacroLabelWidth = 26;             // "Macro:" before the box of macro names
constexpr int kMacrosX = kMargin + kMacroLabelWidth;
// The Tr values are the right edge of the box, not its width: 116 - 32 = 84 in English, 114 - 32 =
// 82 in German.
constexpr int kMacrosWidth = Tr({116, 114}) - kMacrosX; // the box of macro names
// Must stay right of the macro box's edge: 122 against 116 in English, 118 against 114 in German.
// The Copy button is placed backwards from here, at 122 - 4 - 54 = 64 or 118 - 4 - 64 = 50.
constexpr int kNewMacroX = Tr({122, 118});              // "New macro..." and OK below it
// The right edge must stay left of kButtonX: 122 + 54 = 176 before 182 in English, 118 + 64 = 182
// before 186 in German.
constexpr int kNewMacroWidth = Tr({54, 64});
// 6 + 170 + 6 = 182 in English, 6 + 174 + 6 = 186 in German.
constexpr int kButtonX = kMargin + kListWidth + kMargin;
// What remains up to the right margin: 240 - 6 - 182 = 52 in English, 250 - 6 - 186 = 58 in
// German. The longest button text of the column has to fit into it.
constexpr int kButtonWidth = kRecordWidth - kMargin - kButtonX;
// Two halves and the gap fill the column exactly while kButtonWidth - kGap is even: 24 + 4 + 24 =
// 52 and 27 + 4 + 27 = 58. An odd rest would leave the right button one unit short of the edge.
constexpr int kHalfWidth = (kButtonWidth - kGap) / 2; // previous and next hit
constexpr int kValueX = kMargin + kLabelWidth + 2;
// The hit count is 40 wide, so the 48 leaves 8 units before "Records:". In English it runs from 48
// to 88 and the label starts at 96; in German from 52 to 92 and the label starts at 100.
constexpr int kRecordsX = kValueX + 48;
// The OK row ends at 185 + 14 = 199, and a margin of 6 follows. The quick search controls are
// placed relative to this value, as is the window's height, so the whole block moves with it.
constexpr int kQuickTop = 205;
constexpr int kQuickLabelWidth = Tr({24, 32});
// The edit field follows its label directly and runs to the right margin: from 30, 204 wide, in
// English; from 38, 206 wide, in German.
constexpr int kQuickX = kMargin + kQuickLabelWidth;
// As in any dialog template, the order of the entries is the Tab order, so moving an entry changes
// the keyboard path even where its place stays the same. The Alt+letters differ within each
// language; a new control needs a letter that is free in both.
constexpr DLGITEMTEMPLATE_ CtrlxItems[] = {
    Item(DLGCLASS_STATIC, IDC_FIELDNAME, "", 6, 6, 96, 11, kLabel),
    Item(DLGCLASS_SCROLLBAR, IDC_FIELDSCROLL, nullptr, 106, 7, kRecordWidth - kMargin - 106, 9,
         SBS_HORZ | WS_TABSTOP),
    Item(DLGCLASS_EDIT, IDC_SEARCHTEXT, "", 6, 20, kListWidth, 13, kEdit),
    Item(DLGCLASS_BUTTON, IDC_SEARCH, Tr({"&Search", "&Suchen"}), kButtonX, 19, kButtonWidth, 14,
         kButton),
    Item(DLGCLASS_LISTBOX, IDC_RECORDS, nullptr, 6, 37, kListWidth, 98,
         kList | LBS_USETABSTOPS | LBS_WANTKEYBOARDINPUT | LBS_OWNERDATA),
    Item(DLGCLASS_BUTTON, IDC_VIEW, Tr({"List", "Liste"}), kButtonX, 37, kButtonWidth, 14, kButton),
    Item(DLGCLASS_BUTTON, IDC_PREVIOUS, Tr({"&Prev", "&Zurück"}), kButtonX, 55, kHalfWidth, 14,
         kButton),
    Item(DLGCLASS_BUTTON, IDC_NEXT, Tr({"Ne&xt", "&Weiter"}), kButtonX + kHalfWidth + kGap, 55,
         kHalfWidth, 14, kButton),
    Item(DLGCLASS_BUTTON, IDC_DATABASE, Tr({"&Database...", "&Datenbank..."}), kButtonX, 73,
         kButtonWidth, 14, kButton),
    Item(DLGCLASS_STATIC, IDC_LABEL3, Tr({"Database:", "Datenbank:"}), 6, 140, kLabelWidth, 9,
         kLabel),
    Item(DLGCLASS_STATIC, IDC_DATAFILE, "", kValueX, 140, kRecordWidth - kMargin - kValueX, 9,
         kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, IDC_LABEL1, Tr({"Found:", "Gefunden:"}), 6, 151, kLabelWidth, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_HITCOUNT, "0", kValueX, 151, 40, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_LABEL2, Tr({"Records:", "Datensätze:"}), kRecordsX, 151,
         kRecordsLabelWidth, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_RECORDCOUNT, "0", kRecordsX + kRecordsLabelWidth + 2, 151, 40, 9,
         kLabel),
    // The label gives its Alt+letter to the box that follows it.
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"&Macro:", "Ma&kro:"}), 6, 168, kMacroLabelWidth, 9,
         kLabel),
    Item(DLGCLASS_COMBOBOX, IDC_MACROS, nullptr, kMacrosX, 166, kMacrosWidth, 80,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
    Item(DLGCLASS_BUTTON, IDC_NEWMACRO, Tr({"&New macro...", "&Neues Makro..."}), kNewMacroX, 165,
         kNewMacroWidth, 14, kButton),
    Item(DLGCLASS_BUTTON, IDC_EDITMACRO, Tr({"&Edit macro...", "Makro &ändern..."}), kButtonX, 165,
         kButtonWidth, 14, kButton),
    // For programs that refuse typed keys: the same text, to paste.
    Item(DLGCLASS_BUTTON, IDC_COPY, Tr({"Cop&y", "Kop&ieren"}), kNewMacroX - kGap - kNewMacroWidth,
         185, kNewMacroWidth, 14, kButton),
    Item(DLGCLASS_BUTTON, IDOK, "&OK", kNewMacroX, 185, kNewMacroWidth, 14, kDefault),
    Item(DLGCLASS_BUTTON, IDCANCEL, Tr({"&Cancel", "&Abbrechen"}), kButtonX, 185, kButtonWidth, 14,
         kButton),
    // Quick search below: the words, the hits with some of their fields, what OK will type.
    Item(DLGCLASS_STATIC, IDC_QUICKLABEL, Tr({"&Find:", "&Finden:"}), 6, kQuickTop + 2,
         kQuickLabelWidth, 9, kLabel),
    Item(DLGCLASS_EDIT, IDC_QUICKTEXT, "", kQuickX, kQuickTop, kRecordWidth - kMargin - kQuickX, 13,
         kEdit | ES_ARROWNOTIFY),
    Item(DLGCLASS_LISTBOX, IDC_QUICKHITS, nullptr, 6, kQuickTop + 16, kRecordWidth - 2 * kMargin,
         84, kList | LBS_USETABSTOPS | LBS_OWNERDATA | LBS_COLUMNS),
    Item(DLGCLASS_STATIC, IDC_QUICKSTATUS, "", 6, kQuickTop + 103, kRecordWidth - 2 * kMargin, 9,
         kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, IDC_PREVIEW, "", 6, kQuickTop + 114, kRecordWidth - 2 * kMargin, 20,
         SS_NOPREFIX | WS_BORDER),
};
// An ordinary window with a minimize box instead of the modal frame. The preview ends at kQuickTop
// + 134, so a height of kQuickTop + 140 = 345 leaves the bottom margin of 6.
constexpr DLGTEMPLATE_ Ctrlx =
    Dialog(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, 20, 20,
           kRecordWidth, kQuickTop + 140, "DATAPOP", CtrlxItems);

// ---- "SETHOTKEY": the hotkey, a modifier held with a key ----
// Rows of six buttons 36 wide: F1 to F6, F7 to F12, the other keys, then the modifiers.
constexpr const char *kHotkeyKeys[] = {"F1",
                                       "F2",
                                       "F3",
                                       "F4",
                                       "F5",
                                       "F6",
                                       "F7",
                                       "F8",
                                       "F9",
                                       "F10",
                                       "F11",
                                       "F12",
                                       Tr({"Insert", "Einfg"}),
                                       Tr({"Home", "Pos1"}),
                                       Tr({"Page Up", "Bild auf"}),
                                       "Clear",
                                       Tr({"End", "Ende"}),
                                       Tr({"Page Down", "Bild ab"}),
                                       Tr({"Shift", "Umschalt"}),
                                       "Alt",
                                       Tr({"Ctrl", "Strg"})};
// One y per row of six. The step from 56 to 78 and on to 100 is 22 instead of 18, which sets the
// function keys, the other keys and the modifiers apart.
constexpr int kHotkeyRowY[] = {38, 56, 78, 100};
// The index gives the ID, the text and the place together. Index 13 is "Home" or "Pos1", ID 20480
// + 13, in column 1 of row 2: x = 6 + 40 = 46, y = 78. The order of kHotkeyKeys must thus match
// the program's key table. An index past 20 would not compile in the constexpr array below.
constexpr DLGITEMTEMPLATE_ HotkeyButton(int index) {
    return Item(DLGCLASS_BUTTON, IDC_HOTKEYBUTTON + index, kHotkeyKeys[index], 6 + 40 * (index % 6),
                kHotkeyRowY[index / 6], 36, 14, kButton);
}
// The three modifiers end at 86 + 36 = 122 in the last row, which leaves room for OK and Cancel at
// the same y of 100. A fourth modifier button would reach 162 and run into OK at 146.
constexpr DLGITEMTEMPLATE_ HotkeyItems[] = {
    Item(DLGCLASS_STATIC, IDC_NONE,
         Tr({"Hold down Ctrl, Alt, Shift or Super (any together) and press the key:",
             "Strg, Alt, Umschalt oder Super (auch zusammen) halten, Taste drü"
             "cken:"}),
         6, 6, 236, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_HOTKEYTEXT, Tr({"Shift + Insert", "Umschalt + Einfg"}), 6, 18, 236,
         14, SS_CENTER | SS_NOPREFIX),
    HotkeyButton(0),
    HotkeyButton(1),
    HotkeyButton(2),
    HotkeyButton(3),
    HotkeyButton(4),
    HotkeyButton(5),
    HotkeyButton(6),
    HotkeyButton(7),
    HotkeyButton(8),
    HotkeyButton(9),
    HotkeyButton(10),
    HotkeyButton(11),
    HotkeyButton(12),
    HotkeyButton(13),
    HotkeyButton(14),
    HotkeyButton(15),
    HotkeyButton(16),
    HotkeyButton(17),
    HotkeyButton(18),
    HotkeyButton(19),
    HotkeyButton(20),
    Item(DLGCLASS_BUTTON, IDOK, "OK", 146, 100, 46, 14, kDefault),
    Item(DLGCLASS_BUTTON, IDCANCEL, kCancel, 196, 100, 46, 14, kButton),
};
// Six buttons at a pitch of 40 end at 206 + 36 = 242, as does Cancel; with the margin that makes
// 248. The height is 100 + 14 + 6 = 120.
constexpr DLGTEMPLATE_ Hotkey = Dialog(kModal, 0, 0, 248, 120, "Hotkey", HotkeyItems);

// ---- "INFO": the program information, with the picture drawn into its frame ----
constexpr DLGITEMTEMPLATE_ InfoItems[] = {
    Item(DLGCLASS_STATIC, IDC_PICTURE, nullptr, 6, 6, 72, 72, SS_WHITERECT),
    Item(DLGCLASS_STATIC, IDC_NONE,
         Tr({"DATAPOP for Linux", "DATAPOP fü"
                                  "r Linux"}),
         86, 8, 120, 9, kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, IDC_NONE, "Version 1.0", 86, 20, 120, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_NONE,
         Tr({"Types database records into any application: press the hotkey, find the record, "
             "choose a macro and press OK.",
             "Tippt Datensätze in jede Anwendung: Hotkey drü"
             "cken, Datensatz suchen, Makro wählen und OK drü"
             "cken."}),
         86, 34, 120, 36, SS_LEFT),
    Item(DLGCLASS_BUTTON, IDOK, "OK", 154, 74, 52, 14, kDefault),
};
// The description has 36 units, four lines of 8 with a little to spare, and ends at 70, just above
// OK at 74. A longer text needs a taller control, with OK and the height of 94 moved along.
constexpr DLGTEMPLATE_ Info = Dialog(kModal, 0, 0, 212, 94,
                                     Tr({"About DATAPOP", "Ü"
                                                          "ber DATAPOP"}),
                                     InfoItems);

// ---- "MACRO": the macro editor ----
// The text above, its Tab and line-end buttons, the preview of the current record and the
// warning about field words that match no field below it.
constexpr DLGITEMTEMPLATE_ MacroItems[] = {
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"&Macro:", "&Makro:"}), 6, 8, 30, 9, kLabel),
    Item(DLGCLASS_COMBOBOX, IDC_MACRONAMES, nullptr, 38, 6, 100, 80,
         CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP),
    Item(DLGCLASS_COMBOBOX, IDC_FIELDNAMES, nullptr, 144, 6, 90, 100,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
    Item(
        DLGCLASS_STATIC, IDC_NONE,
        Tr({"&Text (field names and \"literal text\"):", "&Text (Feldnamen und \"fester Text\"):"}),
        6, 24, 228, 9, kLabel),
    Item(DLGCLASS_EDIT, IDC_MACROTEXT, "", 6, 35, 228, 70,
         WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN),
    // Their keys are the editor's own (a mnemonic clicks a moment later, after the next letter).
    Item(DLGCLASS_BUTTON, IDC_INSERTTAB, Tr({"Tab (Ctrl+Tab)", "Tab (Strg+Tab)"}), 6, 109, 80, 14,
         kButton),
    Item(DLGCLASS_BUTTON, IDC_INSERTLINE, Tr({"Line end (Ctrl+Enter)", "Zeilenende (Strg+Enter)"}),
         90, 109, 96, 14, kButton),
    Item(DLGCLASS_STATIC, IDC_NONE,
         Tr({"Preview (current record):", "Vorschau (aktueller Datensatz):"}), 6, 128, 228, 9,
         kLabel),
    Item(DLGCLASS_STATIC, IDC_MACROPREVIEW, "", 6, 139, 228, 44, SS_LEFT | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, IDC_MACROWARN, "", 6, 186, 228, 18, SS_LEFT | SS_NOPREFIX),
    Item(DLGCLASS_BUTTON, IDOK, "OK", 126, 208, 52, 14, kDefault),
    Item(DLGCLASS_BUTTON, IDCANCEL, kCancel, 182, 208, 52, 14, kButton),
};
// In the text field ES_WANTRETURN makes Enter start a new line instead of pressing OK. The rows
// below are placed by fixed numbers: text to 105, buttons to 123, preview to 183, warning to 204,
// OK from 208. Growing one of them means shifting those after it and the height of 228.
constexpr DLGTEMPLATE_ Macro = Dialog(kModal, 0, 0, 240, 228, Tr({"Macro", "Makro"}), MacroItems);

// ---- "DBSELECT": the database selection ----
constexpr DLGITEMTEMPLATE_ DbSelectItems[] = {
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"Database &type:", "Datenbank&typ:"}), 6, 6, 100, 9,
         kLabel),
    Item(DLGCLASS_LISTBOX, IDC_DB_DRIVERS, nullptr, 6, 16, 228, 50, kList),
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"File &name:", "Datei&name:"}), 6, 74, 44, 9, kLabel),
    Item(DLGCLASS_EDIT, IDC_DB_FILENAME, "", 52, 72, 182, 13, kEdit),
    Item(DLGCLASS_STATIC, IDC_DB_PATH, "", 6, 90, 228, 9, kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"&Files:", "&Dateien:"}), 6, 102, 110, 9, kLabel),
    Item(DLGCLASS_LISTBOX, IDC_DB_FILES, nullptr, 6, 112, 110, 64, kList),
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"&Directories:", "&Verzeichnisse:"}), 124, 102, 110, 9,
         kLabel),
    Item(DLGCLASS_LISTBOX, IDC_DB_DIRS, nullptr, 124, 112, 110, 64, kList),
    Item(DLGCLASS_BUTTON, IDOK, "OK", 126, 182, 52, 14, kDefault),
    Item(DLGCLASS_BUTTON, IDCANCEL, kCancel, 182, 182, 52, 14, kButton),
};
// Two lists of 110 stand side by side, 6 to 116 and 124 to 234, under the driver list of the full
// 228. Each caption is the entry just before its control, so that its Alt+letter leads there.
constexpr DLGTEMPLATE_ DbSelect = Dialog(kModal, 0, 0, 240, 202,
                                         Tr({"Open database", "Datenbank ö"
                                                              "ffnen"}),
                                         DbSelectItems);

// ---- "TABLES": the table or view of a database file ----
constexpr DLGITEMTEMPLATE_ TablesItems[] = {
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"&Table or view:", "&Tabelle oder Sicht:"}), 6, 6, 160, 9,
         kLabel),
    Item(DLGCLASS_LISTBOX, IDC_TABLELIST, nullptr, 6, 16, 160, 90, kList),
    Item(DLGCLASS_BUTTON, IDOK, "OK", 58, 112, 52, 14, kDefault),
    Item(DLGCLASS_BUTTON, IDCANCEL, kCancel, 114, 112, 52, 14, kButton),
};
// Cancel ends at 114 + 52 = 166, flush with the list, and OK ends one kGap before it. Both sizes
// add the margin of 6: 166 + 6 = 172 and 112 + 14 + 6 = 132.
constexpr DLGTEMPLATE_ Tables =
    Dialog(kModal, 0, 0, 172, 132, Tr({"Table", "Tabelle"}), TablesItems);

// ---- "SEARCH": progress of a search, with the bar drawn into its frame ----
// The labels have IDs of their own (0xFFFC to 0xFFFF) but nobody addresses them.
constexpr DLGITEMTEMPLATE_ SearchItems[] = {
    Item(DLGCLASS_STATIC, 0xFFFC, Tr({"Database:", "Datenbank:"}), 6, 6, 56, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_SW_FILENAME, "", 64, 6, 110, 9, kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, 0xFFFD, Tr({"Records:", "Datensätze:"}), 6, 18, 56, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_SW_RECORDCOUNT, "", 64, 18, 110, 9, kLabel),
    Item(DLGCLASS_STATIC, 0xFFFE, Tr({"Searching for:", "Suchtext:"}), 6, 30, 56, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_SW_TEXT, "", 64, 30, 110, 9, kLabel | SS_NOPREFIX),
    Item(DLGCLASS_STATIC, 0xFFFF, Tr({"Found:", "Gefunden:"}), 6, 42, 56, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_SW_HITS, "", 64, 42, 110, 9, kLabel),
    Item(DLGCLASS_STATIC, IDC_SW_FRAME, nullptr, 6, 56, 168, 12, SS_BLACKFRAME),
    Item(DLGCLASS_BUTTON, IDCANCEL, kCancel, 64, 74, 52, 14, kButton),
};
// Does not use kModal: WS_VISIBLE shows the window as soon as it is created, and without
// WS_SYSMENU the caption has no close box, which leaves Cancel as the control for stopping. That
// button is centred, (180 - 52) / 2 = 64.
constexpr DLGTEMPLATE_ Search =
    Dialog(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT, 0, 0, 180, 94,
           Tr({"Searching", "Suche"}), SearchItems);

// ---- "WAITINDEX": shown while a locator table is built; no procedure, no input ----
constexpr DLGITEMTEMPLATE_ WaitItems[] = {
    Item(DLGCLASS_STATIC, IDC_NONE,
         Tr({"Building the index of the database.", "Der Index der Datenbank wird aufgebaut."}), 8,
         8, 164, 9, SS_CENTER),
    Item(DLGCLASS_STATIC, IDC_NONE, Tr({"Please wait...", "Bitte warten..."}), 8, 20, 164, 9,
         SS_CENTER),
};
// There is neither a button nor a system menu, so the window offers the user nothing to close it
// with; the code that shows it has to take it down. The texts are centred between side margins of
// 8: 8 + 164 + 8 = 180.
constexpr DLGTEMPLATE_ Wait =
    Dialog(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 180, 38, "DATAPOP", WaitItems);

} // namespace

// The names are the keys that RunDialog's templateName is matched with, so a renamed entry has to
// be renamed at its callers too. The extern declaration in langmodule.h gives this const array
// external linkage; without that include it would be local to this source and module.cpp could not
// link to it.
const DpDialogEntry LangDialogs[] = {
    {"CTRLX", &Ctrlx},       {"SETHOTKEY", &Hotkey}, {"INFO", &Info},      {"MACRO", &Macro},
    {"DBSELECT", &DbSelect}, {"SEARCH", &Search},    {"WAITINDEX", &Wait}, {"TABLES", &Tables},
};
// Computed from the array, so a new template needs just its entry above.
const uint32_t LangDialogCount = sizeof LangDialogs / sizeof LangDialogs[0];
