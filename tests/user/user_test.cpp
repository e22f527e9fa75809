// Windowing layer: the queue, dialogs from templates, the controls and their notifications,
// the keyboard of dialogs, control colours, the system menu, message boxes, strings, directory
// lists and the templates of both language modules. Offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datapop/kernel.h"
#include "datapop/resmodule.h"
#include "testfiles.h"
#include "userqt.h"

namespace {

// One message as RecordProc got it. For WM_COMMAND, wp is the control's id and lp packs two
// halves: the control's window as a 16-bit word below, the notification code above.
struct Rec {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
// Shared by the dialog procedures and the tests. SetUp and Open both clear it, so a test that uses
// Open never sees WM_INITDIALOG or the first focus changes here; tests that want those create the
// dialog themselves.
std::vector<Rec> g_log;
// RecordProc's answers to WM_CTLCOLOR, indexed by the CTLCOLOR_ kind in the high word of lParam.
// SetUp zeroes them, and zero means that no brush is given. A test must fill them before it
// creates the dialog, since the questions come during creation.
LRESULT g_ctlBrush[CTLCOLOR_MAX];

// Keeps the order of arrival, which several tests compare exactly. The code goes through int16_t,
// so a notification with the top bit set comes out negative: 0xFFFE becomes -2, not 65534.
std::vector<std::pair<int, int>> Commands() // (id, notification) of the WM_COMMANDs logged
{
    std::vector<std::pair<int, int>> out;
    for (const Rec &r : g_log)
        if (r.msg == WM_COMMAND)
            out.emplace_back(int(r.wp), int(int16_t(HIWORD(r.lp))));
    return out;
}

// Records only the messages listed here, so g_log stays comparable entry by entry; a message added
// to the first group would appear in tests that count entries or expect an empty log.
BOOL RecordProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_SYSCOMMAND:
    case WM_DESTROY:
    case WM_USER + 7:
        g_log.push_back({msg, wp, lp});
        // TRUE only for WM_INITDIALOG. For the others FALSE leaves the default processing to run,
        // on which the SC_CLOSE part of SystemMenuAndWindowManagerCommands depends.
        return msg == WM_INITDIALOG;
    case WM_CTLCOLOR:
        g_log.push_back({msg, wp, lp});
        if (HIWORD(lp) == CTLCOLOR_STATIC)
            SetBkMode(HDC(wp), TRANSPARENT);
        // The brush handle itself travels back as the BOOL result; a zero entry is the same as not
        // handling the message.
        return BOOL(g_ctlBrush[HIWORD(lp)]);
    default:
        return FALSE;
    }
}

// The id of a static that no test looks up by number.
constexpr uint16_t kNoId = 0xFFFF;
// Columns are class, id, text, x, y, width, height and style, in dialog units. The order is also
// the tab order, and the tests rely on it: 101 is the first tab stop because the static before it
// has no WS_TABSTOP, and 102 follows it. There are three statics (100, 106 and the label), which
// CtlColorIsAskedOncePerKindAndPainted counts on.
const DLGITEMTEMPLATE_ TestItems[] = {
    {DLGCLASS_STATIC, 100, "&Name:", 4, 4, 40, 9, SS_LEFT},
    {DLGCLASS_EDIT, 101, "", 46, 4, 80, 12, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {DLGCLASS_LISTBOX, 102, nullptr, 4, 20, 122, 60,
     WS_TABSTOP | WS_BORDER | LBS_NOTIFY | LBS_USETABSTOPS},
    {DLGCLASS_COMBOBOX, 103, nullptr, 4, 84, 80, 60, WS_TABSTOP | CBS_DROPDOWNLIST},
    {DLGCLASS_SCROLLBAR, 104, nullptr, 4, 100, 122, 10, WS_TABSTOP | SBS_HORZ},
    {DLGCLASS_EDIT, 105, "", 4, 114, 122, 30, WS_TABSTOP | WS_BORDER | ES_MULTILINE},
    {DLGCLASS_STATIC, 106, nullptr, 130, 4, 40, 30, SS_BLACKFRAME},
    {DLGCLASS_BUTTON, 1, "OK", 130, 130, 40, 14, WS_TABSTOP | BS_DEFPUSHBUTTON},
    {DLGCLASS_BUTTON, 2, "Cancel", 130, 112, 40, 14, WS_TABSTOP},
    {DLGCLASS_BUTTON, 107, "Other", 130, 94, 40, 14, WS_TABSTOP},
    {DLGCLASS_STATIC, kNoId, "label", 130, 40, 40, 9, SS_LEFT},
};
// Without WS_VISIBLE, so a dialog made from it stays hidden until ShowWindow. WS_MINIMIZEBOX is
// there without a maximise box, which shows in the system menu that the Alt+Space test lists.
const DLGTEMPLATE_ TestDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                                 0,
                                 0,
                                 176,
                                 150,
                                 "Test",
                                 8,
                                 "Helv",
                                 sizeof TestItems / sizeof TestItems[0],
                                 TestItems};

// Each test gets an empty log, no brushes and an empty message queue, and leaves the same behind.
// A test either calls Open for a shown, active dialog with a cleared log, or assigns dlg itself to
// watch the creation; TearDown destroys it in both cases.
class User : public ::testing::Test {
  protected:
    // Runs before each test of the process, so UserInit is called many times, not once.
    void SetUp() override {
        UserInit();
        g_log.clear();
        for (auto &b : g_ctlBrush)
            b = 0;
    }
    // The dialog goes first, because its destruction may still reach a procedure or leave
    // messages; the queue is emptied last, without dispatching, so that nothing posted here is
    // seen by the next test. IsWindow covers tests that destroyed dlg themselves or never made
    // one.
    void TearDown() override {
        if (IsWindow(dlg))
            DestroyWindow(dlg);
        SetMessageBoxHook(nullptr);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Waits until the window is really active, since focus and key tests need that, and only then
    // clears the log: creation, showing and activation leave no entries for the test. Procedures
    // are plain function pointers, so a lambda passed here cannot capture.
    HWND Open(DLGPROC proc = RecordProc, LPARAM init = 0) {
        dlg = CreateDialogIndirectParam(nullptr, &TestDialog, nullptr, proc, init);
        ShowWindow(dlg, SW_SHOWNORMAL);
        QWidget *w = datapop::user::WidgetOf(dlg);
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        g_log.clear();
        return dlg;
    }
    // Looks the control up in the current dlg at each call, so it must not be used before dlg is
    // set or after it is destroyed.
    QWidget *W(int id) { return datapop::user::WidgetOf(GetDlgItem(dlg, id)); }
    // The dialog under test. It may hold a stale handle after DestroyWindow; TearDown checks it
    // before use.
    HWND dlg = nullptr;
};

// ---- Queue ----
TEST_F(User, QueueKeepsOrderPeeksAndEndsOnQuit) {
    Open();
    PostMessage(dlg, WM_USER + 7, 1, 10);
    PostMessage(dlg, WM_USER + 7, 2, 20);
    MSG m;
    // PM_NOREMOVE leaves the message in the queue, so the next call has to return the same one,
    // with wParam 1, and not the second.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    DispatchMessage(&m);
    // Quit is requested while message 2 still waits. GetMessage has to deliver that one first and
    // report the quit only once the queue is empty.
    PostQuitMessage(3);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 2u);
    DispatchMessage(&m);
    // FALSE ends a message loop; the exit code given to PostQuitMessage, 3, arrives in wParam.
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    // Only the two dispatched messages reached the procedure: peeking did not call it, and WM_QUIT
    // belongs to no window.
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1].lp, 20);
}

