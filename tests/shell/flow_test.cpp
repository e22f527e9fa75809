// The program's whole way from the hotkey to the keys a foreign window receives, on the
// simulated input backend, offscreen: start-up, the keyboard filter, the record window's
// commands, the search window, insertion in groups of three characters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datapop/inputsim.h"
#include "datapop/kernel.h"
#include "ids.h"
#include "instance.h"
#include "macrolist.h"
#include "quickpane.h"
#include "quicksearch.h"
#include "search.h"
#include "shell.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT VK_INS = 0x2D;
constexpr UINT VK_SHF = 0x10;
constexpr LPARAM KEYDOWN_TYPED = LPARAM(0xC0000001u);

// Macros of the test's macro file, by index.
enum : int { MACRO_ADDRESS = 0, MACRO_SEVEN = 1, MACRO_EMPTY = 2 };

std::vector<std::string> Messages; // message boxes shown

int RecordMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
    Messages.push_back(text ? text : "");
    return IDOK;
}

void WriteMacroFile(const fs::path &path) {
    const std::pair<const char *, const char *> macros[] = {
        {"Anschrift", "VORNAME NAME\r\nSTRASSE\r\nPLZ ORT"},
        {"Sieben", "\"1234567\""},
        {"Leer", ""},
    };
    std::string out("\0\0", 2); // current macro 0
    for (const auto &[name, text] : macros) {
        char field[16] = {};
        strncpy(field, name, 15);
        out.append(field, 16);
        uint16_t length = uint16_t(strlen(text) + 1);
        out += char(length & 0xFF);
        out += char(length >> 8);
        out.append(text, length);
        out += '\0';
    }
    std::ofstream(path, std::ios::binary) << out;
}

// One program for the whole test binary, as the shell's state is program-wide.
class ShellEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        tmp = std::make_unique<datapop::test::TempDir>();
        root = tmp->path();
        fs::path start = root / "start";
        fs::create_directories(start);
        fs::permissions(root, fs::perms::owner_all); // a runtime directory, as Qt expects
        for (const auto &entry : fs::directory_iterator(DATAPOP_DIST_DIR)) {
            std::string ext = entry.path().extension().string();
            if (ext == ".DBD" || ext == ".DLL")
                fs::create_symlink(entry.path(), start / entry.path().filename());
        }
        WriteMacroFile(start / "DATAPOP.MCR");
        std::ofstream(root / "win.ini")
            << "[DATAPOP]\nLANGUAGE=US.DLL\nDATABASE=" DATAPOP_BINARY_DIR "/samples/ADRESSEN.DBF\n"
            << "DRIVER=" << (start / "DBFDRV.DBD").string() << "\n";
        setenv("DATAPOP_WININI", (root / "win.ini").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        fs::current_path(start);
        ASSERT_TRUE(InputInit(INPUT_SIMULATED));
        SetMessageBoxHook(RecordMessageBox);
        ASSERT_TRUE(StartShell(nullptr, start.c_str()))
            << (Messages.empty() ? "" : Messages.back());
    }
    void TearDown() override {
        StopShell();
        if (IsWindow(Shell.RecordWindow))
            DestroyWindow(Shell.RecordWindow);
        InputShutdown();
        fs::current_path(fs::temp_directory_path());
        tmp.reset();
    }
    std::unique_ptr<datapop::test::TempDir> tmp;
    fs::path root;
};

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

HWND Rec() {
    return Shell.RecordWindow;
}

HWND Item(int id) {
    return GetDlgItem(Rec(), id);
}

std::string ItemText(int id) {
    char buf[256] = "";
    GetDlgItemText(Rec(), id, buf, sizeof buf);
    return buf;
}

// The lines of a list box of the record window.
std::vector<std::string> ListLines(int id = IDC_RECORDS) {
    std::vector<std::string> lines;
    LRESULT n = SendDlgItemMessage(Rec(), id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char buf[512] = "";
        SendDlgItemMessage(Rec(), id, LB_GETTEXT, WPARAM(i), (LPARAM)buf);
        lines.push_back(buf);
    }
    return lines;
}

void Command(int id, int notification = 0) {
    SendMessage(Rec(), WM_COMMAND, WPARAM(id), MAKELONG(HwndToWord(Item(id)), notification));
}

