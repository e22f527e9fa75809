// hotkey.cpp - the hotkey: its settings, the system-wide keyboard filter and the dialog
// "SETHOTKEY" that chooses the modifier and the key.
#include <cstdio>
#include <cstring>

#include "datapop/input.h"
#include "datapop/kernel.h"
#include "hostui.h"
#include "shell.h"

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

HOTKEYSTATE Hotkey = {HOTKEY_DEFAULT_MODIFIER, HOTKEY_DEFAULT_KEY, 0, nullptr, nullptr};

namespace {

constexpr int HOTKEY_SETTING_BUF = 12;
constexpr int HOTKEY_FIRST_MODIFIER = 18; // Shift, Alt and Ctrl choose the modifier
constexpr int HOTKEY_NAME_MAX = 10;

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
    while (*p >= '0' && *p <= '9' && value < 100000)
        value = value * 10 + (*p++ - '0');
    if (negative)
        value = -value;
    return value >= 0 && value < HOTKEY_KEYS ? uint16_t(value) : fallback;
}

// The combination pressed in the dialog chooses as the buttons do: the dialog's own keys, one for
// each modifier of the table held with each of its other keys.
constexpr WORD IDK_HOTKEY = 0x7E00; // + modifier slot * 32 + key index
constexpr int kModifierSlots = 3;   // Shift, Alt, Ctrl: the table's entries 18 to 20
constexpr BYTE kModifierFlags[kModifierSlots] = {FSHIFT, FALT, FCONTROL};
ACCEL HotkeyKeys[kModifierSlots * HOTKEY_FIRST_MODIFIER];

int MakeHotkeyKeys() {
    int n = 0;
    for (int m = 0; m < kModifierSlots; ++m)
        for (int k = 0; k < HOTKEY_FIRST_MODIFIER; ++k)
            HotkeyKeys[n++] = {BYTE(FVIRTKEY | kModifierFlags[m]), WORD(HotkeyTable[k]),
                               WORD(IDK_HOTKEY + m * 32 + k)};
    return n;
}

struct HOTKEYDLG {
    HFONT Font;
    uint16_t Modifier;
    uint16_t Key;
    char ModifierText[HOTKEY_NAME_MAX + 1];
    char KeyText[HOTKEY_NAME_MAX + 1];
};
HOTKEYDLG HotkeyDlg;

void ShowHotkeyChoice(HWND hwnd) {
    for (int i = 0; i < HOTKEY_KEYS; ++i)
        SendDlgItemMessage(hwnd, IDC_HOTKEYBUTTON + i, BM_SETSTATE,
                           i == HotkeyDlg.Modifier || i == HotkeyDlg.Key, 0);
    char text[2 * HOTKEY_NAME_MAX + 8];
    snprintf(text, sizeof text, "%s + %s", HotkeyDlg.ModifierText, HotkeyDlg.KeyText);
    SetDlgItemText(hwnd, IDC_HOTKEYTEXT, text);
}

void InitHotkeyDialog(HWND hwnd) {
    CentreWindow(hwnd);
    HotkeyDlg.Font = CreateFont(2 * Shell.FontUnit, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                PROOF_QUALITY, VARIABLE_PITCH, "Helv");
    SendDlgItemMessage(hwnd, IDC_HOTKEYTEXT, WM_SETFONT, (WPARAM)HotkeyDlg.Font, TRUE);
    HotkeyDlg.Modifier = Hotkey.ModifierIndex;
    HotkeyDlg.Key = Hotkey.KeyIndex;
    GetDlgItemText(hwnd, IDC_HOTKEYBUTTON + HotkeyDlg.Modifier, HotkeyDlg.ModifierText,
                   sizeof HotkeyDlg.ModifierText);
    GetDlgItemText(hwnd, IDC_HOTKEYBUTTON + HotkeyDlg.Key, HotkeyDlg.KeyText,
                   sizeof HotkeyDlg.KeyText);
    ShowHotkeyChoice(hwnd);
    SetDialogAccelerators(hwnd, HotkeyKeys, MakeHotkeyKeys());
}

void ChooseHotkeyButton(HWND hwnd, int index) {
    bool modifier = index >= HOTKEY_FIRST_MODIFIER;
    char *text = modifier ? HotkeyDlg.ModifierText : HotkeyDlg.KeyText;
    (modifier ? HotkeyDlg.Modifier : HotkeyDlg.Key) = uint16_t(index);
    GetDlgItemText(hwnd, IDC_HOTKEYBUTTON + index, text, HOTKEY_NAME_MAX + 1);
    ShowHotkeyChoice(hwnd);
}

// False when the desktop or another program holds the combination: the old hotkey is kept and
// the user told why.
bool AcceptHotkey(HWND hwnd) {
    uint16_t oldModifier = Hotkey.ModifierIndex, oldKey = Hotkey.KeyIndex;
    Hotkey.ModifierIndex = HotkeyDlg.Modifier;
    Hotkey.KeyIndex = HotkeyDlg.Key;
    if (!ApplyHotkey()) {
        std::string why = InputLastError();
        Hotkey.ModifierIndex = oldModifier;
        Hotkey.KeyIndex = oldKey;
        ApplyHotkey();
        MessageBox(hwnd, why.c_str(), "DATAPOP", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    char number[HOTKEY_SETTING_BUF];
    snprintf(number, sizeof number, "%u", unsigned(Hotkey.ModifierIndex));
    bool saved = WriteProfileString("DATAPOP", "HOTKEY1", number);
    snprintf(number, sizeof number, "%u", unsigned(Hotkey.KeyIndex));
    saved = WriteProfileString("DATAPOP", "HOTKEY2", number) && saved;
    if (!saved) // the hotkey works for this run; the next starts with the old one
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
    Hotkey.ModifierIndex = ReadHotkeyIndex("HOTKEY1", HOTKEY_DEFAULT_MODIFIER);
    Hotkey.KeyIndex = ReadHotkeyIndex("HOTKEY2", HOTKEY_DEFAULT_KEY);
}

bool ApplyHotkey() {
    return InputSetHotkey(HotkeyTable[Hotkey.ModifierIndex], HotkeyTable[Hotkey.KeyIndex]);
}

LRESULT KEYBOARDFILTERPROC(int code, WPARAM vk, LPARAM keyData) {
    // The release and the repeats of the hotkey's key pass on.
    bool press = !(keyData & (LPARAM(1) << 31)) && !(keyData & (LPARAM(1) << 30));
    if (code != 0 || !press || vk != HotkeyTable[Hotkey.KeyIndex] ||
        GetKeyState(int(HotkeyTable[Hotkey.ModifierIndex])) >= 0)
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
        return TRUE;
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kHotkeyColours);
    case WM_COMMAND:
        if (wParam >= IDC_HOTKEYBUTTON && wParam < IDC_HOTKEYBUTTON + HOTKEY_KEYS) {
            ChooseHotkeyButton(hwnd, int(wParam - IDC_HOTKEYBUTTON));
            return TRUE;
        }
        if (wParam >= IDK_HOTKEY && wParam < IDK_HOTKEY + kModifierSlots * 32) {
            int slot = int(wParam - IDK_HOTKEY);
            ChooseHotkeyButton(hwnd, HOTKEY_FIRST_MODIFIER + slot / 32);
            ChooseHotkeyButton(hwnd, slot % 32);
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