TEST_F(User, MessagesForADestroyedWindowAreDropped) {
    Open();
    // Still queued when its window goes; the PeekMessage below must not return it.
    PostMessage(dlg, WM_USER + 7, 1, 0);
    HWND gone = dlg;
    DestroyWindow(dlg);
    EXPECT_FALSE(IsWindow(gone));
    // A stale handle is refused instead of being queued: posting returns FALSE, and sending
    // returns 0 without calling a procedure.
    EXPECT_FALSE(PostMessage(gone, WM_USER + 7, 2, 0));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(SendMessage(gone, WM_USER + 7, 0, 0), 0);
}

TEST_F(User, GetMessageWakesForAMessagePostedFromAQtEvent) {
    Open();
    // The queue is empty when GetMessage starts, so it has to run Qt's events while it waits. If
    // it slept on its own queue alone, the timer would never fire and the test would hang.
    QTimer::singleShot(20, [this] { PostMessage(dlg, WM_USER + 7, 9, 0); });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 9u);
}

// ---- Dialogs ----
TEST_F(User, DialogFromTemplateInitialisesAndSizesInDialogUnits) {
    // Open is not used here because it clears the log, and with it WM_INITDIALOG, and shows the
    // dialog. 1234 is the creation parameter that has to come back as lParam.
    dlg = CreateDialogIndirectParam(nullptr, &TestDialog, nullptr, RecordProc, 1234);
    ASSERT_TRUE(dlg);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log[0].msg, UINT(WM_INITDIALOG));
    EXPECT_EQ(g_log[0].lp, 1234);
    EXPECT_EQ(HWND(g_log[0].wp), GetDlgItem(dlg, 101)); // the first tab stop
    EXPECT_FALSE(IsWindowVisible(dlg));                 // no WS_VISIBLE in the template
    // The template's 176 by 150 units are the client area, without caption and frame, so the
    // mapped size is compared with GetClientRect.
    RECT r{0, 0, 176, 150}, c;
    MapDialogRect(dlg, &r);
    GetClientRect(dlg, &c);
    EXPECT_EQ(c.right, r.right);
    EXPECT_EQ(c.bottom, r.bottom);
    // Right and bottom hold a width and a height here, not edges. Mapping position and size
    // separately matters for rounding: mapping the far edge and subtracting could differ by a
    // pixel.
    RECT item{46, 4, 80, 12}; // position and size, each mapped on its own
    MapDialogRect(dlg, &item);
    EXPECT_EQ(W(101)->geometry(), QRect(item.left, item.top, item.right, item.bottom));

    // Texts cross the boundary as UTF-8, any script; a cut never splits a character.
    SetDlgItemText(dlg, 101, "Müller € Yılmaz");
    EXPECT_EQ(qobject_cast<QLineEdit *>(W(101))->text(), QString::fromUtf8("Müller € Yılmaz"));
    char buf[24];
    // The length is in bytes without the terminator: 15 characters, of which ü and ı take two
    // bytes each and € takes three, make 19.
    EXPECT_EQ(GetDlgItemText(dlg, 101, buf, sizeof buf), 19);
    EXPECT_STREQ(buf, "Müller € Yılmaz");
    // Four bytes leave three for text: M and the two bytes of ü fit exactly.
    EXPECT_EQ(GetDlgItemText(dlg, 101, buf, 4), 3); // cut to the buffer
    EXPECT_STREQ(buf, "Mü");
    // Three bytes leave two for text, which would cut ü in half, so the copy stops after M and
    // returns 1.
    EXPECT_EQ(GetDlgItemText(dlg, 101, buf, 3), 1); // "ü" no longer fits
    EXPECT_STREQ(buf, "M");
    GetDlgItemText(dlg, 100, buf, sizeof buf);
    EXPECT_STREQ(buf, "&Name:"); // the text as set; the prefix only hides on screen
    // An id that no control has gives null, not an error value of another kind.
    EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
}

TEST_F(User, ModalDialogInsideAModelessOneDisablesItsOwnerAndEnds) {
    Open();
    // The dialog procedures below cannot capture, so what they share with the test is static, and
    // is reset here because it outlives a single run.
    static HWND outer;
    static std::vector<std::string> steps;
    outer = dlg;
    steps.clear();
    auto inner = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            // Looks at the owner during WM_INITDIALOG: it must already be disabled by the time the
            // inner dialog sets itself up.
            steps.push_back(IsWindowEnabled(outer) ? "owner enabled" : "owner disabled");
            PostMessage(outer, WM_USER + 7, 42, 0); // the owner's messages still flow
            // Posted after the owner's message, so that one is dispatched by the modal loop before
            // this one ends the dialog. In the other order the owner's message might still be
            // waiting when DialogBoxIndirect returns.
            PostMessage(h, WM_USER + 1, 0, 0);
            return TRUE;
        }
        if (msg == WM_USER + 1) {
            steps.push_back("posted");
            // The 5 becomes the result of DialogBoxIndirect.
            EndDialog(h, 5);
            return TRUE;
        }
        return FALSE;
    };
    int result = DialogBoxIndirect(nullptr, &TestDialog, dlg, inner);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(steps, (std::vector<std::string>{"owner disabled", "posted"}));
    // The owner is enabled again by the time the call returns.
    EXPECT_TRUE(IsWindowEnabled(dlg));
    // Only the owner uses RecordProc; the inner dialog has its own procedure, which records
    // nothing. The single entry is therefore the 42 posted during the modal loop.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].wp, 42u);
    // EndDialog inside WM_INITDIALOG never shows the dialog.
    auto quick = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG)
            EndDialog(h, 0);
        return FALSE;
    };
    // An answer of 0 given by EndDialog must stay distinct from the -1 for a dialog that could not
    // be created, as with the unknown template name below.
    EXPECT_EQ(DialogBoxIndirect(nullptr, &TestDialog, dlg, quick), 0);
    EXPECT_EQ(DialogBox(nullptr, "NOSUCH", dlg, quick), -1);
}

TEST_F(User, ModelessDialogWithoutProcedureShowsItsTexts) {
    dlg = CreateDialogIndirect(nullptr, &TestDialog, nullptr, nullptr);
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    // There is no procedure to end the dialog, so after the posted Cancel has been dispatched the
    // window still has to exist.
    SendMessage(dlg, WM_CLOSE, 0, 0); // the default posts Cancel: nothing to handle it
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_COMMAND));
    EXPECT_EQ(m.wParam, WPARAM(IDCANCEL));
    DispatchMessage(&m);
    EXPECT_TRUE(IsWindow(dlg));
}