class Flow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Back to the state after start-up: no hit list, structure view on the first field.
        SendMessage(Rec(), WM_COMMAND, IDCANCEL, 0);
        Pump();
        target = InputSimCreateWindow();
        InputSimSetFocus(target);
        InputSimReleaseAll();
        FreeHitList();
        RecWin.CurrentField = 0;
        RecWin.ListView = true;
        Command(IDC_VIEW);
        SendMessage(Rec(), WM_RECORDREFRESH, 0, 0);
        Messages.clear();
    }

    // Shift+Insert in the focused foreign window.
    static BOOL PressHotkeyOver() {
        InputSimSetKeyDown(VK_SHF, TRUE);
        BOOL swallowed = InputSimKeyEvent(VK_INS, FALSE);
        InputSimKeyEvent(VK_INS, TRUE);
        InputSimSetKeyDown(VK_SHF, FALSE);
        return swallowed;
    }
    BOOL PressHotkey() {
        BOOL swallowed = PressHotkeyOver();
        Pump();
        return swallowed;
    }

    // The field NAME (the second), the text, Search.
    void SearchName(const char *text) {
        SendMessage(Rec(), WM_HSCROLL, SB_LINERIGHT,
                    MAKELONG(0, HwndToWord(Item(IDC_FIELDSCROLL))));
        SetDlgItemText(Rec(), IDC_SEARCHTEXT, text);
        Command(IDC_SEARCH);
        Pump();
    }

    void ChooseMacro(int index) {
        SendDlgItemMessage(Rec(), IDC_MACROS, CB_SETCURSEL, WPARAM(index), 0);
        Command(IDC_MACROS, CBN_SELCHANGE);
    }

    // Dispatches until typing has ended; answers the number of messages the target had after
    // each WM_TYPECHARS.
    std::vector<size_t> RunTyping() {
        std::vector<size_t> marks;
        MSG msg;
        for (int guard = 0; guard < 100000 && Hotkey.Busy; ++guard) {
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                continue;
            DispatchMessage(&msg);
            if (msg.message == WM_TYPECHARS && msg.hwnd == Rec())
                marks.push_back(InputSimMessages(target, nullptr, 0));
        }
        return marks;
    }

    std::vector<InputSimMessage> TargetMessages() {
        std::vector<InputSimMessage> out(InputSimMessages(target, nullptr, 0));
        InputSimMessages(target, out.data(), out.size());
        return out;
    }

    std::string TargetText() {
        char buf[1024] = "";
        InputSimText(target, buf, sizeof buf);
        return buf;
    }

    uint64_t target = 0;
};

// What typing text must post: a key-down before tab and return, a character for each.
std::vector<InputSimMessage> Expected(const std::string &text) {
    std::vector<InputSimMessage> out;
    for (unsigned char c : text) {
        if (c == '\t' || c == '\r')
            out.push_back({WM_KEYDOWN, c, KEYDOWN_TYPED});
        out.push_back({WM_CHAR, c, 1});
    }
    return out;
}

TEST_F(Flow, HotkeySearchMacroOkTypesTheRecordInGroupsOfThree) {
    ASSERT_TRUE(IsIconic(Rec()));
    ASSERT_TRUE(PressHotkey());
    EXPECT_TRUE(IsWindowVisible(Rec()));
    EXPECT_FALSE(IsIconic(Rec()));
    EXPECT_EQ(Hotkey.Target, InputSimWindow(target));

    SearchName("meier");
    // The search adds the values as compared; the refresh after it shows them as stored.
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"Meier", "Meierhof"}));
    EXPECT_EQ(ItemText(IDC_HITCOUNT), "2");
    EXPECT_EQ(ItemText(IDC_SEARCHTEXT), "MEIER");
    EXPECT_EQ(ItemText(IDC_VIEW), "Fields");
    EXPECT_EQ(ItemText(IDC_FIELDNAME), "NAME");

    ChooseMacro(MACRO_ADDRESS);
    ASSERT_TRUE(IsWindowEnabled(Item(IDOK)));
    SetFocus(Item(IDC_RECORDS));
    Command(IDOK);
    EXPECT_TRUE(IsIconic(Rec()));
    EXPECT_EQ(InputSimFocus(), target);
    EXPECT_EQ(Hotkey.Busy, 1);

    std::vector<size_t> marks = RunTyping();
    const std::string text = "Hans Meier\rHauptstra\xDF"
                             "e 12\r80331 M\xFCnchen";
    std::vector<InputSimMessage> expected = Expected(text);
    std::vector<InputSimMessage> got = TargetMessages();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].msg, expected[i].msg) << "message " << i;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << "message " << i;
        EXPECT_EQ(got[i].lParam, expected[i].lParam) << "message " << i;
    }
    EXPECT_EQ(TargetText(), text);
    // Each WM_TYPECHARS posts the messages of the next three characters.
    std::vector<size_t> groups;
    for (size_t start = 0; start < text.size(); start += 3)
        groups.push_back(
            Expected(text.substr(0, start + 3 > text.size() ? text.size() : start + 3)).size());
    EXPECT_EQ(marks, groups);
    EXPECT_EQ(Hotkey.Busy, 0);
}

TEST_F(Flow, BeforeTheFirstSearchOnlyTheFieldNamesShow) {
    for (int id : {IDOK, IDC_VIEW, IDC_PREVIOUS, IDC_NEXT})
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"NUMMER\t", "NAME\t", "VORNAME\t", "STRASSE\t",
                                                     "PLZ\t", "ORT\t", "GEBURT\t", "GUTHABEN\t"}));
    EXPECT_EQ(ItemText(IDC_DATAFILE), "ADRESSEN.DBF");
    EXPECT_EQ(ItemText(IDC_RECORDCOUNT), "36");
    EXPECT_EQ(ItemText(IDC_FIELDNAME), "NUMMER");
}

TEST_F(Flow, ASearchWithoutHitsLeavesOkDisabledAndTheValuesEmpty) {
    PressHotkey();
    SearchName("XYZ");
    EXPECT_EQ(ItemText(IDC_HITCOUNT), "0");
    EXPECT_EQ(ItemText(IDC_QUICKSTATUS), "No record holds \u201cXYZ\u201d");
    EXPECT_TRUE(ListLines().empty());
    for (int id : {IDOK, IDC_VIEW, IDC_PREVIOUS, IDC_NEXT})
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
}

