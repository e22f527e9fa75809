// The dialog templates of the US English module, by name. Coordinates are dialog units of the
// 8-point "Helv" font (4 horizontal units to the average character, 8 vertical to the line).
// Control IDs are the program's; texts with ID -1 (and -4 to -1 in "SEARCH") are labels.
#include "datapop/user.h"
#include "langmodule.h"

namespace {

// Shared by the four dialogs with a caption, a system menu and a modal frame. DS_SETFONT tells the
// dialog manager to use the point size and typeface of the template; without it the system font
// would apply and the dialog units would scale differently. SEARCH and WAITINDEX spell out their
// styles because they leave out WS_SYSMENU.
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
// The button that Enter presses. A dialog can have one such button at most; here it is the OK
// button, ID 1, wherever a dialog has one.
constexpr uint32_t kDefault = WS_TABSTOP | BS_DEFPUSHBUTTON;
// Text wider than the control is cut off, not wrapped, so a translation must fit the width given.
// An "&" makes the next letter a mnemonic that moves the focus to the next control that can take
// it, so such a label must stand directly before its control in the array. Items that add
// SS_NOPREFIX show an "&" as itself.
constexpr uint32_t kLabel = SS_LEFTNOWORDWRAP;
// ES_AUTOHSCROLL lets the user type past the visible width; without it the field would refuse
// characters once it is full.
constexpr uint32_t kEdit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// LBS_NOTIFY makes the box report selection changes and double-clicks to the dialog.
// LBS_NOINTEGRALHEIGHT keeps the height exactly as given, where the box would otherwise shrink to
// a whole number of lines. LBS_SORT is absent, so entries stay in the order they are added.
constexpr uint32_t kList = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
// This is -1 as a 16-bit ID. Several items of one dialog share it, so GetDlgItem cannot tell them
// apart; a text that the program has to change needs an ID of its own.
constexpr uint16_t kNoId = 0xFFFF;

// ---- "CTRLX": the record window ----
const DLGITEMTEMPLATE_ CtrlxItems[] = {
    {DLGCLASS_STATIC, 274, "", 6, 6, 96, 11, kLabel},
    {DLGCLASS_SCROLLBAR, 273, nullptr, 106, 7, 128, 9, SBS_HORZ | WS_TABSTOP},
    {DLGCLASS_EDIT, 256, "", 6, 20, 170, 13, kEdit},
    {DLGCLASS_BUTTON, 258, "&Search", 182, 19, 52, 14, kButton},
    {DLGCLASS_LISTBOX, 257, nullptr, 6, 37, 170, 98, kList | LBS_USETABSTOPS},
    {DLGCLASS_BUTTON, 259, "Liste", 182, 37, 52, 14, kButton},
    {DLGCLASS_BUTTON, 260, "<<", 182, 55, 24, 14, kButton},
    {DLGCLASS_BUTTON, 261, ">>", 210, 55, 24, 14, kButton},
    {DLGCLASS_BUTTON, 268, "&Database...", 182, 73, 52, 14, kButton},
    {DLGCLASS_STATIC, 271, "Database:", 6, 140, 40, 9, kLabel},
    {DLGCLASS_STATIC, 264, "", 48, 140, 186, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 269, "Found:", 6, 151, 40, 9, kLabel},
    {DLGCLASS_STATIC, 262, "0", 48, 151, 40, 9, kLabel},
    {DLGCLASS_STATIC, 270, "Records:", 96, 151, 40, 9, kLabel},
    {DLGCLASS_STATIC, 263, "0", 138, 151, 40, 9, kLabel},
    {DLGCLASS_COMBOBOX, 267, nullptr, 6, 166, 110, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_BUTTON, 265, "&New macro...", 122, 165, 54, 14, kButton},
    {DLGCLASS_BUTTON, 266, "&Edit macro...", 182, 165, 52, 14, kButton},
    {DLGCLASS_BUTTON, 1, "OK", 122, 185, 54, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Cancel", 182, 185, 52, 14, kButton},
};
// The order of the items is also the tab order. Combo box 267 must stay without CBS_SORT, because
// the macro combo handler takes its selection index as the index in the macro list. Its height of
// 80 includes the dropped list, so 166 + 80 = 246 may exceed the dialog's 205. The bottom buttons
// end at 185 + 14 = 199, which leaves the margin of 6 used at the sides.
const DLGTEMPLATE_ Ctrlx = {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                            20,
                            20,
                            240,
                            205,
                            "DATAPOP",
                            8,
                            "Helv",
                            sizeof CtrlxItems / sizeof CtrlxItems[0],
                            CtrlxItems};

// ---- "SETHOTKEY": the hotkey, a modifier held with a key ----
const DLGITEMTEMPLATE_ HotkeyItems[] = {
    {DLGCLASS_STATIC, kNoId, "Hold down a modifier (Shift, Alt or Ctrl) and press the key:", 6, 6,
     236, 9, kLabel},
    {DLGCLASS_STATIC, 256, "Shift + Insert", 6, 18, 236, 14, SS_CENTER | SS_NOPREFIX},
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
    {DLGCLASS_BUTTON, 20492, "Insert", 6, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20493, "Home", 46, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20494, "Page Up", 86, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20495, "Clear", 126, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20496, "End", 166, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20497, "Page Down", 206, 78, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20498, "Shift", 6, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20499, "Alt", 46, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 20500, "Ctrl", 86, 100, 36, 14, kButton},
    {DLGCLASS_BUTTON, 1, "OK", 146, 100, 46, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Cancel", 196, 100, 46, 14, kButton},
};
// The key buttons run without a gap from 20480 (F1) to 20497 (Page Down), with the modifiers
// following at 20498 to 20500, so a new key cannot be put in between without renumbering. Columns
// are 40 units apart: the sixth starts at 6 + 5 * 40 = 206 and ends at 242, 6 short of the width
// of 248.
const DLGTEMPLATE_ Hotkey = {
    kModal,     0, 0, 248, 120, "Hotkey", 8, "Helv", sizeof HotkeyItems / sizeof HotkeyItems[0],
    HotkeyItems};

// ---- "INFO": the program information, with the picture drawn into control 100 ----
const DLGITEMTEMPLATE_ InfoItems[] = {
    {DLGCLASS_STATIC, 100, nullptr, 6, 6, 72, 72, SS_WHITERECT},
    {DLGCLASS_STATIC, kNoId, "DATAPOP for Linux", 86, 8, 120, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, kNoId, "Version 1.0", 86, 20, 120, 9, kLabel},
    {DLGCLASS_STATIC, kNoId,
     "Types database records into any application: press the hotkey, "
     "find the record, choose a macro and press OK.",
     86, 34, 120, 36, SS_LEFT},
    {DLGCLASS_BUTTON, 1, "OK", 154, 74, 52, 14, kDefault},
};
// The description uses SS_LEFT because it has to wrap: 120 units hold about 30 average characters,
// so its 108 characters take about four lines, or 32 of the 36 units of height. A longer
// translation needs a taller control, and the OK button has to move with it.
const DLGTEMPLATE_ Info = {
    kModal,   0, 0, 212, 94, "About DATAPOP", 8, "Helv", sizeof InfoItems / sizeof InfoItems[0],
    InfoItems};

// ---- "MACRO": the macro editor ----
const DLGITEMTEMPLATE_ MacroItems[] = {
    {DLGCLASS_STATIC, kNoId, "&Macro:", 6, 8, 30, 9, kLabel},
    {DLGCLASS_COMBOBOX, 256, nullptr, 38, 6, 100, 80,
     CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_COMBOBOX, 258, nullptr, 144, 6, 90, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {DLGCLASS_STATIC, kNoId, "&Text (field names and \"literal text\"):", 6, 24, 228, 9, kLabel},
    {DLGCLASS_EDIT, 257, "", 6, 35, 228, 84,
     WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN},
    {DLGCLASS_BUTTON, 1, "OK", 126, 126, 52, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Cancel", 182, 126, 52, 14, kButton},
};
// ES_WANTRETURN gives Enter to the text field as a line break; without it Enter would press OK.
// Combo box 256 is CBS_DROPDOWN so that the macro's name can be typed over, while 258 only offers
// a choice. Neither sorts: 256 must keep the order of the macro list, whose index its selection
// becomes.
const DLGTEMPLATE_ Macro = {
    kModal,    0, 0, 240, 146, "Macro", 8, "Helv", sizeof MacroItems / sizeof MacroItems[0],
    MacroItems};

// ---- "DBSELECT": the database selection ----
const DLGITEMTEMPLATE_ DbSelectItems[] = {
    {DLGCLASS_STATIC, kNoId, "Database &type:", 6, 6, 100, 9, kLabel},
    {DLGCLASS_LISTBOX, 256, nullptr, 6, 16, 228, 50, kList},
    {DLGCLASS_STATIC, kNoId, "File &name:", 6, 74, 44, 9, kLabel},
    {DLGCLASS_EDIT, 257, "", 52, 72, 182, 13, kEdit},
    {DLGCLASS_STATIC, 260, "", 6, 90, 228, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, kNoId, "&Files:", 6, 102, 110, 9, kLabel},
    {DLGCLASS_LISTBOX, 258, nullptr, 6, 112, 110, 64, kList},
    {DLGCLASS_STATIC, kNoId, "&Directories:", 124, 102, 110, 9, kLabel},
    {DLGCLASS_LISTBOX, 259, nullptr, 124, 112, 110, 64, kList},
    {DLGCLASS_BUTTON, 1, "OK", 126, 182, 52, 14, kDefault},
    {DLGCLASS_BUTTON, 2, "Cancel", 182, 182, 52, 14, kButton},
};
// Two columns of 110 units, from 6 to 116 and from 124 to 234. Each label with a mnemonic stands
// directly before the control it leads to, so reordering the items would send Alt+F or Alt+D to
// the wrong list.
const DLGTEMPLATE_ DbSelect = {kModal,
                               0,
                               0,
                               240,
                               202,
                               "Open database",
                               8,
                               "Helv",
                               sizeof DbSelectItems / sizeof DbSelectItems[0],
                               DbSelectItems};

// ---- "SEARCH": progress of a search, with the bar drawn into frame 258 ----
const DLGITEMTEMPLATE_ SearchItems[] = {
    {DLGCLASS_STATIC, 0xFFFC, "Database:", 6, 6, 56, 9, kLabel},
    {DLGCLASS_STATIC, 256, "", 64, 6, 110, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 0xFFFD, "Records:", 6, 18, 56, 9, kLabel},
    {DLGCLASS_STATIC, 257, "", 64, 18, 110, 9, kLabel},
    {DLGCLASS_STATIC, 0xFFFE, "Searching for:", 6, 30, 56, 9, kLabel},
    {DLGCLASS_STATIC, 259, "", 64, 30, 110, 9, kLabel | SS_NOPREFIX},
    {DLGCLASS_STATIC, 0xFFFF, "Found:", 6, 42, 56, 9, kLabel},
    {DLGCLASS_STATIC, 260, "", 64, 42, 110, 9, kLabel},
    {DLGCLASS_STATIC, 258, nullptr, 6, 56, 168, 12, SS_BLACKFRAME},
    {DLGCLASS_BUTTON, 2, "Cancel", 64, 74, 52, 14, kButton},
};
// WS_VISIBLE shows the window as soon as it is created, without a separate call. There is no
// system menu to close it, so Cancel, ID 2, is the way out; Escape sends the same ID. The button
// is centred: 64 + 52 / 2 = 90, half the width of 180.
const DLGTEMPLATE_ Search = {WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
                             0,
                             0,
                             180,
                             94,
                             "Searching",
                             8,
                             "Helv",
                             sizeof SearchItems / sizeof SearchItems[0],
                             SearchItems};

// ---- "WAITINDEX": shown while a locator table is built; no procedure, no input ----
const DLGITEMTEMPLATE_ WaitItems[] = {
    {DLGCLASS_STATIC, kNoId, "Building the index of the database.", 8, 8, 164, 9, SS_CENTER},
    {DLGCLASS_STATIC, kNoId, "Please wait...", 8, 20, 164, 9, SS_CENTER},
};
// Without WS_VISIBLE the window stays hidden until it is shown explicitly. It has neither a button
// nor a system menu, so the code that opens it also has to take it down.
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

// Dialogs are found by these names, so a name must match the one the program asks for, as "MACRO"
// does in RunMacroEditor. The entries point to templates with static storage, which stay valid as
// long as the module is loaded. A new template can be reached only once it has an entry here.
const DpDialogEntry LangDialogs[] = {
    {"CTRLX", &Ctrlx},       {"SETHOTKEY", &Hotkey}, {"INFO", &Info},      {"MACRO", &Macro},
    {"DBSELECT", &DbSelect}, {"SEARCH", &Search},    {"WAITINDEX", &Wait},
};
// Computed from the array, so it follows when an entry is added; at present it is 7.
const uint32_t LangDialogCount = sizeof LangDialogs / sizeof LangDialogs[0];