TEST_F(User, DestroyWindowSendsWmDestroyParentFirst) {
    // Static because the procedure cannot capture; it collects the windows in the order in which
    // WM_DESTROY reaches them.
    static std::vector<HWND> order;
    order.clear();
    auto proc = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_DESTROY)
            order.push_back(h);
        return FALSE;
    };
    Open(proc);
    // Owned by dlg and run by the same procedure. It is a separate window, not a child, yet it
    // must go when its owner goes.
    HWND owned = CreateDialogIndirect(nullptr, &TestDialog, dlg, proc);
    HWND edit = GetDlgItem(dlg, 101);
    // A QPointer turns null when its widget is deleted, so the test can ask about the widget
    // without touching freed memory.
    QPointer<QWidget> widget = datapop::user::WidgetOf(dlg);
    DestroyWindow(dlg);
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_FALSE(IsWindow(edit));
    MSG m;
    // The widgets need not be gone when DestroyWindow returns; looking at the queue gives Qt the
    // chance to finish deleting them. The result does not matter.
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(widget.isNull()); // the widgets go too
    // Two entries, one for each dialog: their controls are destroyed as well but do not report to
    // this procedure.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], owned); // owned windows go first
}

// ---- Controls and notifications ----
TEST_F(User, EditButtonAndListNotifyInWindowsOrder) {
    Open();
    // Starts from a known focus, the list, and then clears the log, so the sequence opens with the
    // list losing the focus.
    W(102)->setFocus();
    g_log.clear();
    W(101)->setFocus();
    QTest::keyClicks(W(101), "ab");
    W(102)->setFocus();
    QTest::mouseClick(W(107), Qt::LeftButton); // the click takes the focus first
    using N = std::vector<std::pair<int, int>>;
    // Each typed character gives EN_UPDATE and then EN_CHANGE, so "ab" gives the pair twice. Each
    // focus change reports the loser before the winner. The button sends only BN_CLICKED, with no
    // notification of its own for the focus it takes.
    N expected = {{102, LBN_KILLFOCUS}, {101, EN_SETFOCUS},  {101, EN_UPDATE},
                  {101, EN_CHANGE},     {101, EN_UPDATE},    {101, EN_CHANGE},
                  {101, EN_KILLFOCUS},  {102, LBN_SETFOCUS}, {102, LBN_KILLFOCUS},
                  {107, BN_CLICKED}};
    EXPECT_EQ(Commands(), expected);
    for (const Rec &r : g_log) {
        if (r.msg == WM_COMMAND && r.wp == 107) {
            // The window travels in 16 bits, and HwndFromWord turns that word back into the full
            // handle.
            EXPECT_EQ(HwndFromWord(LOWORD(r.lp)), GetDlgItem(dlg, 107));
        }
    }

    // The list: a click selects, a double click follows; set by message, nothing is sent.
    for (const char *s : {"beta", "alpha", "gamma"})
        SendDlgItemMessage(dlg, 102, LB_ADDSTRING, 0, LPARAM(s));
    g_log.clear();
    SendDlgItemMessage(dlg, 102, LB_SETCURSEL, 2, 0);
    EXPECT_TRUE(Commands().empty());
    auto *list = static_cast<QListWidget *>(W(102));
    QRect item = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
    // Focus notifications are left out; only selection and double click count. The double click on
    // the selected line must not add a second LBN_SELCHANGE.
    N lst;
    for (auto &c : Commands())
        if (c.first == 102 && (c.second == LBN_SELCHANGE || c.second == LBN_DBLCLK))
            lst.push_back(c);
    EXPECT_EQ(lst, (N{{102, LBN_SELCHANGE}, {102, LBN_DBLCLK}}));
    EXPECT_EQ(SendDlgItemMessage(dlg, 102, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(User, ListBoxKeepsOrderAndAnswersItsMessages) {
    Open();
    HWND list = GetDlgItem(dlg, 102);
    for (const char *s : {"Zeta", "alpha", "Müller"})
        SendMessage(list, LB_ADDSTRING, 0, LPARAM(s));
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
    char buf[32];
    // Lengths are in bytes: the two bytes of ü make "Müller" 7 long. The message takes no buffer
    // size, so the buffer must be large enough for the line.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 2, LPARAM(buf)), 7);
    EXPECT_STREQ(buf, "Müller");
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, LPARAM(buf)), 4);
    EXPECT_STREQ(buf, "Zeta"); // not sorted
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 1, 0), 5);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // Three entries have the indexes 0 to 2; 5 here and 3 below are out of range. The selection
    // stays empty, as it was.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 5, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 3, LPARAM(buf)), LB_ERR);
    // -1 starts at the first entry. The match is by prefix and ignores case: "m" passes over
    // "Zeta" and "alpha" and finds "Müller" at 2.
    EXPECT_EQ(SendMessage(list, LB_FINDSTRING, WPARAM(-1), LPARAM("m")), 2);
    SendMessage(list, LB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);

    // Redraw off while filling, then on: the entries are all there.
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    // WM_SETREDRAW maps to the widget's updatesEnabled flag; entries added while it is off still
    // have to be stored.
    EXPECT_FALSE(datapop::user::WidgetOf(list)->updatesEnabled());
    for (int i = 0; i < 50; i++)
        SendMessage(list, LB_ADDSTRING, 0, LPARAM("x"));
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    EXPECT_TRUE(datapop::user::WidgetOf(list)->updatesEnabled());
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 50);
}

// Owner data: the lines come from a procedure, asked only for what is shown or wanted.
int g_textCalls;
// The text procedure of the owner data list. It counts its calls so that the test can tell how
// many lines were asked for, and returns the length in bytes, as snprintf gives it.
int NumberedLine(HWND, int index, LPSTR buf, int size) {
    g_textCalls++;
    return snprintf(buf, size_t(size), "line %d", index);
}

TEST_F(User, OwnerDataListBoxAsksForTheLinesItShows) {
    Open();
    // For a child window the menu argument carries the control's id, 120, which comes back as the
    // first half of the WM_COMMAND pair below.
    HWND list = CreateWindow("LISTBOX", nullptr,
                             WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY | LBS_OWNERDATA, 4, 150,
                             200, 100, dlg, HMENU(120), nullptr, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(SendMessage(list, LB_SETTEXTPROC, 0, LPARAM(NumberedLine)), 0);
    EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 100000, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 100000);
    // The list holds no strings of its own, so adding one is refused, just as a list of strings
    // refuses LB_SETCOUNT below.
    EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, LPARAM("x")), LB_ERR);
    char buf[32];
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 70000, LPARAM(buf)), 10);
    EXPECT_STREQ(buf, "line 70000");
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 7, 0), 6);
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 100000, LPARAM(buf)), LB_ERR);
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, 102), LB_SETCOUNT, 5, 0), LB_ERR); // strings

    // Drawing asks for the lines in view, not for every line.
    g_textCalls = 0;
    QImage shown = datapop::user::GrabWindow(list);
    EXPECT_GT(g_textCalls, 0);
    // A generous bound: a window 100 pixels high shows far fewer than 200 lines, while asking for
    // each line would take 100,000 calls.
    EXPECT_LT(g_textCalls, 200);

    // Line 65535 is a line, not the 16-bit -1, once the list is that long.
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0xFFFF, 0), 0xFFFF);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0xFFFF);

    // Lines added at the end keep the selection; lines removed from under it take it along.
    // Changes by message notify nobody.
    SendMessage(list, LB_SETCURSEL, 5, 0);
    g_log.clear();
    SendMessage(list, LB_SETCOUNT, 200000, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 5);
    SendMessage(list, LB_SETCOUNT, 3, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(Commands().empty());

    // A click selects and is told, as in a list of strings.
    auto *view = static_cast<QAbstractItemView *>(datapop::user::WidgetOf(list));
    // This list has no QListWidget items, so the line's place comes from the view's model.
    QRect line = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{120, LBN_SELCHANGE}}));
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
}