// The hotkey over the record window, the window manager's close and Cancel all put it away:
// minimised, the focus back in the target, the hotkey armed again.
TEST_F(Flow, TheHotkeyAgainTheManagersCloseAndCancelPutTheWindowAway) {
    const struct {
        const char *what;
        void (*putAway)();
    } ways[] = {
        {"the hotkey again", [] { EXPECT_TRUE(Flow::PressHotkeyOver()); }},
        {"the window manager's close",
         [] { SendMessage(Rec(), WM_SYSCOMMAND, SC_CLOSE, SC_BYMANAGER); }},
        {"Cancel", [] { Command(IDCANCEL); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_TRUE(PressHotkey());
        EXPECT_EQ(Hotkey.Busy, 1);
        InputSimSetFocus(0);
        InputSimClearMessages(target);
        way.putAway();
        Pump();
        EXPECT_TRUE(IsWindow(Rec()));
        EXPECT_TRUE(IsIconic(Rec()));
        EXPECT_EQ(Hotkey.Busy, 0);
        EXPECT_EQ(InputSimFocus(), target);
        EXPECT_EQ(InputSimMessages(target, nullptr, 0), 0u); // the key reached nobody
    }
    EXPECT_TRUE(PressHotkey());

    // Insert alone, or Shift with another key, reaches the application.
    Command(IDCANCEL);
    EXPECT_FALSE(InputSimKeyEvent(VK_INS, FALSE));
    InputSimKeyEvent(VK_INS, TRUE);
    InputSimSetKeyDown(VK_SHF, TRUE);
    EXPECT_FALSE(InputSimKeyEvent(0x24, FALSE)); // Home
    InputSimSetKeyDown(VK_SHF, FALSE);
    EXPECT_EQ(Hotkey.Busy, 0);
}

TEST_F(Flow, MinimisingClearsTheBusyFlag) {
    PressHotkey();
    SendMessage(Rec(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    Pump();
    EXPECT_EQ(Hotkey.Busy, 0);
}

// Types words into the quick search and lets it find all; the pane takes the hits as the
// search's message would bring them.
void QuickType(const char *words) {
    SetDlgItemText(Rec(), IDC_QUICKTEXT, words);
    QuickSearchWait();
    SendMessage(Rec(), WM_QUICKHITS, 0, 0);
    Pump();
}

// The hits list the fields the macro types, the matches between the list's marks; the
// preview shows what OK types; Down in the words' field moves the hit the structure view shows.
TEST_F(Flow, QuickSearchListsTheMacrosFieldsAndPreviewsItsText) {
    ChooseMacro(MACRO_ADDRESS); // VORNAME NAME, STRASSE, PLZ ORT
    QuickType("mei");
    EXPECT_EQ(ListLines(IDC_QUICKHITS), (std::vector<std::string>{
                                            "Hans\t\x02Mei\x03"
                                            "er\tHauptstra\u00dfe 12\t80331\tM\u00fcnchen",
                                            "Gisela\t\x02Mei\x03"
                                            "erhof\tLindenweg 3\t20095\tHamburg",
                                            "Frauke\t\x02Mei\x03"
                                            "ners\tStrandweg 12\t26382\tWilhelmshaven",
                                            "J\u00fcrgen\tOber\x02mei\x03"
                                            "er\tSchlo\u00dfallee 7\t93047\tRegensburg",
                                        }));
    EXPECT_EQ(ItemText(IDC_PREVIEW), "Hans Meier\u21b5Hauptstra\u00dfe 12\u21b580331 M\u00fcnchen");
    EXPECT_EQ(ItemText(IDC_HITCOUNT), "4");
    EXPECT_TRUE(IsWindowEnabled(Item(IDOK)));

    Command(IDC_QUICKTEXT, EN_ARROWDOWN);
    EXPECT_EQ(SearchHits().Current, 1);
    EXPECT_EQ(ItemText(IDC_PREVIEW), "Gisela Meierhof\u21b5Lindenweg 3\u21b520095 Hamburg");
    EXPECT_EQ(ListLines()[1], "NAME\tMeierhof");
    Command(IDC_QUICKTEXT, EN_ARROWUP);
    Command(IDC_QUICKTEXT, EN_ARROWUP); // stays on the first
    EXPECT_EQ(SearchHits().Current, 0);

    QuickType("zzz meier");
    EXPECT_EQ(ListLines(IDC_QUICKHITS), std::vector<std::string>{});
    EXPECT_EQ(ItemText(IDC_QUICKSTATUS), "No record holds \u201czzz meier\u201d");
    EXPECT_EQ(ItemText(IDC_PREVIEW), "");
    EXPECT_FALSE(IsWindowEnabled(Item(IDOK)));
    QuickType("");
}

// A long first search brings its hits a chunk at a time: the hit chosen with Down stays chosen
// and on its line when a better one comes in above it, and Enter's wait finishes a search that
// was stopped half way. The line test driver reads no ranges (the search reads it on one
// thread); its read of the second chunk's first record is held while the search is stopped, so
// that only the first chunk's 40 Obermeiers are found; the Meier in the third chunk ranks above
// them.
TEST_F(Flow, TheQuickHitChosenStaysWhileMoreHitsCome) {
    constexpr uint16_t kHold = 0x7F01, kHeld = 0x7F02; // LINEDRV's
    fs::path path = fs::path(CurrentDatabasePath()).parent_path().parent_path() / "lines.txt";
    {
        std::ofstream out(path);
        out << "NAME;VORNAME;STRASSE;PLZ;ORT\nObermeier;Anna;Amselweg 1;11111;Aachen\n"
               "Obermeier;Bert;Birkenweg 2;22222;Bonn\n";
        for (int i = 0; i < 38; ++i)
            out << "Obermeier;Vorname;Weg " << i << ";10000;Stadt\n";
        for (int i = 0; i < 20000; ++i)
            out << "Name" << i << ";Vorname;Weg " << i << ";10000;Stadt\n";
        out << "Meier;Carl;Cedernweg 3;33333;Celle\n";
    }
    const std::string driver = CurrentDriverPath(), database = CurrentDatabasePath();
    DBHANDLE lines = OpenDatabase(DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD", path.c_str());
    ASSERT_NE(lines, 0);
    SERVICEPROC service = GetDbInfo(lines)->ServiceEntry; // past the turn the reader holds
    DBHANDLE earlier = RecWin.Db;
    auto use = [](DBHANDLE db) {
        RecWin.Db = db;
        RecWin.FieldNames.clear();
        RecWin.FieldNamesFilled = false;
        FreeHitList();
        QuickPaneReset(Rec());
        Command(IDC_VIEW); // to the list and back: the structure view reads the new names
        Command(IDC_VIEW);
    };
    use(lines);
    ChooseMacro(MACRO_ADDRESS);
    service(kHold, 0, 8192, nullptr, 0);
    SetDlgItemText(Rec(), IDC_QUICKTEXT, "meier");
    while (!service(kHeld, 0, 0, nullptr, 0))
        std::this_thread::yield();
    std::atomic<bool> stopping{false};
    std::thread release([&] {
        while (!stopping)
            std::this_thread::yield();
        service(kHold, 0, -1, nullptr, 0);
    });
    stopping = true;
    QuickSearchStop(); // waits for the held read
    release.join();
    Pump();
    EXPECT_EQ(ListLines(IDC_QUICKHITS).size(), 40u);
    Command(IDC_QUICKTEXT, EN_ARROWDOWN);
    EXPECT_EQ(SearchHits().Current, 1);
    SendDlgItemMessage(Rec(), IDC_QUICKHITS, LB_SETTOPINDEX, 1, 0); // scrolled to Bert
    ASSERT_EQ(SendDlgItemMessage(Rec(), IDC_QUICKHITS, LB_GETTOPINDEX, 0, 0), 1);

    QuickPaneSettle(Rec()); // as Enter does
    std::vector<std::string> hits = ListLines(IDC_QUICKHITS);
    ASSERT_EQ(hits.size(), 41u);
    EXPECT_EQ(hits[0].substr(0, 5), "Carl\t");
    EXPECT_EQ(SearchHits().Current, 2);
    EXPECT_EQ(SendDlgItemMessage(Rec(), IDC_QUICKHITS, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessage(Rec(), IDC_QUICKHITS, LB_GETTOPINDEX, 0, 0), 2);
    EXPECT_EQ(ItemText(IDC_PREVIEW), "Bert Obermeier\u21b5Birkenweg 2\u21b522222 Bonn");

    // 20,038 hits (every Vorname): the best 10,000 are listed, all are counted.
    QuickType("name");
    EXPECT_EQ(SendDlgItemMessage(Rec(), IDC_QUICKHITS, LB_GETCOUNT, 0, 0), 10000);
    EXPECT_EQ(ItemText(IDC_QUICKSTATUS), "The best 10000 of 20038 hits");

    use(earlier);
    CloseDatabase(lines);
    CloseDatabase(OpenDatabase(driver.c_str(), database.c_str())); // the current paths again
}

TEST_F(Flow, NextStopsAtTheLastHitAndPreviousAtTheFirst) {
    PressHotkey();
    SearchName("meier");
    const int steps[][2] = {{IDC_NEXT, 1}, {IDC_NEXT, 1}, {IDC_PREVIOUS, 0}, {IDC_PREVIOUS, 0}};
    for (const auto &[command, current] : steps) {
        Command(command);
        EXPECT_EQ(SearchHits().Current, current);
        EXPECT_EQ(SendDlgItemMessage(Rec(), IDC_RECORDS, LB_GETCURSEL, 0, 0), current);
    }
    // The structure view of the second hit.
    Command(IDC_NEXT);
    Command(IDC_VIEW);
    EXPECT_EQ(ListLines()[1], "NAME\tMeierhof");
}

TEST_F(Flow, TheFieldScrollBarWrapsToTheFirstField) {
    struct Case {
        int from;
        int code;
        int thumb;
        int to;
    };
    const Case cases[] = {
        {7, SB_LINERIGHT, 0, 0}, {7, SB_PAGERIGHT, 0, 0},     {0, SB_LINELEFT, 0, 0},
        {3, SB_LINERIGHT, 0, 4}, {3, SB_PAGELEFT, 0, 2},      {3, SB_TOP, 0, 0},
        {3, SB_BOTTOM, 0, 7},    {3, SB_THUMBPOSITION, 5, 5}, {3, SB_THUMBTRACK, 5, 3},
        {3, SB_ENDSCROLL, 0, 3},
    };
    const char *names[] = {"NUMMER", "NAME", "VORNAME", "STRASSE",
                           "PLZ",    "ORT",  "GEBURT",  "GUTHABEN"};
    for (const Case &c : cases) {
        RecWin.CurrentField = c.from;
        SendMessage(Rec(), WM_HSCROLL, WPARAM(c.code),
                    MAKELONG(c.thumb, HwndToWord(Item(IDC_FIELDSCROLL))));
        EXPECT_EQ(RecWin.CurrentField, c.to) << "from " << c.from << " code " << c.code;
        if (c.code != SB_THUMBTRACK && c.code != SB_ENDSCROLL) {
            EXPECT_EQ(GetScrollPos(Item(IDC_FIELDSCROLL), SB_CTL), c.to);
            EXPECT_EQ(ItemText(IDC_FIELDNAME), names[c.to]);
        }
    }
}

TEST_F(Flow, ADoubleClickInTheStructureViewTypesTheRecord) {
    PressHotkey();
    SearchName("meier");
    ChooseMacro(MACRO_SEVEN);
    Command(IDC_VIEW); // structure view of MEIER
    ASSERT_EQ(ItemText(IDC_VIEW), "List");
    SendDlgItemMessage(Rec(), IDC_RECORDS, LB_SETCURSEL, 1, 0);
    Command(IDC_RECORDS, LBN_DBLCLK);
    Pump();
    RunTyping();
    EXPECT_EQ(TargetText(), "1234567");
    EXPECT_EQ(Hotkey.Busy, 0);
}

TEST_F(Flow, SevenCharactersTakeThreeMessagesAndAnEmptyTextOne) {
    struct Case {
        int macro;
        std::vector<size_t> marks;
    };
    const Case cases[] = {{MACRO_SEVEN, {3, 6, 7}}, {MACRO_EMPTY, {0}}};
    for (const Case &c : cases) {
        InputSimClearMessages(target);
        PressHotkey();
        SearchName("meier");
        ChooseMacro(c.macro);
        SetFocus(Item(IDC_RECORDS));
        Command(IDOK);
        EXPECT_EQ(RunTyping(), c.marks) << "macro " << c.macro;
        EXPECT_EQ(Hotkey.Busy, 0);
        EXPECT_FALSE(InsertionRunning());
        Command(IDCANCEL);
        RecWin.CurrentField = 0;
    }
}

TEST_F(Flow, OkInTheSearchFieldSearches) {
    PressHotkey();
    SendMessage(Rec(), WM_HSCROLL, SB_LINERIGHT, 0);
    SetDlgItemText(Rec(), IDC_SEARCHTEXT, "*meier");
    SetFocus(Item(IDC_SEARCHTEXT));
    if (GetFocus() != Item(IDC_SEARCHTEXT))
        GTEST_SKIP() << "no keyboard focus offscreen";
    Command(IDOK);
    Pump();
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"Meier", "Meierhof", "Obermeier"}));
    EXPECT_EQ(Hotkey.Busy, 1);
}

// A window of the test whose message, handled at the search's first progress step, cancels
// the search as the search window's Cancel button does.
LRESULT CancellerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) {
        CancelSearch();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(Flow, CancelEndsTheSearchAtAProgressStepAndKeepsTheHitsFound) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = CancellerProc;
    wc.lpszClassName = "Canceller";
    RegisterClass(&wc);
    HWND canceller =
        CreateWindow("Canceller", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(canceller, nullptr);
    PressHotkey();
    // "M" matches 10 names of the 36; the first progress step comes after 4 records.
    PostMessage(canceller, WM_USER, 0, 0);
    SearchName("M");
    uint32_t hits = SearchHits().Count;
    EXPECT_GE(hits, 1u);
    EXPECT_LT(hits, 10u);
    EXPECT_EQ(ItemText(IDC_HITCOUNT), std::to_string(hits));
    const std::vector<std::string> all = {"Meier", "Meierhof", "Maier", "Mayer", "Meyer", "Müller"};
    std::vector<std::string> lines = ListLines();
    ASSERT_EQ(lines.size(), hits);
    for (size_t i = 0; i < lines.size() && i < all.size(); ++i)
        EXPECT_EQ(lines[i], all[i]);
    DestroyWindow(canceller);
}

// The hotkey dialog, run modeless so the test can press its buttons.
TEST_F(Flow, TheHotkeyDialogTakesEffectOnOkAndCancelKeepsTheOldKey) {
    auto run = [](std::initializer_list<int> buttons, int end, std::string *shown) {
        HWND dlg = CreateDialog(Shell.LanguageModule, "SETHOTKEY", Rec(), HOTKEYPROC);
        EXPECT_NE(dlg, nullptr);
        for (int b : buttons)
            SendMessage(dlg, WM_COMMAND, WPARAM(20480 + b), 0);
        char buf[64] = "";
        GetDlgItemText(dlg, 256, buf, sizeof buf);
        *shown = buf;
        SendMessage(dlg, WM_COMMAND, WPARAM(end), 0);
        if (IsWindow(dlg))
            DestroyWindow(dlg);
    };
    std::string shown;
    run({}, IDCANCEL, &shown);
    EXPECT_EQ(shown, "Shift + Insert");

    run({20, 0}, IDCANCEL, &shown); // Ctrl + F1, cancelled
    EXPECT_EQ(shown, "Ctrl + F1");
    EXPECT_EQ(Hotkey.Modifiers, UINT(MOD_SHIFT));
    EXPECT_EQ(Hotkey.KeyVk, UINT(VK_INSERT));
    EXPECT_TRUE(PressHotkey());
    Command(IDCANCEL);

    run({20, 0}, IDOK, &shown);
    EXPECT_EQ(Hotkey.Modifiers, UINT(MOD_CONTROL));
    EXPECT_EQ(Hotkey.KeyVk, UINT(VK_F1));
    EXPECT_EQ(GetProfileInt("DATAPOP", "HOTKEY1", -1), 20);
    EXPECT_EQ(GetProfileInt("DATAPOP", "HOTKEY2", -1), 0);
    EXPECT_FALSE(PressHotkey());
    InputSimSetKeyDown(0x11, TRUE);
    EXPECT_TRUE(InputSimKeyEvent(0x70, FALSE));
    InputSimKeyEvent(0x70, TRUE);
    InputSimSetKeyDown(0x11, FALSE);
    Pump();
    Command(IDCANCEL);

    run({18, 12}, IDOK, &shown); // back to Shift + Insert for the other tests
    EXPECT_EQ(shown, "Shift + Insert");
}

// A combination pressed in the dialog is recorded (the windowing layer hands it over as
// WM_HOTKEY), kept under HOTKEY (the indices removed, as they cannot hold it) and watched at
// once; Shift with a letter, or a key alone, stays the dialog's.
TEST_F(Flow, TheHotkeyDialogRecordsAnyCombination) {
    HWND dlg = CreateDialog(Shell.LanguageModule, "SETHOTKEY", Rec(), HOTKEYPROC);
    ASSERT_NE(dlg, nullptr);
    auto press = [&](UINT mods, UINT vk) {
        return SendMessage(dlg, WM_HOTKEY, 0, MAKELONG(mods, vk)) != 0;
    };
    auto shown = [&] {
        char buf[64] = "";
        GetDlgItemText(dlg, IDC_HOTKEYTEXT, buf, sizeof buf);
        return std::string(buf);
    };
    EXPECT_FALSE(press(MOD_SHIFT, 'K'));
    EXPECT_FALSE(press(0, VK_F9));
    EXPECT_FALSE(press(0, VK_RETURN));
    EXPECT_EQ(shown(), "Shift + Insert");
    EXPECT_TRUE(press(MOD_WIN, VK_F9));
    EXPECT_EQ(shown(), "Super + F9");
    EXPECT_TRUE(press(MOD_CONTROL | MOD_ALT, 'K'));
    EXPECT_EQ(shown(), "Ctrl + Alt + K");
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    EXPECT_EQ(GetProfileStr("DATAPOP", "HOTKEY"), "Ctrl+Alt+K");
    EXPECT_EQ(GetProfileStr("DATAPOP", "HOTKEY1"), "");
    EXPECT_EQ(GetProfileStr("DATAPOP", "HOTKEY2"), "");

    EXPECT_FALSE(PressHotkey()); // Shift+Insert no more
    InputSimSetKeyDown(VK_CONTROL, TRUE);
    EXPECT_FALSE(InputSimKeyEvent('K', FALSE)) << "Ctrl+K is not Ctrl+Alt+K";
    InputSimKeyEvent('K', TRUE);
    InputSimSetKeyDown(VK_MENU, TRUE);
    EXPECT_TRUE(InputSimKeyEvent('K', FALSE));
    InputSimKeyEvent('K', TRUE);
    InputSimReleaseAll();
    Pump();
    Command(IDCANCEL);

    // Back to Shift + Insert by the buttons: the indices are written again beside the name.
    dlg = CreateDialog(Shell.LanguageModule, "SETHOTKEY", Rec(), HOTKEYPROC);
    SendMessage(dlg, WM_COMMAND, WPARAM(IDC_HOTKEYBUTTON + 18), 0);
    SendMessage(dlg, WM_COMMAND, WPARAM(IDC_HOTKEYBUTTON + 12), 0);
    EXPECT_EQ(shown(), "Shift + Insert");
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    EXPECT_EQ(GetProfileStr("DATAPOP", "HOTKEY"), "Shift+Insert");
    EXPECT_EQ(GetProfileInt("DATAPOP", "HOTKEY1", -1), 18);
    EXPECT_EQ(GetProfileInt("DATAPOP", "HOTKEY2", -1), 12);
    EXPECT_TRUE(PressHotkey());
    Command(IDCANCEL);
}

// Settings that are not read, or that could not take the language chosen at start-up, are
// said once at start-up.
TEST_F(Flow, SettingsThatCannotBeReadOrWrittenAreShownAtStartUp) {
    const std::string ini = ProfilePath();
    datapop::test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    datapop::test::WriteFile(dir / "file", "a file where a folder would be");
    struct Case {
        std::string settings;
        bool shown;
    } cases[] = {
        {ini, false},                 // the fixture's, LANGUAGE=US.DLL
        {dir / "fifo.ini", true},     // not read
        {dir / "file/win.ini", true}, // LANGUAGE could not be written
        {"/dev/zero", true},          // not read
    };
    for (const Case &c : cases) {
        Messages.clear();
        setenv("DATAPOP_WININI", c.settings.c_str(), 1);
        ReportSettingsProblem();
        EXPECT_EQ(Messages.size(), c.shown ? 1u : 0u) << c.settings;
    }
    setenv("DATAPOP_WININI", ini.c_str(), 1);
}

// A hotkey that cannot be saved is shown; it works for this run, the settings keep the old one.
TEST_F(Flow, AHotkeyThatCannotBeSavedIsShownAndWorksForThisRun) {
    const std::string before = datapop::test::ReadFile(ProfilePath());
    Messages.clear();
    HWND dlg = CreateDialog(Shell.LanguageModule, "SETHOTKEY", Rec(), HOTKEYPROC);
    ASSERT_NE(dlg, nullptr);
    SendMessage(dlg, WM_COMMAND, WPARAM(20480 + 20), 0); // Ctrl
    SendMessage(dlg, WM_COMMAND, WPARAM(20480 + 0), 0);  // F1
    {
        datapop::test::FileSizeLimit full(4); // the new settings file cannot be written whole
        SendMessage(dlg, WM_COMMAND, WPARAM(IDOK), 0);
    }
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find(ProfilePath()), std::string::npos) << Messages[0];
    EXPECT_EQ(Hotkey.Modifiers, UINT(MOD_CONTROL));
    EXPECT_EQ(datapop::test::ReadFile(ProfilePath()), before);
    Hotkey.Modifiers = MOD_SHIFT; // Shift + Insert again for the other tests
    Hotkey.KeyVk = VK_INSERT;
    ApplyHotkey();
}

// Both handles share the dBase driver's one open file: releasing the earlier one must leave
// the new database readable, and free the earlier handle.
TEST(DatabaseChange, TheEarlierHandleIsReleasedWithoutClosingTheSharedDriverFile) {
    const std::string driver = std::string(DATAPOP_DIST_DIR) + "/DBFDRV.DBD";
    const std::string table = std::string(DATAPOP_BINARY_DIR) + "/samples/ADRESSEN.DBF";
    DBHANDLE earlier = OpenDatabase(driver.c_str(), table.c_str());
    DBHANDLE current = OpenDatabase(driver.c_str(), table.c_str());
    ASSERT_NE(earlier, 0);
    ASSERT_NE(current, 0);
    ReleaseEarlierDatabase(earlier, current);
    EXPECT_EQ(GetDbInfo(earlier), nullptr);
    char value[41] = "";
    EXPECT_EQ(ReadField(current, 1, 0, value, 40), 1);
    EXPECT_STREQ(value, "Meier");
    CloseDatabase(current);
}

// The named key, the older indices (values outside the table give the defaults) where there is
// none, and the indices again where they no longer agree with it: an older version chose since.
TEST(HotkeySettings, TheNamedKeyElseTheOlderIndices) {
    struct Case {
        const char *hotkey1, *hotkey2, *hotkey, *read;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "Shift+Insert"},
        {"", "", "", "Shift+Insert"},
        {"abc", nullptr, nullptr, "F1+Insert"}, // 0: F1 held instead of a modifier
        {"  +5x", nullptr, nullptr, "F6+Insert"},
        {"\t7", nullptr, nullptr, "F8+Insert"},
        {"20", nullptr, nullptr, "Ctrl+Insert"},
        {"21", nullptr, nullptr, "Shift+Insert"},
        {"-1", nullptr, nullptr, "Shift+Insert"},
        {"99999999999", "8", nullptr, "Shift+F9"},
        {nullptr, nullptr, "Ctrl+Alt+K", "Ctrl+Alt+K"},
        {nullptr, nullptr, " ctrl + ALT+k ", "Ctrl+Alt+K"},
        {nullptr, nullptr, "Super+F9", "Super+F9"},
        {nullptr, nullptr, "Win+Shift+Page Up", "Shift+Super+Page Up"},
        {nullptr, nullptr, "Control+Meta+;", "Ctrl+Super+;"},
        {nullptr, nullptr, "F1+Insert", "F1+Insert"},
        {"20", "0", "Ctrl+F1", "Ctrl+F1"},             // written together
        {"19", "0", "Ctrl+F1", "Alt+F1"},              // an older version chose Alt+F1 since
        {"18", nullptr, "Ctrl+Alt+K", "Shift+Insert"}, // ... or Shift+Insert
        {"20", "0", "Hyper+K", "Ctrl+F1"},             // not a hotkey: the indices
        {nullptr, nullptr, "Ctrl+", "Shift+Insert"},
        {nullptr, nullptr, "K", "Shift+Insert"},
        {nullptr, nullptr, "Ctrl+Shift", "Shift+Insert"},
        {nullptr, nullptr, "F1+Ctrl+K", "Shift+Insert"},
        {nullptr, nullptr, "Ctrl+F1+K", "Shift+Insert"},
    };
    for (const Case &c : cases) {
        WriteProfileString("DATAPOP", "HOTKEY1", c.hotkey1);
        WriteProfileString("DATAPOP", "HOTKEY2", c.hotkey2);
        WriteProfileString("DATAPOP", "HOTKEY", c.hotkey);
        ReadHotkeySettings();
        char read[64];
        InputHotkeyText(Hotkey.Modifiers, Hotkey.HeldVk, Hotkey.KeyVk, read, sizeof read);
        EXPECT_STREQ(read, c.read)
            << (c.hotkey1 ? c.hotkey1 : "-") << " " << (c.hotkey2 ? c.hotkey2 : "-") << " "
            << (c.hotkey ? c.hotkey : "-");
    }
    for (const char *key : {"HOTKEY1", "HOTKEY2", "HOTKEY"})
        WriteProfileString("DATAPOP", key, nullptr);
    ReadHotkeySettings();
    ApplyHotkey();
}

// A private folder for lock files, as $XDG_RUNTIME_DIR is.
// The permissions a test took away are given back so that the folder can go.
struct LockFolder {
    ~LockFolder() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
    }
    datapop::test::TempDir tmp;
    std::string path = tmp.path();
};

