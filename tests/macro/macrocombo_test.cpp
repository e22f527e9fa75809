// The macro combo-box handler against the windowing layer's combo box, as the macro editor
// (editing on: combo 256, text field 257) and the record window (editing off) use it.
#include <gtest/gtest.h>

#include <string>

#include "datapop/dlgtemplate.h"
#include "macrocombo.h"
#include "macrolist.h"

namespace {

// The template and each handler call below use this id, so a test can address the combo by id or
// by handle.
constexpr int kCombo = 256;

const DLGITEMTEMPLATE_ kItems[] = {
    {DLGCLASS_COMBOBOX, kCombo, nullptr, 4, 4, 80, 60, CBS_DROPDOWN | WS_VISIBLE},
    {DLGCLASS_EDIT, IDC_MACROTEXT, nullptr, 4, 24, 120, 40, ES_MULTILINE | WS_VISIBLE},
};
const DLGTEMPLATE_ kDialog = {WS_POPUP, 0, 0, 140, 80, "test", 0, nullptr, 2, kItems};

// Leaves messages to the dialog's default handling. The tests call MacroComboHandler themselves.
BOOL NoProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class MacroCombo : public testing::Test {
  protected:
    // The macro list is shared by the whole process, so it is emptied first. The middle macro is
    // made current, which lets a test tell the macro left (1) from the one chosen (0 or 2). The
    // third has no text.
    void SetUp() override {
        DiscardMacros();
        SetMacroText(NewMacro("/d/first.dbf"), "NAME");
        SetMacroText(NewMacro("/d/second.dbf"), "CITY\r\nNAME");
        NewMacro("/d/third.dbf");
        SetCurrentMacroIndex(1);
        dialog_ = CreateDialogIndirect(nullptr, &kDialog, nullptr, NoProc);
        ASSERT_NE(dialog_, nullptr);
        combo_ = GetDlgItem(dialog_, kCombo);
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        DiscardMacros();
        SetCurrentMacroIndex(-1);
    }
    // CB_GETLBTEXT takes no buffer size, so buf must have room for the longest name; macro names
    // end at 15 characters.
    std::string Item(int i) {
        char buf[64] = {};
        SendMessage(combo_, CB_GETLBTEXT, WPARAM(i), (LPARAM)buf);
        return buf;
    }
    std::string Text(int id) {
        char buf[512] = {};
        GetDlgItemText(dialog_, id, buf, int(sizeof buf));
        return buf;
    }
    HWND dialog_ = nullptr;
    HWND combo_ = nullptr;
};

TEST_F(MacroCombo, FillNamesInListOrderAndSelectTheCurrent) {
    // This entry must be gone after the fill: a count of 4 would mean the names were only
    // appended.
    SendMessage(combo_, CB_ADDSTRING, 0, (LPARAM) "stale");
    FillMacroNames(combo_);
    ASSERT_EQ(SendMessage(combo_, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(Item(0), "first");
    EXPECT_EQ(Item(1), "second");
    EXPECT_EQ(Item(2), "third");
    EXPECT_EQ(SendMessage(combo_, CB_GETCURSEL, 0, 0), 1);

    SetCurrentMacroIndex(7); // beyond the list: nothing selected
    FillMacroNames(combo_);
    EXPECT_EQ(SendMessage(combo_, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(MacroCombo, SelectionChangeWithEditingKeepsTheEditedText) {
    FillMacroNames(combo_);
    SetDlgItemText(dialog_, IDC_MACROTEXT, "\"Dear\" NAME");
    // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the handler has to be called by hand
    // afterwards.
    SendMessage(combo_, CB_SETCURSEL, 0, 0);
    MacroComboHandler(dialog_, kCombo, combo_, CBN_SELCHANGE, true);
    EXPECT_STREQ(MacroAtIndex(1)->Text, "\"Dear\" NAME"); // taken into the macro left
    // 11 characters plus the terminating zero.
    EXPECT_EQ(MacroAtIndex(1)->TextLength, 12);
    EXPECT_EQ(CurrentMacroIndex(), 0);
    EXPECT_EQ(Text(IDC_MACROTEXT), "NAME");

    // OK runs it without a control: the text is taken, the current macro stays.
    SetDlgItemText(dialog_, IDC_MACROTEXT, "CITY");
    MacroComboHandler(dialog_, kCombo, nullptr, CBN_SELCHANGE, true);
    EXPECT_EQ(CurrentMacroIndex(), 0);
    EXPECT_STREQ(MacroAtIndex(0)->Text, "CITY");
}

TEST_F(MacroCombo, DropDownWithEditingTakesTheNameCutTo15) {
    // The list was never filled here, so the three entries counted below come from the drop-down
    // itself. The new name must reach the macro before the refill, or item 1 would still read
    // "second".
    SetDlgItemText(dialog_, kCombo, "a rather long macro name");
    MacroComboHandler(dialog_, kCombo, combo_, CBN_DROPDOWN, true);
    EXPECT_STREQ(MacroAtIndex(1)->Name, "a rather long m");
    EXPECT_EQ(Item(1), "a rather long m");
    EXPECT_EQ(SendMessage(combo_, CB_GETCOUNT, 0, 0), 3);
}

TEST_F(MacroCombo, WithoutEditingOnlyTheSelectionAndTheListChange) {
    FillMacroNames(combo_);
    // With editing on, this text would be taken into macro 1 and then replaced by macro 2's empty
    // text. Neither may happen here.
    SetDlgItemText(dialog_, IDC_MACROTEXT, "not a macro");
    SendMessage(combo_, CB_SETCURSEL, 2, 0);
    MacroComboHandler(dialog_, kCombo, combo_, CBN_SELCHANGE, false);
    EXPECT_EQ(CurrentMacroIndex(), 2);
    EXPECT_STREQ(MacroAtIndex(1)->Text, "CITY\r\nNAME");
    EXPECT_EQ(Text(IDC_MACROTEXT), "not a macro");

    MacroComboHandler(dialog_, kCombo, combo_, CBN_DROPDOWN, false);
    EXPECT_STREQ(MacroAtIndex(2)->Name, "third");
    // The refill selects the current macro again, so the choice made above survives the drop-down.
    EXPECT_EQ(SendMessage(combo_, CB_GETCURSEL, 0, 0), 2);
    MacroComboHandler(dialog_, kCombo, combo_, CBN_EDITCHANGE, false); // ignored
    EXPECT_EQ(CurrentMacroIndex(), 2);
}

} // namespace