// The first dark column of a row of pixels at or after from, -1 if none.
int FirstInk(const QImage &img, int y0, int y1, int from, int to) {
    // Goes column by column, so the leftmost dark pixel in the rows y0 to y1 - 1 wins whatever its
    // height. The limit of 100 on a grey scale of 0 to 255 passes over the paper and light
    // smoothed edges.
    for (int x = from; x < to; x++)
        for (int y = y0; y < y1; y++)
            if (qGray(img.pixel(x, y)) < 100)
                return x;
    return -1;
}

TEST_F(User, ListBoxTabStopsAreDialogUnits) {
    Open();
    HWND list = GetDlgItem(dlg, 102);
    // In dialog units, not pixels; the message takes the number of stops and a pointer to them.
    int stop = 60;
    SendMessage(list, LB_SETTABSTOPS, 1, LPARAM(&stop));
    SendMessage(list, LB_ADDSTRING, 0, LPARAM("A\tB"));
    auto *lw = static_cast<QListWidget *>(datapop::user::WidgetOf(list));
    // Forces the layout now, since the position of the line is asked for before any event loop has
    // run.
    lw->doItemsLayout();
    QImage img = lw->viewport()->grab().toImage();
    QRect row = lw->visualItemRect(lw->item(0));
    RECT du{60, 0, 0, 0};
    MapDialogRect(dlg, &du);
    int a = FirstInk(img, row.top(), row.bottom(), 0, img.width());
    ASSERT_GE(a, 0);
    // Starts 12 pixels after the first ink so that the right leg of the A is not taken for the B.
    int gap = FirstInk(img, row.top(), row.bottom(), a + 12, img.width()); // past the A
    // The stop of 60 units, mapped to pixels, is where the B's cell begins. Its ink may start a
    // few pixels later because of the letter's side margin, hence the tolerance of 6.
    EXPECT_GE(gap, du.left);
    EXPECT_LE(gap, du.left + 6);
}

// Replaces the entries each time the list is about to open, then hands each message on to
// RecordProc, so the log still holds the notification itself.
BOOL RefillProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == 103 && HIWORD(lp) == CBN_DROPDOWN) {
        auto *combo = static_cast<QComboBox *>(datapop::user::WidgetOf(GetDlgItem(h, 103)));
        // The list is not open yet when the handler refills it.
        g_log.push_back({WM_USER + 100, WPARAM(combo->view()->isVisible()), 0});
        SendDlgItemMessage(h, 103, CB_RESETCONTENT, 0, 0);
        for (const char *s : {"first", "second", "third"})
            SendDlgItemMessage(h, 103, CB_ADDSTRING, 0, LPARAM(s));
        SendDlgItemMessage(h, 103, CB_SETCURSEL, 1, 0);
    }
    return RecordProc(h, msg, wp, lp);
}

TEST_F(User, ComboBoxRefillsOnDropDownAndReportsSelection) {
    Open(RefillProc);
    HWND combo = GetDlgItem(dlg, 103);
    // Has to be gone after the drop-down: a count of 3 and not 4 shows that the handler's reset
    // took effect before the list opened.
    SendMessage(combo, CB_ADDSTRING, 0, LPARAM("stale"));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    auto *qc = static_cast<QComboBox *>(datapop::user::WidgetOf(combo));
    // Runs the handler synchronously, so the log and the new entries can be checked directly
    // afterwards.
    qc->showPopup();
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log[0].msg, UINT(WM_USER + 100));
    EXPECT_EQ(g_log[0].wp, 0u);
    EXPECT_EQ(qc->count(), 3);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    qc->hidePopup();
    g_log.clear();
    // A choice by the user arrives as CBN_SELCHANGE; one by message does not.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    qc->setFocus();
    // Moves from entry 0, set by message just before, to entry 1. Only this step may notify, so
    // exactly one CBN_SELCHANGE is expected.
    QTest::keyClick(qc, Qt::Key_Down);
    std::vector<std::pair<int, int>> sel;
    for (auto &c : Commands())
        if (c.second == CBN_SELCHANGE)
            sel.push_back(c);
    EXPECT_EQ(sel, (std::vector<std::pair<int, int>>{{103, CBN_SELCHANGE}}));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    char buf[16];
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 2, LPARAM(buf)), 5);
    EXPECT_STREQ(buf, "third");
    GetWindowText(combo, buf, sizeof buf);
    EXPECT_STREQ(buf, "second");
}

// The codes of the logged WM_HSCROLL messages in order; the position and the bar's window are in
// lp and are left out.
std::vector<int> ScrollCodes() {
    std::vector<int> out;
    for (const Rec &r : g_log)
        if (r.msg == WM_HSCROLL)
            out.push_back(int(r.wp));
    return out;
}

TEST_F(User, ScrollBarReportsCodesAndMovesOnlyWhenTold) {
    Open();
    HWND sb = GetDlgItem(dlg, 104);
    SetScrollRange(sb, SB_CTL, 0, 4, FALSE);
    // At the upper end of the range 0 to 4, so a step to the right cannot move the bar but must
    // still be reported.
    SetScrollPos(sb, SB_CTL, 4, TRUE);
    auto *bar = static_cast<QScrollBar *>(datapop::user::WidgetOf(sb));
    struct {
        QAbstractSlider::SliderAction action;
        int code;
    } const cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, SB_LINERIGHT}, // at the end still reported
        {QAbstractSlider::SliderSingleStepSub, SB_LINELEFT},
        {QAbstractSlider::SliderPageStepAdd, SB_PAGERIGHT},
        {QAbstractSlider::SliderPageStepSub, SB_PAGELEFT},
        {QAbstractSlider::SliderToMinimum, SB_TOP},
        {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
    };
    for (auto &c : cases) {
        g_log.clear();
        bar->triggerAction(c.action);
        EXPECT_EQ(ScrollCodes(), std::vector<int>{c.code});
        EXPECT_EQ(HwndFromWord(HIWORD(g_log[0].lp)), sb);
        // The bar only reports. The dialog procedure does not answer with SetScrollPos, so
        // position and widget both stay at 4, even after a jump to the start.
        EXPECT_EQ(GetScrollPos(sb, SB_CTL), 4);
        EXPECT_EQ(bar->value(), 4);
    }
    // The result is the position before the call, 4; the 9 is then cut to the upper limit, which
    // is 4 as well.
    EXPECT_EQ(SetScrollPos(sb, SB_CTL, 9, TRUE), 4);
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 4); // clamped to the range

    // Dragging the thumb: tracking, the final position, the end of scrolling.
    SetScrollPos(sb, SB_CTL, 0, TRUE);
    g_log.clear();
    // Built by hand because the scroll bar's own initStyleOption is protected. Range, position and
    // page step must match the bar, or the style would place the thumb elsewhere and the press
    // would miss it.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Horizontal;
    opt.minimum = 0;
    opt.maximum = 4;
    opt.sliderPosition = opt.sliderValue = 0;
    opt.pageStep = bar->pageStep();
    opt.singleStep = 1;
    QRect thumb =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    QPoint start = thumb.center();
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    // The event names the left button as held, which makes it a drag; the target near the right
    // edge lies beyond the thumb's last position, 4.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->width() - 5, start.y()),
                     bar->mapToGlobal(QPointF(bar->width() - 5, start.y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 5, start.y()));
    std::vector<int> codes = ScrollCodes();
    // How many tracking messages arrive is left open; the order is fixed: tracking first, then the
    // final position, then the end.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), SB_THUMBTRACK);
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    EXPECT_EQ(LOWORD(g_log[g_log.size() - 2].lp), 4); // the thumb's position
    // The drag told the program 4, but the program never set it, so the bar is back at 0.
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 0);

    // A click on an arrow: a line, then the end of scrolling.
    g_log.clear();
    // Three pixels from the right edge is inside the right arrow.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    EXPECT_EQ(ScrollCodes(), (std::vector<int>{SB_LINERIGHT, SB_ENDSCROLL}));
}

