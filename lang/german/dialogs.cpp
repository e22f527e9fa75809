// The dialog templates of the German module, by name. Coordinates are dialog units of the
// 8-point "Helv" font (4 horizontal units to the average character, 8 vertical to the line).
// Control IDs are the program's; texts with ID -1 (and -4 to -1 in "SEARCH") are labels.
#include "datapop/user.h"
#include "langmodule.h"

namespace {

// Shared by the hotkey, information, macro and database dialogs. DS_SETFONT announces that a
// template carries a point size and a font name; the layout depends on it, since dialog units
// scale with that font. "SEARCH" and "WAITINDEX" spell out their styles instead, because they
// leave out WS_SYSMENU and so have no close box.
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Item styles here name neither WS_CHILD nor WS_VISIBLE; a new item should follow its neighbours
// in that.
constexpr uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
// Marks the button that Enter presses while no other push button has the focus. A template may
// hold only one, and here it is the one with ID 1.
constexpr uint32_t kDefault = WS_TABSTOP | BS_DEFPUSHBUTTON;
// One line, cut off at the control's edge instead of wrapped. A "&" still marks a shortcut letter,
// so items whose text is filled in from data, such as a path or a search text, add SS_NOPREFIX;
// otherwise "A&B" would show as "AB" with the B underlined.
constexpr uint32_t kLabel = SS_LEFTNOWORDWRAP;
// ES_AUTOHSCROLL lets the text grow beyond the visible width; without it typing stops at the right
// edge.
constexpr uint32_t kEdit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// LBS_NOINTEGRALHEIGHT keeps the height given in the template: at 8 units to the line, the 98
// units of the record list hold 12 lines and part of a 13th, and the box would otherwise shrink to
// whole lines. LBS_NOTIFY makes the list report selections and double clicks. There is no
// LBS_SORT, so entries stay in the order they are added.
constexpr uint32_t kList = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
// This is -1 in 16 bits. Several items of one template may share it, so such an item can't be
// looked up by its ID.
constexpr uint16_t kNoId = 0xFFFF;

// ---- "CTRLX": the record window ----
const DLGITEMTEMPLATE_ CtrlxItems[] = {
    {DLGCLASS_STATIC, 274, "", 6, 6, 96, 11, kLabel},
    {DLGCLASS_SCROLLBAR, 273, nullptr, 106, 7, 138, 9, SBS_HORZ | WS_TABSTOP},
    {DLGCLASS_EDIT, 256, "", 6, 20, 174, 13, kEdit},
    {DLGCLASS_BUTTON, 258, "&Suchen", 186, 19, 58, 14, kButton},
    {DLGCLASS_LISTBOX, 257, nullptr, 6, 37, 174, 98, kList | LBS_USETABSTOPS},
    {DLGCLASS_BUTTON, 259, "Liste", 186, 37, 58, 14, kButton},
    {DLGCLASS_BUTTON, 260, "<<", 186, 55, 27, 14, kButton},
    {DLGCLASS_BUTTON, 261, ">>", 217, 55, 27, 14, kButton},
    {DLGCLASS_BUTTON, 268, "&Datenbank...", 186, 73, 58, 14, kButton},
    {DLGCLASS_STATIC, 271, "Datenbank:", 6, 140, 44, 9, kLabel},
    {DLGCLASS_STATIC, 264, "", 52, 140, 192, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 269, "Gefunden:", 6, 151, 44, 9, kLabel},
    {DLGCLASS_STATIC, 262, "0", 52, 151, 40, 9, kLabel},
    {DLGCLASS_STATIC, 270, "Datens\xE4tze:", 100, 151, 46, 9, kLabel},
    {DLGCLASS_STATIC, 263, "0", 148, 151, 40, 9, kLabel},
    {DLGCLASS_COMBOBOX, 267, nullptr, 6, 166, 108, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_BUTTON, 265, "&Neues Makro...", 118, 165, 64, 14, kButton},
    {DLGCLASS_BUTTON, 266, "Makro \xE4&ndern...", 186, 165, 58, 14, kButton},
    {DLGCLASS_BUTTON, 1, "OK", 118, 185, 64, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Abbrechen", 186, 185, 58, 14, kButton},
};
// The numbers after the style are x, y, width and height. The items end at 244 across and 199
// down, which leaves a margin of 6 units in 250 by 205. The macro box runs to 166 + 80 = 246
// because a combo box's height includes its opened list. Item order is also the Tab order, so
// moving a row changes keyboard use.
const DLGTEMPLATE_ Ctrlx = {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                            20,
                            20,
                            250,
                            205,
                            "DATAPOP",
                            8,
                            "Helv",
                            sizeof CtrlxItems / sizeof CtrlxItems[0],
                            CtrlxItems};

// ---- "SETHOTKEY": the hotkey, a modifier held with a key ----
const DLGITEMTEMPLATE_ HotkeyItems[] = {
    {DLGCLASS_STATIC, kNoId,
     "Zusatztaste (Umschalt, Alt oder Strg) halten, Taste dr\xFC"
     "cken:",
     6, 6, 236, 9, kLabel},
    {DLGCLASS_STATIC, 256, "Umschalt + Einfg", 6, 18, 236, 14, SS_CENTER | SS_NOPREFIX},
    {DLGCLASS_BUTTON, 20480, "F1", 6, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20481, "F2", 46, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20482, "F3", 86, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20483, "F4", 126, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20484, "F5", 166, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20485, "F6", 206, 38, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20486, "F7", 6, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20487, "F8", 46, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20488, "F9", 86, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20489, "F10", 126, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20490, "F11", 166, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20491, "F12", 206, 56, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20492, "Einfg", 6, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20493, "Pos1", 46, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20494, "Bild auf", 86, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20495, "Clear", 126, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20496, "Ende", 166, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20497, "Bild ab", 206, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20498, "Umschalt", 6, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20499, "Alt", 46, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20500, "Strg", 86, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 1, "OK", 146, 100, 46, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Abbrechen", 196, 100, 46, 14, kButton},
};
// The key buttons must stay in the order of the hotkey key table, as each ID is 20480 plus the
// table index: "Einfg" is index 12, hence 20492. The 21 keys end at 20500 with the three
// modifiers.
const DLGTEMPLATE_ Hotkey = {
    kModal,     0, 0, 248, 120, "Hotkey", 8, "Helv", sizeof HotkeyItems / sizeof HotkeyItems[0],
    HotkeyItems};

// ---- "INFO": the program information, with the picture drawn into control 100 ----
const DLGITEMTEMPLATE_ InfoItems[] = {
    {DLGCLASS_STATIC, 100, nullptr, 6, 6, 72, 72, SS_WHITERECT},
    {DLGCLASS_STATIC, kNoId,
     "DATAPOP f\xFC"
     "r Linux",
     86, 8, 120, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, kNoId, "Version 1.0", 86, 20, 120, 9, kLabel},
    {DLGCLASS_STATIC, kNoId,
     "Tippt Datens\xE4tze in jede Anwendung: Hotkey dr\xFC"
     "cken, "
     "Datensatz suchen, Makro w\xE4hlen und OK dr\xFC"
     "cken.",
     86, 34, 120, 36, SS_LEFT},
    {DLGCLASS_BUTTON, 1, "OK", 154, 74, 52, 14, kDefault},
};
// The caption is split after \xDC because a hex escape takes in every hex digit that follows, and
// the "b" of "ber" is one. "Datens\xE4tze" needs no split, as "t" is not a hex digit.
const DLGTEMPLATE_ Info = {kModal,
                           0,
                           0,
                           212,
                           94,
                           "\xDC"
                           "ber DATAPOP",
                           8,
                           "Helv",
                           sizeof InfoItems / sizeof InfoItems[0],
                           InfoItems};

// ---- "MACRO": the macro editor ----
const DLGITEMTEMPLATE_ MacroItems[] = {
    {DLGCLASS_STATIC, kNoId, "&Makro:", 6, 8, 30, 9, kLabel},
    {DLGCLASS_COMBOBOX, 256, nullptr, 38, 6, 100, 80,
     CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_COMBOBOX, 258, nullptr, 144, 6, 90, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_STATIC, kNoId, "&Text (Feldnamen und \"fester Text\"):", 6, 24, 228, 9, kLabel},
    {DLGCLASS_EDIT, 257, "", 6, 35, 228, 84,
     WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN},
    {DLGCLASS_BUTTON, 1, "OK", 126, 126, 52, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Abbrechen", 182, 126, 52, 14, kButton},
};
// ES_WANTRETURN in the text field makes Enter start a new line instead of pressing OK. The field
// has no ES_AUTOHSCROLL, so long lines wrap. Box 256 is CBS_DROPDOWN and accepts a typed name,
// while 258 only offers its list.
const DLGTEMPLATE_ Macro = {
    kModal,    0, 0, 240, 146, "Makro", 8, "Helv", sizeof MacroItems / sizeof MacroItems[0],
    MacroItems};

// ---- "DBSELECT": the database selection ----
const DLGITEMTEMPLATE_ DbSelectItems[] = {
    {DLGCLASS_STATIC, kNoId, "Datenbank&typ:", 6, 6, 100, 9, kLabel},
    {DLGCLASS_LISTBOX, 256, nullptr, 6, 16, 228, 50, kList},
    {DLGCLASS_STATIC, kNoId, "Datei&name:", 6, 74, 44, 9, kLabel},
    {DLGCLASS_EDIT, 257, "", 52, 72, 182, 13, kEdit},
    {DLGCLASS_STATIC, 260, "", 6, 90, 228, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, kNoId, "&Dateien:", 6, 102, 110, 9, kLabel},
    {DLGCLASS_LISTBOX, 258, nullptr, 6, 112, 110, 64, kList},
    {DLGCLASS_STATIC, kNoId, "&Verzeichnisse:", 124, 102, 110, 9, kLabel},
    {DLGCLASS_LISTBOX, 259, nullptr, 124, 112, 110, 64, kList},
    {DLGCLASS_BUTTON, 1, "OK", 126, 182, 52, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Abbrechen", 182, 182, 52, 14, kButton},
};
// Each label with a "&" stands directly before its control, because the shortcut of a static text
// moves the focus to the next item that can take it. Alt+V thus reaches list 259; a control put
// between the two would get the focus instead.
const DLGTEMPLATE_ DbSelect = {kModal,
                               0,
                               0,
                               240,
                               202,
                               "Datenbank \xF6"
                               "ffnen",
                               8,
                               "Helv",
                               sizeof DbSelectItems / sizeof DbSelectItems[0],
                               DbSelectItems};

// ---- "SEARCH": progress of a search, with the bar drawn into frame 258 ----
const DLGITEMTEMPLATE_ SearchItems[] = {
    {DLGCLASS_STATIC, 0xFFFC, "Datenbank:", 6, 6, 56, 9, kLabel},
    {DLGCLASS_STATIC, 256, "", 64, 6, 110, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 0xFFFD, "Datens\xE4tze:", 6, 18, 56, 9, kLabel},
    {DLGCLASS_STATIC, 257, "", 64, 18, 110, 9, kLabel},
    {DLGCLASS_STATIC, 0xFFFE, "Suchtext:", 6, 30, 56, 9, kLabel},
    {DLGCLASS_STATIC, 259, "", 64, 30, 110, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 0xFFFF, "Gefunden:", 6, 42, 56, 9, kLabel},
    {DLGCLASS_STATIC, 260, "", 64, 42, 110, 9, kLabel},
    {DLGCLASS_STATIC, 258, nullptr, 6, 56, 168, 12, SS_BLACKFRAME},
    {DLGCLASS_BUTTON, 2, "Abbrechen", 64, 74, 52, 14, kButton},
};
// WS_VISIBLE shows the window as soon as it is created. With no close box and no OK, button 2 is
// the one control offered for stopping the search. The labels count from 0xFFFC (-4) to 0xFFFF
// (-1), so unlike kNoId items they stay distinct.
const DLGTEMPLATE_ Search = {WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
                             0,
                             0,
                             180,
                             94,
                             "Suche",
                             8,
                             "Helv",
                             sizeof SearchItems / sizeof SearchItems[0],
                             SearchItems};

// ---- "WAITINDEX": shown while a locator table is built; no procedure, no input ----
const DLGITEMTEMPLATE_ WaitItems[] = {
    {DLGCLASS_STATIC, kNoId, "Der Index der Datenbank wird aufgebaut.", 8, 8, 164, 9, SS_CENTER},
    {DLGCLASS_STATIC, kNoId, "Bitte warten...", 8, 20, 164, 9, SS_CENTER},
};
// Without WS_VISIBLE the window stays hidden until its creator shows it. It has neither a button
// nor a close box, so the creator must also remove it.
const DLGTEMPLATE_ Wait = {WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                           0,
                           0,
                           180,
                           38,
                           "DATAPOP",
                           8,
                           "Helv",
                           sizeof WaitItems / sizeof WaitItems[0],
                           WaitItems};

} // namespace

// The entries are not in alphabetical order, so a lookup has to compare names one by one. The
// templates are static objects of this module, and the pointers hold only while it stays loaded.
const DpDialogEntry LangDialogs[] = {
    {"CTRLX", &Ctrlx},       {"SETHOTKEY", &Hotkey}, {"INFO", &Info},      {"MACRO", &Macro},
    {"DBSELECT", &DbSelect}, {"SEARCH", &Search},    {"WAITINDEX", &Wait},
};
// Taken from the array itself, now 7, so a new entry is counted without further change. The table
// has no end marker, and readers need this number to know where to stop.
const uint32_t LangDialogCount = sizeof LangDialogs / sizeof LangDialogs[0];