TEST(SecondInstance, TheLockIsHeldUntilTheHolderDies) {
    LockFolder folder;
    std::string path = folder.path + "/popdb.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        ReleaseInstance(); // the environment's lock, inherited
        bool ok = ClaimInstance(path) == InstanceClaim::Taken;
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ReleaseInstance(); // the environment's own lock is on another file
    EXPECT_EQ(ClaimInstance(path), InstanceClaim::Held);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ClaimInstance(path), InstanceClaim::Taken);
    ReleaseInstance();
    close(ready[0]);
    close(ready[1]);
}

// What another local user can plant makes the claim fail (never "running", never unlocked,
// never a file created through a link); a missing folder is made private.
TEST(SecondInstance, ALockThatCannotBeHadForAnotherReasonFails) {
    struct Case {
        const char *what;
        std::function<void(const std::string &dir)> plant;
        const char *lock; // inside dir
        InstanceClaim claim;
        bool asRoot;
    } cases[] = {
        {"link planted at the lock",
         [](const std::string &d) {
             ASSERT_EQ(symlink((d + "/victim").c_str(), (d + "/l").c_str()), 0);
         },
         "l", InstanceClaim::Failed, false},
        {"folder others may enter",
         [](const std::string &d) {
             ASSERT_EQ(mkdir((d + "/open").c_str(), 0777), 0);
             chmod((d + "/open").c_str(), 0777);
         },
         "open/l", InstanceClaim::Failed, false},
        {"folder is a link",
         [](const std::string &d) { ASSERT_EQ(symlink(d.c_str(), (d + "/via").c_str()), 0); },
         "via/l", InstanceClaim::Failed, false},
        {"lock file of another user",
         [](const std::string &d) {
             std::ofstream(d + "/l") << "";
             ASSERT_EQ(chown((d + "/l").c_str(), 65534, 65534), 0);
         },
         "l", InstanceClaim::Failed, true},
        {"lock is a FIFO",
         [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/l").c_str(), 0600), 0); }, "l",
         InstanceClaim::Failed, false},
        {"missing folders are made", [](const std::string &) {}, "a/b/l", InstanceClaim::Taken,
         false},
    };
    ReleaseInstance(); // the environment's own lock
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) {
            std::printf("skipped without root (chown): %s\n", c.what);
            continue;
        }
        LockFolder folder;
        c.plant(folder.path);
        EXPECT_EQ(ClaimInstance(folder.path + "/" + c.lock), c.claim);
        EXPECT_FALSE(fs::exists(folder.path + "/victim"));
        if (c.claim == InstanceClaim::Taken) {
            struct stat st;
            ASSERT_EQ(stat(fs::path(folder.path + "/" + c.lock).parent_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        ReleaseInstance();
    }
}

TEST(SecondInstance, WithoutAPrivateRuntimeFolderTheLockGoesToTheCache) {
    LockFolder folder;
    std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_CACHE_HOME", folder.path.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLockPath().rfind(folder.path + "/datapop-run/datapop-", 0), 0u);
    setenv("XDG_RUNTIME_DIR", "/tmp", 1); // shared with everyone: not used
    EXPECT_EQ(InstanceLockPath().rfind(folder.path + "/datapop-run/datapop-", 0), 0u);
    setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    EXPECT_EQ(InstanceLockPath().rfind(folder.path + "/datapop-", 0), 0u);
    unsetenv("XDG_CACHE_HOME");
    if (runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShellEnvironment);
    return RUN_ALL_TESTS();
}

// A database of other scripts (GDAL's UTF-8 table, tests/data/encoding): the record window
// lists "Yılmaz Şahin" as the file holds it, and OK types each character's code point.
TEST_F(Flow, NamesOfOtherScriptsAreShownAndTyped) {
    const std::string driver = CurrentDriverPath(), database = CurrentDatabasePath();
    fs::path dir = fs::path(CurrentDatabasePath()).parent_path().parent_path() / "utf8-flow";
    fs::create_directories(dir);
    for (const char *f : {"gdal.dbf", "gdal.cpg"})
        fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data/encoding" / f, dir / f,
                      fs::copy_options::overwrite_existing);
    DBHANDLE utf8 = OpenDatabase(driver.c_str(), (dir / "gdal.dbf").c_str());
    ASSERT_NE(utf8, 0);
    DBHANDLE earlier = RecWin.Db;
    RecWin.Db = utf8;
    RecWin.FieldNames.clear();
    RecWin.FieldNamesFilled = false;
    Command(IDC_VIEW); // to the list and back: the structure view reads the new names
    Command(IDC_VIEW);

    ASSERT_TRUE(PressHotkey());
    SetDlgItemText(Rec(), IDC_SEARCHTEXT, "yıl");
    Command(IDC_SEARCH);
    Pump();
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"Yılmaz Şahin"}));
    ChooseMacro(MACRO_ADDRESS); // VORNAME NAME CR LF STRASSE CR LF PLZ ORT: NAME alone matches
    Command(IDOK);
    RunTyping();
    std::vector<InputSimMessage> got = TargetMessages();
    std::vector<WPARAM> chars;
    for (const InputSimMessage &m : got)
        if (m.msg == WM_CHAR)
            chars.push_back(m.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'Y', 0x131, 'l', 'm', 'a', 'z', ' ', 0x15E, 'a', 'h', 'i',
                                          'n', '\r', '\r'}));

    RecWin.Db = earlier; // the sample database again, as the other tests expect
    RecWin.FieldNames.clear();
    RecWin.FieldNamesFilled = false;
    FreeHitList();
    Command(IDC_VIEW);
    Command(IDC_VIEW);
    CloseDatabase(utf8);
    CloseDatabase(OpenDatabase(driver.c_str(), database.c_str())); // the current paths again
}