TEST_F(User, MultiLineEditKeepsCrLfAndCountsItInPositions) {
    Open();
    HWND e = GetDlgItem(dlg, 105);
    SetWindowText(e, "ab\r\ncd");
    char buf[32];
    // CR and LF count one byte each: 2 + 2 + 2 = 6.
    EXPECT_EQ(GetWindowText(e, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "ab\r\ncd");
    // Positions count CR LF as two: a is 0, b is 1, CR is 2, LF is 3, so the "c" spans 4 to 5. The
    // low word is the start, the high word the end.
    SendMessage(e, EM_SETSEL, 0, MAKELONG(4, 5)); // the "c"
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("XY "));
    GetWindowText(e, buf, sizeof buf);
    EXPECT_STREQ(buf, "ab\r\nXY d");
    LRESULT sel = SendMessage(e, EM_GETSEL, 0, 0);
    // The caret stands after the inserted text: start 4 plus three characters is 7, with nothing
    // selected.
    EXPECT_EQ(LOWORD(sel), 7);
    EXPECT_EQ(HIWORD(sel), 7);
    SendMessage(e, EM_SETSEL, 0, MAKELONG(7 - 3, 7));
    sel = SendMessage(e, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(sel), 4);
    EXPECT_EQ(HIWORD(sel), 7);

    // The limit counts CR LF as two and refuses what goes beyond.
    SetWindowText(e, "");
    SendMessage(e, EM_LIMITTEXT, 5, 0);
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("a\r\nb"));
    // The field holds 4 of 5, so the "c" alone would still fit, but the insertion is refused as a
    // whole instead of being cut.
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("cd"));
    GetWindowText(e, buf, sizeof buf);
    EXPECT_STREQ(buf, "a\r\nb");
    HWND line = GetDlgItem(dlg, 101);
    SendMessage(line, EM_LIMITTEXT, 3, 0);
    W(101)->setFocus();
    // Typing stops at the limit one key at a time, so the first three characters stay.
    QTest::keyClicks(W(101), "abcdef");
    GetWindowText(line, buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");
}

// ---- Keyboard ----
TEST_F(User, EnterGivesTheDefaultCommandAndEscapeCancel) {
    Open();
    struct {
        int focus;
        Qt::Key key;
        int command;
    } const cases[] = {
        {101, Qt::Key_Return, IDOK}, // in a field: the default button
        {102, Qt::Key_Enter, IDOK},
        {107, Qt::Key_Return, 107}, // on a button: that button
        {101, Qt::Key_Escape, IDCANCEL},
    };
    for (auto &c : cases) {
        W(c.focus)->setFocus();
        g_log.clear();
        // Sent to whatever widget really holds the focus, as a key press by the user would be.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        std::vector<int> ids;
        for (auto &[id, code] : Commands())
            if (code == BN_CLICKED)
                ids.push_back(id);
        EXPECT_EQ(ids, std::vector<int>{c.command}) << c.focus;
    }
    // A disabled default button still takes Enter from a field, not from elsewhere.
    EnableWindow(GetDlgItem(dlg, 1), FALSE);
    W(101)->setFocus();
    g_log.clear();
    QTest::keyClick(W(101), Qt::Key_Return);
    EXPECT_EQ(Commands().size(), 1u);
    W(102)->setFocus();
    g_log.clear();
    // No command at all may arrive, neither the disabled button's nor a notification of the list.
    QTest::keyClick(W(102), Qt::Key_Return);
    EXPECT_TRUE(Commands().empty());
    // Tab moves on through the tab stops in template order.
    W(101)->setFocus();
    QTest::keyClick(W(101), Qt::Key_Tab);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 102));
    QTest::keyClick(W(102), Qt::Key_Backtab);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 101));
}

// ---- Colours ----
TEST_F(User, CtlColorIsAskedOncePerKindAndPainted) {
    g_ctlBrush[CTLCOLOR_DLG] = LRESULT(GetStockObject(LTGRAY_BRUSH));
    g_ctlBrush[CTLCOLOR_STATIC] = LRESULT(GetStockObject(LTGRAY_BRUSH));
    g_ctlBrush[CTLCOLOR_LISTBOX] = LRESULT(GetStockObject(WHITE_BRUSH));
    g_ctlBrush[CTLCOLOR_EDIT] = LRESULT(GetStockObject(GRAY_BRUSH));
    // The colour questions are asked during creation, so the brushes are set before it, and Open,
    // which clears the log, is not used.
    dlg = CreateDialogIndirect(nullptr, &TestDialog, nullptr, RecordProc);
    int asked[CTLCOLOR_MAX] = {};
    for (const Rec &r : g_log)
        if (r.msg == WM_CTLCOLOR)
            asked[HIWORD(r.lp)]++;
    EXPECT_EQ(asked[CTLCOLOR_DLG], 1);
    EXPECT_EQ(asked[CTLCOLOR_STATIC], 1); // three statics, one question
    EXPECT_EQ(asked[CTLCOLOR_EDIT], 1);
    EXPECT_EQ(asked[CTLCOLOR_LISTBOX], 1); // the list box and the drop-down list share it
    // Buttons and scroll bars have no brush set here and are asked all the same; the zero answer
    // leaves them with their own colours.
    EXPECT_EQ(asked[CTLCOLOR_BTN], 1);
    EXPECT_EQ(asked[CTLCOLOR_SCROLLBAR], 1);
    ShowWindow(dlg, SW_SHOWNORMAL);
    QImage img = datapop::user::GrabWindow(dlg);
    // Reads the pixel at an offset from a control's corner. The corner comes in screen coordinates
    // and is turned into client coordinates, which match the grabbed image.
    auto at = [&](int id, int dx, int dy) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, id), &r);
        POINT p{r.left + dx, r.top + dy};
        ScreenToClient(dlg, &p);
        return QColor(img.pixel(p.x, p.y));
    };
    // A strip at the right edge that no control covers: they end at 170 of 176 units. The offset
    // of 6 pixels for the controls below gets past their borders.
    EXPECT_EQ(QColor(img.pixel(img.width() - 2, img.height() / 2)),
              QColor(192, 192, 192));                // dialog
    EXPECT_EQ(at(102, 6, 6), QColor(255, 255, 255)); // list box
    EXPECT_EQ(at(101, 6, 6), QColor(128, 128, 128)); // edit field
    EXPECT_EQ(at(100, 1, 1), QColor(192, 192, 192)); // static
}

