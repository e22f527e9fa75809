// hotkey.cpp - the hotkey: its settings, the system-wide keyboard filter and the dialog
// "SETHOTKEY" that records the combination pressed or chooses the modifier and the key by its
// buttons.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "datapop/input.h"
#include "datapop/kernel.h"
#include "hostui.h"
#include "shell.h"

// Keeps the hotkey as two indexes into HotkeyTable, modifier and key, which the settings, the
// input layer and the dialog's buttons share. ReadHotkeySettings fills them from the profile;
// ApplyHotkey passes the key codes on and so must follow a change of either index.
// KEYBOARDFILTERPROC compares key presses with the pair and, on a match, marks the hotkey busy and
// has the record window pop up. HOTKEYPROC works on a copy in HotkeyDlg, which reaches Hotkey only
// through OK.
const UINT HotkeyTable[HOTKEY_KEYS] = {
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, // F1 to F12
    0x2D,                                                                   // Insert
    0x24,                                                                   // Home
    0x21,                                                                   // Page Up
    0x0C,                                                                   // Clear
    0x23,                                                                   // End
    0x22,                                                                   // Page Down
    0x10,                                                                   // Shift
    0x12,                                                                   // Alt
    0x11,                                                                   // Ctrl
};

HOTKEYSTATE Hotkey = {MOD_SHIFT, 0, VK_INSERT, 0, nullptr, nullptr};