// ---- System menu, window manager ----
TEST_F(User, SystemMenuAndWindowManagerCommands) {
    Open();
    HMENU m = GetSystemMenu(dlg, FALSE);
    ASSERT_TRUE(m);
    // Positions count from 0. After the deletion the entries behind move up, so Minimize is found
    // at 2 below.
    EXPECT_EQ(GetMenuItemID(m, 2), UINT(SC_SIZE));
    EXPECT_TRUE(DeleteMenu(m, 2, MF_BYPOSITION));
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING, 8192, "Hotkey");
    EXPECT_EQ(GetMenuItemID(m, 2), UINT(SC_MINIMIZE));
    // Counted after both additions: the new command is last, and the separator before it answers
    // with id 0.
    int n = GetMenuItemCount(m);
    EXPECT_EQ(GetMenuItemID(m, n - 1), 8192u);
    EXPECT_EQ(GetMenuItemID(m, n - 2), 0u);
    char buf[16];
    GetMenuString(m, 8192, buf, sizeof buf, MF_BYCOMMAND);
    EXPECT_STREQ(buf, "Hotkey");

    // Minimising and closing by the window manager arrive as system commands.
    QWidget *w = datapop::user::WidgetOf(dlg);
    // Minimised through Qt, not through ShowWindow, to stand in for the window manager.
    w->showMinimized();
    EXPECT_TRUE(IsIconic(dlg));
    // Closing does not destroy the window: it becomes SC_CLOSE, which RecordProc leaves to the
    // default processing.
    w->close();
    EXPECT_TRUE(IsWindow(dlg));
    std::vector<WPARAM> sys;
    for (const Rec &r : g_log)
        if (r.msg == WM_SYSCOMMAND)
            sys.push_back(r.wp);
    EXPECT_EQ(sys, (std::vector<WPARAM>{SC_MINIMIZE, SC_CLOSE}));
    for (const Rec &r : g_log)
        if (r.msg == WM_SYSCOMMAND && r.wp == SC_CLOSE) {
            EXPECT_EQ(r.lp, LPARAM(SC_BYMANAGER)); // not the system menu's Close
        }
    MSG msg; // the default for Close: WM_CLOSE, which posts Cancel
    ASSERT_TRUE(PeekMessage(&msg, dlg, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_COMMAND));
    EXPECT_EQ(msg.wParam, WPARAM(IDCANCEL));
    // Our own ShowWindow is no system command.
    g_log.clear();
    ShowWindow(dlg, SW_SHOWNORMAL);
    ShowWindow(dlg, SW_SHOWMINIMIZED);
    EXPECT_TRUE(g_log.empty());
    // RecordProc logs this and returns FALSE, so it is the default processing that restores the
    // window.
    SendMessage(dlg, WM_SYSCOMMAND, SC_RESTORE, 0); // default processing
    EXPECT_FALSE(IsIconic(dlg));
}

TEST_F(User, AltSpaceOffersTheSystemMenuAndSendsTheChoice) {
    Open();
    HMENU m = GetSystemMenu(dlg, FALSE);
    AppendMenu(m, MF_STRING, 8193, "Info");
    static QStringList shown;
    shown.clear();
    // Set up before the key is sent, because the open menu holds up the code after it; the timer
    // runs while the menu is up, notes its entries and picks one.
    QTimer::singleShot(50, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            shown << (a->isSeparator() ? QString("-")
                                       : a->text() + (a->isEnabled() ? "" : " (off)"));
        }
        for (QAction *a : menu->actions())
            if (a->data().toUInt() == 8193)
                menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(W(101), Qt::Key_Space, Qt::AltModifier);
    // Among the commands that move or size the window only Minimize is enabled, and the appended
    // entry comes last, after the standard ones.
    EXPECT_EQ(shown, (QStringList{"&Restore (off)", "&Move (off)", "&Size (off)", "Mi&nimize",
                                  "Ma&ximize (off)", "-", "&Close\tAlt+F4", "-",
                                  "S&witch To...\tCtrl+Esc (off)", "Info"}));
    std::vector<WPARAM> sys;
    for (const Rec &r : g_log)
        if (r.msg == WM_SYSCOMMAND)
            sys.push_back(r.wp);
    EXPECT_EQ(sys, std::vector<WPARAM>{8193});
}

// ---- Message boxes, strings, cursor ----
TEST_F(User, MessageBoxRunsModalAndAnswersItsButton) {
    Open();
    // MessageBox does not return until it is answered, so the key press has to be scheduled first;
    // Return takes the default button, OK.
    QTimer::singleShot(50, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(
        MessageBox(dlg, "Gefüllt", "DATAPOP", MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL),
        IDOK);
    static std::string seen;
    // The hook stands in for the box: nothing is shown, and its return value becomes the answer.
    // It stays set for later calls until TearDown removes it.
    SetMessageBoxHook([](HWND, LPCSTR text, LPCSTR caption, UINT flags) {
        seen = std::string(caption) + "|" + text + "|" + std::to_string(flags);
        return IDNO;
    });
    EXPECT_EQ(MessageBox(nullptr, "x", nullptr, MB_YESNO), IDNO);
    // A null caption turns into "Error" before the hook sees it; the 4 is MB_YESNO.
    EXPECT_EQ(seen, "Error|x|4");
}

TEST_F(User, LoadStringCutsAndMissesCleanly) {
    static const DpStringEntry strings[] = {{4097, "Datei <%s> fehlt"}};
    static const DpResourceModule mod = {
        DP_RESMODULE_MAGIC, DP_RESMODULE_VERSION, strings, 1, nullptr, 0};
    HINSTANCE h = RegisterResourceModule(&mod);
    ASSERT_TRUE(h);
    EXPECT_EQ(ResourceModuleOf(h), &mod);
    char buf[8] = "junk";
    // Eight bytes hold seven characters and the terminator, so the text ends after "Datei <" and 7
    // is returned, not the full length.
    EXPECT_EQ(LoadString(h, 4097, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Datei <");
    // A missing string returns 0 and also empties the buffer, so the text of the previous call
    // cannot be shown by mistake.
    EXPECT_EQ(LoadString(h, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LoadString(nullptr, 4097, buf, sizeof buf), 0);
    // Differs from the good module in its first field, the magic number, so registering it is
    // refused with null.
    static const DpResourceModule bad = {0, 1, strings, 1, nullptr, 0};
    EXPECT_EQ(RegisterResourceModule(&bad), nullptr);
}

TEST_F(User, WaitCursorComesAndGoes) {
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_TRUE(wait && arrow);
    HCURSOR old = SetCursor(wait);
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // There may have been no cursor before, hence the arrow as a fallback. Setting either one
    // returns the wait cursor as the previous one and removes Qt's override.
    EXPECT_EQ(SetCursor(old ? old : arrow), wait);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(User, AnsiUpperCoversTheWesternLetters) {
    // Any script; ß has no one-letter capital and ı becomes a shorter I: the text never grows.
    // Bytes that are not UTF-8 leave the text as it was.
    char s[] = "müller straße été ÿ yılmaz łódź жанна";
    AnsiUpper(s);
    EXPECT_STREQ(s, "MÜLLER STRAßE ÉTÉ Ÿ YILMAZ ŁÓDŹ ЖАННА");
    // 0xFC alone is ü in Latin-1 but not valid UTF-8. The whole text is left alone, including the
    // letters that are plain ASCII.
    char bad[] = "m\xFCller";
    AnsiUpper(bad);
    EXPECT_STREQ(bad, "m\xFCller");
}

// ---- Windows of other applications ----
struct Posted {
    // The id under which the other application's window is known to the ops, not our handle for
    // it.
    uint64_t id;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
// These three are global because the ops below are plain functions that cannot capture.
std::vector<Posted> g_posted;
int g_yields;
uint64_t g_focusSet;

TEST_F(User, ForeignWindowsGoThroughTheOps) {
    static const ForeignWindowOps ops = {
        [](uint64_t id, UINT msg, WPARAM wp, LPARAM lp) {
            g_posted.push_back({id, msg, wp, lp});
            return true;
        },
        [] { return uint64_t(0x4200); },
        [](uint64_t id) {
            g_focusSet = id;
            return true;
        },
        [] { g_yields++; },
    };
    EXPECT_EQ(ForeignWindowHandle(0), nullptr);
    HWND f = ForeignWindowHandle(0x4200);
    // One id always maps to the same handle, so handles can be compared.
    EXPECT_EQ(ForeignWindowHandle(0x4200), f);
    EXPECT_EQ(ForeignWindowId(f), 0x4200u);
    // The handle can exist before any ops are set, but a message to it then has nowhere to go and
    // FALSE is returned.
    EXPECT_FALSE(PostMessage(f, WM_CHAR, 'a', 1)); // no ops: nothing happens
    SetForeignWindowOps(&ops);
    EXPECT_TRUE(PostMessage(f, WM_CHAR, 'a', 1));
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].id, 0x4200u);
    EXPECT_EQ(g_posted[0].msg, UINT(WM_CHAR));
    // Focus on a foreign handle is passed to the ops with the window's id, which the ops note in
    // g_focusSet.
    SetFocus(f);
    EXPECT_EQ(g_focusSet, 0x4200u);
    Yield();
    EXPECT_EQ(g_yields, 1);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)); // nothing in our own queue
    // The table must not stay in force for the tests that follow.
    SetForeignWindowOps(nullptr);
}

// ---- Directory lists ----
TEST_F(User, DirectoryListsFilesDirectoriesAndMoves) {
    namespace fs = std::filesystem;
    datapop::test::TempDir tmp;
    fs::path root = tmp.path();
    fs::create_directories(root / "sub");
    for (const char *f : {"a.dbf", "B.DBF", "c.txt", "sub/d.dbf"})
        std::ofstream(root / f) << "x";
    // The current directory belongs to the whole process and DlgDirList changes it, so it is kept
    // and put back at the end.
    std::string before = DosGetCurrentDir();
    ASSERT_TRUE(DosSetCurrentDir(root.c_str()));
    Open();
    char pattern[128] = "*.DBF";
    // Fills list 102 and writes the directory into static 100. The match ignores case, so "*.DBF"
    // finds a.dbf too, but not c.txt or the file inside sub.
    ASSERT_TRUE(DlgDirList(dlg, pattern, 102, 100, 0));
    EXPECT_STREQ(pattern, "*.DBF");
    auto items = [&] {
        std::vector<std::string> out;
        int n = int(SendDlgItemMessage(dlg, 102, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; i++) {
            char buf[64];
            SendDlgItemMessage(dlg, 102, LB_GETTEXT, WPARAM(i), LPARAM(buf));
            out.push_back(buf);
        }
        return out;
    };
    EXPECT_EQ(items(), (std::vector<std::string>{"a.dbf", "B.DBF"}));
    char path[256];
    GetDlgItemText(dlg, 100, path, sizeof path);
    // Compared with the canonical path, because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(std::string(path), fs::canonical(root).string());
    strcpy(pattern, "*.DBF");
    // With 0 in place of a static's id no path is shown. DDL_EXCLUSIVE leaves out the files, so
    // only the bracketed directories remain.
    ASSERT_TRUE(DlgDirList(dlg, pattern, 102, 0, DDL_DIRECTORY | DDL_EXCLUSIVE));
    EXPECT_EQ(items(), (std::vector<std::string>{"[..]", "[sub]"}));
    SendDlgItemMessage(dlg, 102, LB_SETCURSEL, 1, 0);
    char sel[128];
    EXPECT_TRUE(DlgDirSelect(dlg, sel, 102));
    EXPECT_STREQ(sel, "sub/");
    strcat(sel, "*.dbf");
    // Changes into sub and cuts the directory off the caller's buffer, so only the pattern is left
    // there; the buffer has to be writable.
    ASSERT_TRUE(DlgDirList(dlg, sel, 102, 100, 0));
    EXPECT_STREQ(sel, "*.dbf");
    EXPECT_EQ(items(), (std::vector<std::string>{"d.dbf"}));
    strcpy(pattern, "..");
    ASSERT_TRUE(DlgDirList(dlg, pattern, 102, 100, 0));
    EXPECT_EQ(fs::current_path(), fs::canonical(root));
    strcpy(pattern, "nowhere/*.dbf");
    // A directory that does not exist gives FALSE.
    EXPECT_FALSE(DlgDirList(dlg, pattern, 102, 100, 0));
    DosSetCurrentDir(before.c_str());
}

// ---- The templates of both language modules ----
struct Control {
    uint16_t id;
    uint8_t cls;
};

// Returns the first item with the id, or null. Callers that go on to use the result directly rely
// on an earlier check of that id.
const DLGITEMTEMPLATE_ *Find(const DLGTEMPLATE_ *t, uint16_t id) {
    for (uint16_t i = 0; i < t->itemCount; i++)
        if (t->items[i].id == id)
            return &t->items[i];
    return nullptr;
}

TEST_F(User, LanguageModulesHoldEveryTemplateWithItsControls) {
    // The controls each template must have at least; further items are allowed, as nothing
    // compares the counts. An empty list, as for WAITINDEX, only asks that the template exists and
    // builds.
    const std::vector<std::pair<const char *, std::vector<Control>>> expected = {
        {"CTRLX", {{1, DLGCLASS_BUTTON},      {2, DLGCLASS_BUTTON},     {256, DLGCLASS_EDIT},
                   {257, DLGCLASS_LISTBOX},   {258, DLGCLASS_BUTTON},   {259, DLGCLASS_BUTTON},
                   {260, DLGCLASS_BUTTON},    {261, DLGCLASS_BUTTON},   {262, DLGCLASS_STATIC},
                   {263, DLGCLASS_STATIC},    {264, DLGCLASS_STATIC},   {265, DLGCLASS_BUTTON},
                   {266, DLGCLASS_BUTTON},    {267, DLGCLASS_COMBOBOX}, {268, DLGCLASS_BUTTON},
                   {269, DLGCLASS_STATIC},    {270, DLGCLASS_STATIC},   {271, DLGCLASS_STATIC},
                   {273, DLGCLASS_SCROLLBAR}, {274, DLGCLASS_STATIC}}},
        {"SETHOTKEY", {{256, DLGCLASS_STATIC}, {1, DLGCLASS_BUTTON}, {2, DLGCLASS_BUTTON}}},
        {"INFO", {{100, DLGCLASS_STATIC}, {1, DLGCLASS_BUTTON}}},
        {"MACRO",
         {{256, DLGCLASS_COMBOBOX},
          {257, DLGCLASS_EDIT},
          {258, DLGCLASS_COMBOBOX},
          {1, DLGCLASS_BUTTON},
          {2, DLGCLASS_BUTTON}}},
        {"DBSELECT",
         {{256, DLGCLASS_LISTBOX},
          {257, DLGCLASS_EDIT},
          {258, DLGCLASS_LISTBOX},
          {259, DLGCLASS_LISTBOX},
          {260, DLGCLASS_STATIC},
          {1, DLGCLASS_BUTTON},
          {2, DLGCLASS_BUTTON}}},
        {"SEARCH",
         {{256, DLGCLASS_STATIC},
          {257, DLGCLASS_STATIC},
          {258, DLGCLASS_STATIC},
          {259, DLGCLASS_STATIC},
          {260, DLGCLASS_STATIC},
          {2, DLGCLASS_BUTTON},
          {0xFFFC, DLGCLASS_STATIC},
          {0xFFFD, DLGCLASS_STATIC},
          {0xFFFE, DLGCLASS_STATIC},
          {0xFFFF, DLGCLASS_STATIC}}},
        {"WAITINDEX", {}},
    };
    for (const char *file : {"US.DLL", "GERMAN.DLL"}) {
        std::string path = std::string(DATAPOP_DIST_DIR) + "/" + file;
        HINSTANCE inst = reinterpret_cast<HINSTANCE>(LoadLibrary(path.c_str()));
        ASSERT_TRUE(inst) << path;
        for (const auto &[name, controls] : expected) {
            SCOPED_TRACE(std::string(file) + " " + name);
            const DpResourceModule *m = ResourceModuleOf(inst);
            ASSERT_TRUE(m);
            const DLGTEMPLATE_ *t = nullptr;
            for (uint32_t i = 0; i < m->dialogCount; i++)
                if (strcmp(m->dialogs[i].name, name) == 0)
                    t = m->dialogs[i].tmpl;
            ASSERT_TRUE(t);
            for (const Control &c : controls) {
                const DLGITEMTEMPLATE_ *it = Find(t, c.id);
                ASSERT_TRUE(it) << c.id;
                EXPECT_EQ(it->cls, c.cls) << c.id;
            }
            // Every control lies inside the dialog, and the default button is command 1.
            for (uint16_t i = 0; i < t->itemCount; i++) {
                const DLGITEMTEMPLATE_ &it = t->items[i];
                EXPECT_GE(it.x, 0);
                EXPECT_LE(it.x + it.cx, t->cx) << it.id;
                // For a combo box the template's height includes the opened list, which may reach
                // beyond the dialog, so only a closed height of 14 units is checked.
                EXPECT_LE(it.y + (it.cls == DLGCLASS_COMBOBOX ? 14 : it.cy), t->cy) << it.id;
                // The low four bits of the style hold the kind of button; the other bits are
                // separate flags and are masked off.
                if (it.cls == DLGCLASS_BUTTON && (it.style & 0x0F) == BS_DEFPUSHBUTTON) {
                    EXPECT_EQ(it.id, 1);
                }
            }
            // The name is part of the loop's condition, so other templates skip it. For SETHOTKEY
            // the ids 20480 to 20500 must all be there, 21 buttons.
            for (uint16_t k = 20480; strcmp(name, "SETHOTKEY") == 0 && k <= 20500; k++) {
                const DLGITEMTEMPLATE_ *it = Find(t, k);
                ASSERT_TRUE(it) << k;
                EXPECT_EQ(it->cls, DLGCLASS_BUTTON);
                EXPECT_LE(strlen(it->text), 10u); // the procedure reads 10 characters
            }
            if (strcmp(name, "CTRLX") == 0) {
                EXPECT_STREQ(Find(t, 259)->text, strcmp(file, "US.DLL") == 0 ? "List" : "Liste");
                EXPECT_TRUE(Find(t, 257)->style & LBS_NOTIFY);
                EXPECT_FALSE(Find(t, 257)->style & LBS_SORT);
                // The two lowest bits tell the kinds of combo box apart, so the other styles do
                // not disturb the comparison.
                EXPECT_EQ(Find(t, 267)->style & 3, DWORD(CBS_DROPDOWNLIST));
            }
            if (strcmp(name, "MACRO") == 0) {
                EXPECT_EQ(Find(t, 256)->style & 3, DWORD(CBS_DROPDOWN)); // the name is edited
                EXPECT_TRUE(Find(t, 257)->style & ES_MULTILINE);
            }
            if (strcmp(name, "DBSELECT") == 0) {
                EXPECT_FALSE(Find(t, 256)->style & LBS_SORT);
            }
            if (strcmp(name, "SEARCH") == 0) {
                EXPECT_TRUE(t->style & WS_VISIBLE); // it shows itself on creation
            }
            // Each builds.
            HWND h = CreateDialog(inst, name, nullptr, nullptr);
            EXPECT_TRUE(h);
            DestroyWindow(h);
        }
    }
}

} // namespace

// The dialogs' fonts, the stock ones included, show the names customers have in every script
// the desktop's fonts cover: no box for ı, ł, ř, Ω or Ж.
TEST_F(User, DialogFontsCoverOtherScripts) {
    Open();
    const QString text = QString::fromUtf8("Yılmaz Şahin Łukasz Dvořák Ωμέγα Жанна Müller €");
    // Null stands for the font the dialog gave the field and has to come first, because each
    // WM_SETFONT replaces it for good.
    for (HFONT font :
         {HFONT(nullptr), HFONT(GetStockObject(ANSI_VAR_FONT)),
          HFONT(GetStockObject(ANSI_FIXED_FONT)), HFONT(GetStockObject(SYSTEM_FONT))}) {
        if (font)
            SendDlgItemMessage(dlg, 101, WM_SETFONT, WPARAM(font), FALSE);
        SetDlgItemText(dlg, 101, text.toUtf8().constData());
        // Taken from the widget after the change, so the font Qt really uses is tested. Each
        // character of the text is a single QChar, so one by one is enough.
        QFontMetrics metrics(W(101)->font());
        for (QChar c : text)
            EXPECT_TRUE(metrics.inFont(c)) << W(101)->font().family().toStdString() << " lacks U+"
                                           << std::hex << unsigned(c.unicode());
    }
}