namespace {

constexpr int HOTKEY_SETTING_BUF = 12;
constexpr int HOTKEY_FIRST_MODIFIER = 18; // Shift, Alt and Ctrl choose the modifier
constexpr size_t kHotkeyTextMax = 64;
constexpr UINT kModifierOfButton[] = {MOD_SHIFT, MOD_ALT, MOD_CONTROL}; // 18 to 20

// A missing or empty value gives the default; otherwise blanks and tabs are skipped, an
// optional sign and the digits up to the first other character are read (no digits: 0).
// Values outside the table also give the default.
uint16_t ReadHotkeyIndex(const char *key, uint16_t fallback) {
    char buf[HOTKEY_SETTING_BUF] = "";
    GetProfileString("DATAPOP", key, "", buf, sizeof buf);
    if (!buf[0])
        return fallback;
    const char *p = buf;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    // Stopping once the value reaches 100000 keeps a long row of digits from overflowing:
    // 99999999999 stops at 999999, which is outside the table.
    while (*p >= '0' && *p <= '9' && value < 100000)
        value = value * 10 + (*p++ - '0');
    if (negative)
        value = -value;
    // The range check is what lets other code index HotkeyTable unchecked. "12abc" gives 12,
    // Insert; "-3" gives the default.
    return value >= 0 && value < HOTKEY_KEYS ? uint16_t(value) : fallback;
}

struct HOTKEYCHOICE {
    UINT Modifiers, HeldVk, KeyVk;
    bool operator==(const HOTKEYCHOICE &) const = default;
};

int TableIndex(UINT vk) {
    for (int i = 0; i < HOTKEY_KEYS; ++i)
        if (HotkeyTable[i] == vk)
            return i;
    return -1;
}

// The older settings' two indices as a combination: Shift, Alt and Ctrl are modifiers, any other
// entry a key held instead.
HOTKEYCHOICE ChoiceOfIndices(uint16_t modifier, uint16_t key) {
    if (modifier >= HOTKEY_FIRST_MODIFIER)
        return {kModifierOfButton[modifier - HOTKEY_FIRST_MODIFIER], 0, HotkeyTable[key]};
    return {0, HotkeyTable[modifier], HotkeyTable[key]};
}

// The indices of a combination the older settings can hold (one modifier of the table, or a
// held key of it, with a key of the table); false for any other.
bool IndicesOfChoice(const HOTKEYCHOICE &c, uint16_t &modifier, uint16_t &key) {
    int k = TableIndex(c.KeyVk), m = -1;
    if (c.HeldVk)
        m = c.Modifiers ? -1 : TableIndex(c.HeldVk);
    for (int i = 0; i < 3; ++i)
        if (!c.HeldVk && c.Modifiers == kModifierOfButton[i])
            m = HOTKEY_FIRST_MODIFIER + i;
    if (k < 0 || m < 0)
        return false;
    modifier = uint16_t(m);
    key = uint16_t(k);
    return true;
}

// A key's name in the language module's words where it is one of the table's, else the input
// layer's ("Super", "K").
std::string KeyName(UINT vk) {
    int index = TableIndex(vk);
    char names[256] = "";
    if (index >= 0 && LoadString(Shell.LanguageModule, IDS_KEYNAMES, names, sizeof names) > 0) {
        const char *p = names;
        for (int i = 0; i < index && p; ++i)
            if ((p = std::strchr(p, '|')))
                ++p;
        if (p && *p)
            return std::string(p, std::strcspn(p, "|"));
    }
    return InputKeyName(vk);
}

std::string ChoiceName(const HOTKEYCHOICE &c, const char *join) {
    std::string text = c.HeldVk ? KeyName(c.HeldVk) + join : std::string();
    for (UINT mod : {MOD_CONTROL, MOD_ALT, MOD_SHIFT, MOD_WIN})
        if (c.Modifiers & mod)
            text += KeyName(mod == MOD_CONTROL ? VK_CONTROL
                            : mod == MOD_ALT   ? VK_MENU
                            : mod == MOD_SHIFT ? VK_SHIFT
                                               : VK_LWIN) +
                    join;
    return text + KeyName(c.KeyVk);
}

HOTKEYCHOICE CurrentChoice() {
    return {Hotkey.Modifiers, Hotkey.HeldVk, Hotkey.KeyVk};
}

void SetChoice(const HOTKEYCHOICE &c) {
    Hotkey.Modifiers = c.Modifiers;
    Hotkey.HeldVk = c.HeldVk;
    Hotkey.KeyVk = c.KeyVk;
}

// A combination pressed in the dialog is a hotkey when Ctrl, Alt or Super is held, or Shift with
// a key that types no character (Shift+K is a capital K everywhere). Keys pressed alone stay the
// dialog's (Return is OK, Escape Cancel, Space a button).
bool IsHotkey(UINT modifiers, UINT vk) {
    if (modifiers & (MOD_CONTROL | MOD_ALT | MOD_WIN))
        return true;
    bool character = vk == VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
                     (vk >= 0xBA && vk <= 0xDE);
    return modifiers == MOD_SHIFT && !character;
}

struct HOTKEYDLG {
    HFONT Font;
    HOTKEYCHOICE Choice;
};
HOTKEYDLG HotkeyDlg;

void ShowHotkeyChoice(HWND hwnd) {
    const HOTKEYCHOICE &c = HotkeyDlg.Choice;
    for (int i = 0; i < HOTKEY_KEYS; ++i) {
        bool chosen =
            i >= HOTKEY_FIRST_MODIFIER
                ? !c.HeldVk && (c.Modifiers & kModifierOfButton[i - HOTKEY_FIRST_MODIFIER])
                : HotkeyTable[i] == c.KeyVk || HotkeyTable[i] == c.HeldVk;
        SendDlgItemMessage(hwnd, IDC_HOTKEYBUTTON + i, BM_SETSTATE, chosen, 0);
    }
    SetDlgItemText(hwnd, IDC_HOTKEYTEXT, ChoiceName(c, " + ").c_str());
}

void InitHotkeyDialog(HWND hwnd) {
    CentreWindow(hwnd);
    HotkeyDlg.Font = CreateFont(2 * Shell.FontUnit, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                PROOF_QUALITY, VARIABLE_PITCH, "Helv");
    SendDlgItemMessage(hwnd, IDC_HOTKEYTEXT, WM_SETFONT, (WPARAM)HotkeyDlg.Font, TRUE);
    HotkeyDlg.Choice = CurrentChoice();
    ShowHotkeyChoice(hwnd);
    SetDialogKeyRecording(hwnd, TRUE);
    // Enter after the combination is OK, not the first key's button.
    SetFocus(GetDlgItem(hwnd, IDOK));
}

// A modifier's button makes it the only modifier, as the table has one; a key's button the key.
void ChooseHotkeyButton(HWND hwnd, int index) {
    HOTKEYCHOICE &c = HotkeyDlg.Choice;
    if (index >= HOTKEY_FIRST_MODIFIER) {
        c.Modifiers = kModifierOfButton[index - HOTKEY_FIRST_MODIFIER];
        c.HeldVk = 0;
    } else {
        c.KeyVk = HotkeyTable[index];
    }
    ShowHotkeyChoice(hwnd);
}

bool RecordHotkey(HWND hwnd, UINT modifiers, UINT vk) {
    if (!IsHotkey(modifiers, vk))
        return false;
    HotkeyDlg.Choice = {modifiers, 0, vk};
    ShowHotkeyChoice(hwnd);
    return true;
}

// "HOTKEY" always; "HOTKEY1" and "HOTKEY2" as well where they can hold the combination, else
// removed, so that older versions start with the default and their own later choice is seen.
bool SaveHotkey() {
    char text[kHotkeyTextMax];
    InputHotkeyText(Hotkey.Modifiers, Hotkey.HeldVk, Hotkey.KeyVk, text, sizeof text);
    bool saved = WriteProfileString("DATAPOP", "HOTKEY", text);
    uint16_t modifier, key;
    if (!IndicesOfChoice(CurrentChoice(), modifier, key))
        return WriteProfileString("DATAPOP", "HOTKEY1", nullptr) &&
               WriteProfileString("DATAPOP", "HOTKEY2", nullptr) && saved;
    char number[HOTKEY_SETTING_BUF];
    snprintf(number, sizeof number, "%u", unsigned(modifier));
    saved = WriteProfileString("DATAPOP", "HOTKEY1", number) && saved;
    snprintf(number, sizeof number, "%u", unsigned(key));
    return WriteProfileString("DATAPOP", "HOTKEY2", number) && saved;
}

// False when the desktop or another program holds the combination: the old hotkey is kept and
// the user told why.
bool AcceptHotkey(HWND hwnd) {
    HOTKEYCHOICE old = CurrentChoice();
    SetChoice(HotkeyDlg.Choice);
    if (!ApplyHotkey()) {
        std::string why = InputLastError();
        SetChoice(old);
        ApplyHotkey();
        MessageBox(hwnd, why.c_str(), "DATAPOP", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!SaveHotkey()) // the hotkey works for this run; the next starts with the old one
        ShowMessage(IDS_CANTOPEN, ProfilePath().c_str());
    return true;
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kHotkeyColours = {kFaceColour,   kWindowColour,  kFaceColour,
                                          kWindowColour, kDefaultColour, kFaceColour};

void EndHotkeyDialog(HWND hwnd, int result) {
    if (HotkeyDlg.Font)
        DeleteObject(HotkeyDlg.Font);
    HotkeyDlg.Font = nullptr;
    EndDialog(hwnd, result);
}

} // namespace

void ReadHotkeySettings() {
    HOTKEYCHOICE old = ChoiceOfIndices(ReadHotkeyIndex("HOTKEY1", HOTKEY_DEFAULT_MODIFIER),
                                       ReadHotkeyIndex("HOTKEY2", HOTKEY_DEFAULT_KEY));
    HOTKEYCHOICE named{};
    std::string text = GetProfileStr("DATAPOP", "HOTKEY", "");
    if (!InputParseHotkey(text.c_str(), &named.Modifiers, &named.HeldVk, &named.KeyVk)) {
        SetChoice(old);
        return;
    }
    // Older versions write only the indices: where those are there and differ from the name,
    // one of them chose since.
    bool oldKeys = !GetProfileStr("DATAPOP", "HOTKEY1", "").empty() ||
                   !GetProfileStr("DATAPOP", "HOTKEY2", "").empty();
    SetChoice(!oldKeys || named == old ? named : old);
}

std::string HotkeyName(const char *join) {
    return ChoiceName(CurrentChoice(), join);
}

bool ApplyHotkey() {
    if (Hotkey.HeldVk)
        return InputSetHotkey(Hotkey.HeldVk, Hotkey.KeyVk);
    return InputSetHotkeyCombo(Hotkey.Modifiers, Hotkey.KeyVk);
}

// The input layer routes the key only under the hotkey's own modifiers; the filter checks that
// they are down, as the table's one modifier always was.
bool HotkeyModifiersDown() {
    if (Hotkey.HeldVk)
        return GetKeyState(int(Hotkey.HeldVk)) < 0;
    for (auto [mod, vk] : {std::pair{MOD_CONTROL, VK_CONTROL}, std::pair{MOD_ALT, VK_MENU},
                           std::pair{MOD_SHIFT, VK_SHIFT}, std::pair{MOD_WIN, VK_LWIN}})
        if ((Hotkey.Modifiers & mod) && GetKeyState(vk) >= 0)
            return false;
    return true;
}

LRESULT KEYBOARDFILTERPROC(int code, WPARAM vk, LPARAM keyData) {
    // The release and the repeats of the hotkey's key pass on.
    bool press = !(keyData & (LPARAM(1) << 31)) && !(keyData & (LPARAM(1) << 30));
    if (code != 0 || !press || vk != Hotkey.KeyVk || !HotkeyModifiersDown())
        return DefHookProc(code, vk, keyData, &Hotkey.PrevFilter);
    // The hotkey over the record window puts it away, as Cancel does; while typing runs it
    // reaches the program that has the focus.
    if (Hotkey.Busy) {
        if (!RecordWindowUp())
            return DefHookProc(code, vk, keyData, &Hotkey.PrevFilter);
        PostMessage(Shell.RecordWindow, WM_COMMAND, IDCANCEL, 0);
        return 1;
    }
    Hotkey.Busy = 1;
    Hotkey.Target = GetFocus();
    PostMessage(Shell.RecordWindow, WM_POPUP, 0, 0);
    return 1;
}

BOOL HOTKEYPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        InitHotkeyDialog(hwnd);
        return FALSE; // the focus is set
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kHotkeyColours);
    case WM_HOTKEY:
        return RecordHotkey(hwnd, LOWORD(lParam), HIWORD(lParam));
    case WM_COMMAND:
        if (wParam >= IDC_HOTKEYBUTTON && wParam < IDC_HOTKEYBUTTON + HOTKEY_KEYS) {
            ChooseHotkeyButton(hwnd, int(wParam - IDC_HOTKEYBUTTON));
            return TRUE;
        }
        if (wParam == IDOK) {
            if (AcceptHotkey(hwnd))
                EndHotkeyDialog(hwnd, 1);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndHotkeyDialog(hwnd, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
