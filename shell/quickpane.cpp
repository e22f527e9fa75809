// quickpane.cpp - quick search in the record window: each key starts a search of every field
// (the one before is cancelled), the hits arrive as the search's threads find them.
#include "quickpane.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "expand.h"
#include "macrolist.h"
#include "quicksearch.h"

namespace {

constexpr size_t kColumnsMax = 5;
constexpr int kColumnWidth = 46; // dialog units: five columns fill the list's width
constexpr uint16_t kCellCount = 40;
constexpr size_t kCellSize = 4 * kCellCount + 1;
constexpr int kQuickTextMax = 255;

struct QUICKPANE {
    std::string Text;                // the words searched for
    std::vector<QuickHit> Hits;      // as the search answered last, the best QUICK_LIST_MOST
    size_t Total = 0;                // hits found
    std::vector<uint16_t> Columns;   // fields shown, in order
    int Selected = -1;               // the hit chosen, -1 for none
    bool Chosen = false;             // by the user (Up, Down, a click): it stays as hits come
    bool Shown = false;              // hits of this text are in the list
    bool Over = true;                // the search has found all
    bool Used = true;                // the popup gives the words' field the focus
    std::atomic<bool> Posted{false}; // WM_QUICKHITS is on its way
};
QUICKPANE s_quick;

// On a search thread: one message at a time is enough, the pane takes all hits found by then.
void Notified(void *ctx) {
    if (!s_quick.Posted.exchange(true))
        PostMessageFromThread(static_cast<HWND>(ctx), WM_QUICKHITS, 0, 0);
}

// Macro expansion asked for this field: a column.
int NoteField(void *ctx, uint16_t field, std::string *) {
    auto *columns = static_cast<std::vector<uint16_t> *>(ctx);
    if (columns->size() < kColumnsMax &&
        std::find(columns->begin(), columns->end(), field) == columns->end())
        columns->push_back(field);
    return 0;
}

// The fields the current macro types, else the first ones.
void ChooseColumns() {
    std::vector<uint16_t> &columns = s_quick.Columns;
    columns.clear();
    std::vector<const char *> names;
    for (const std::string &n : RecWin.FieldNames)
        names.push_back(n.c_str());
    if (const MACRO *m = CurrentMacro()) {
        MacroFields fields{names.data(), uint16_t(names.size()), NoteField, &columns};
        std::string ignored;
        ExpandMacroText(m->Text, fields, &ignored);
    }
    if (columns.empty())
        for (uint16_t f = 0; f < std::min(kColumnsMax, names.size()); ++f)
            columns.push_back(f);
}

// A value as a cell: control characters (a tab would start a column) as blanks, the matches
// between the list's marks.
std::string Cell(const char *value) {
    std::string v(value);
    for (char &c : v)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    std::string cell;
    size_t at = 0;
    for (auto [begin, end] : QuickMatchSpans(v, s_quick.Text)) {
        cell += v.substr(at, begin - at);
        cell += LB_MARKBEGIN;
        cell += v.substr(begin, end - begin);
        cell += LB_MARKEND;
        at = end;
    }
    return cell + v.substr(at);
}

int HitLine(HWND, int index, char *buf, int size) {
    if (index < 0 || size_t(index) >= s_quick.Hits.size())
        return 0;
    std::string line;
    for (size_t i = 0; i < s_quick.Columns.size(); ++i) {
        char value[kCellSize] = "";
        ReadFieldText(RecWin.Db, s_quick.Columns[i], int32_t(s_quick.Hits[size_t(index)].Record),
                      value, sizeof value, kCellCount);
        line += (i ? "\t" : "") + Cell(value);
    }
    return snprintf(buf, size_t(size), "%s", line.c_str());
}

// What OK types, on one line: tab and line ends as the signs keyboards print on their keys.
std::string Shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t')
            out += "\u21e5";
        else if (text[i] == '\r' || text[i] == '\n') {
            out += "\u21b5";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            out += text[i];
    }
    return out;
}

// The hits into the list, its first line shown `top` (-1: the selection where the list puts it).
void ShowList(HWND hwnd, int top = -1) {
    HWND list = GetDlgItem(hwnd, IDC_QUICKHITS);
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SendMessage(list, LB_SETCOUNT, s_quick.Hits.size(), 0);
    if (s_quick.Selected >= 0)
        SendMessage(list, LB_SETCURSEL, WPARAM(s_quick.Selected), 0);
    if (top >= 0 && size_t(top) < s_quick.Hits.size())
        SendMessage(list, LB_SETTOPINDEX, WPARAM(top), 0);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// Where hit lies in hits (ranked, then by record), or -1.
int IndexOf(const std::vector<QuickHit> &hits, QuickHit hit) {
    auto it = std::lower_bound(hits.begin(), hits.end(), hit, [](QuickHit a, QuickHit b) {
        return a.Rank != b.Rank ? a.Rank > b.Rank : a.Record < b.Record;
    });
    return it != hits.end() && it->Record == hit.Record ? int(it - hits.begin()) : -1;
}

// "No record holds ..." with text, or nothing.
void ShowNoRecord(HWND hwnd, const char *text) {
    std::string status;
    if (text) {
        char format[128] = "";
        LoadString(Shell.LanguageModule, IDS_NORECORD, format, sizeof format);
        char line[sizeof format + kQuickTextMax + 1];
        snprintf(line, sizeof line, format, text);
        status = line;
    }
    SetDlgItemText(hwnd, IDC_QUICKSTATUS, status.c_str());
}

void ShowStatus(HWND hwnd) {
    if (s_quick.Total > s_quick.Hits.size()) {
        char format[128] = "", line[sizeof format + 48];
        LoadString(Shell.LanguageModule, IDS_BESTHITS, format, sizeof format);
        snprintf(line, sizeof line, format, std::to_string(s_quick.Hits.size()).c_str(),
                 std::to_string(s_quick.Total).c_str());
        SetDlgItemText(hwnd, IDC_QUICKSTATUS, line);
        return;
    }
    bool none = s_quick.Over && s_quick.Hits.empty() &&
                s_quick.Text.find_first_not_of(" \t") != std::string::npos;
    ShowNoRecord(hwnd, none ? s_quick.Text.c_str() : nullptr);
}

// The chosen hit becomes the current one of the host's list.
void Choose(HWND hwnd, int index) {
    s_quick.Selected = index;
    s_quick.Chosen = true;
    SearchHits().Current = index;
    RecordWindowHitChanged(hwnd);
    QuickPanePreview(hwnd);
}

void Start(HWND hwnd) {
    char text[kQuickTextMax + 1] = "";
    GetDlgItemText(hwnd, IDC_QUICKTEXT, text, sizeof text);
    s_quick.Text = text;
    s_quick.Used = true;
    s_quick.Selected = -1;
    s_quick.Chosen = false;
    s_quick.Shown = false;
    s_quick.Over = false;
    if (s_quick.Columns.empty())
        ChooseColumns();
    QuickSearchStart(RecWin.Db, s_quick.Text, Notified, hwnd);
}

// Up and Down move over the hits of the words typed, waited for when none are in yet; while a
// long search goes on, over those found so far (the one chosen stays as more come).
void Step(HWND hwnd, int delta) {
    if (!s_quick.Shown)
        QuickPaneSettle(hwnd);
    int n = int(s_quick.Hits.size());
    if (n == 0)
        return;
    int to = std::clamp(s_quick.Selected + delta, 0, n - 1);
    SendDlgItemMessage(hwnd, IDC_QUICKHITS, LB_SETCURSEL, WPARAM(to), 0);
    Choose(hwnd, to);
}

} // namespace

void QuickPaneInit(HWND hwnd) {
    HWND list = GetDlgItem(hwnd, IDC_QUICKHITS);
    int tabs[kColumnsMax - 1];
    for (size_t i = 0; i + 1 < kColumnsMax; ++i)
        tabs[i] = int(i + 1) * kColumnWidth;
    SendMessage(list, LB_SETTABSTOPS, kColumnsMax - 1, (LPARAM)tabs);
    SendMessage(list, LB_SETTEXTPROC, 0, (LPARAM)HitLine);
    SendDlgItemMessage(hwnd, IDC_QUICKTEXT, EM_LIMITTEXT, kQuickTextMax, 0);
}

BOOL QuickPaneCommand(HWND hwnd, WPARAM id, int notification) {
    switch (id) {
    case IDC_QUICKTEXT:
        if (notification == EN_CHANGE)
            Start(hwnd);
        else if (notification == EN_ARROWUP || notification == EN_ARROWDOWN)
            Step(hwnd, notification == EN_ARROWUP ? -1 : +1);
        return TRUE;
    case IDC_QUICKHITS:
        if (notification == LBN_SELCHANGE || notification == LBN_DBLCLK) {
            int sel = int(SendDlgItemMessage(hwnd, IDC_QUICKHITS, LB_GETCURSEL, 0, 0));
            if (sel >= 0 && size_t(sel) < s_quick.Hits.size())
                Choose(hwnd, sel);
            if (notification == LBN_DBLCLK)
                PostMessage(hwnd, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    return FALSE;
}

void QuickPaneHits(HWND hwnd) {
    s_quick.Posted = false;
    // A message of a search that has since been replaced carries nothing of its own: the hits
    // are always the last search's.
    if (!QuickSearchIsFor(RecWin.Db, s_quick.Text))
        return;
    // More hits of a long search come in between better ones: the hit the user chose stays
    // chosen and on its line, else the best is; the list stays where it was scrolled to.
    HWND list = GetDlgItem(hwnd, IDC_QUICKHITS);
    int top = s_quick.Shown ? int(SendMessage(list, LB_GETTOPINDEX, 0, 0)) : 0;
    int was = s_quick.Selected;
    std::optional<QuickHit> chosen;
    if (s_quick.Chosen && was >= 0 && size_t(was) < s_quick.Hits.size())
        chosen = s_quick.Hits[size_t(was)];
    s_quick.Over = QuickSearchHits(&s_quick.Hits, QUICK_LIST_MOST, &s_quick.Total);
    s_quick.Shown = true;
    int n = int(s_quick.Hits.size());
    s_quick.Selected = n == 0 ? -1 : 0;
    if (int at = chosen ? IndexOf(s_quick.Hits, *chosen) : -1; at >= 0) {
        s_quick.Selected = at;
        top = std::max(0, top + at - was);
    }
    std::vector<uint32_t> records(s_quick.Hits.size());
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = s_quick.Hits[i].Record;
    if (!SetHitList(records.data(), uint32_t(records.size()), s_quick.Selected)) {
        s_quick.Hits.clear();
        s_quick.Total = 0;
    }
    ShowList(hwnd, top);
    ShowStatus(hwnd);
    RecordWindowHitChanged(hwnd);
    QuickPanePreview(hwnd);
}

void QuickPaneSettle(HWND hwnd) {
    if (s_quick.Over)
        return;
    QuickSearchWait();
    QuickPaneHits(hwnd);
}

void QuickPaneMacroChanged(HWND hwnd) {
    ChooseColumns();
    ShowList(hwnd);
    QuickPanePreview(hwnd);
}

void QuickPanePreview(HWND hwnd) {
    const HITLIST &hits = SearchHits();
    std::string text;
    const MACRO *m = CurrentMacro();
    if (m && hits.Records && hits.Current >= 0 && uint32_t(hits.Current) < hits.Count)
        ExpandMacro(m->Text, RecWin.Db, int32_t(hits.Records[hits.Current]), RecWin.FieldNames,
                    &text);
    SetDlgItemText(hwnd, IDC_PREVIEW, Shown(text).c_str());
}

void QuickPaneLeft(HWND hwnd) {
    QuickSearchStop();
    s_quick.Used = false;
    s_quick.Hits.clear();
    s_quick.Total = 0;
    s_quick.Selected = -1;
    s_quick.Over = true;
    ShowList(hwnd);
    SetDlgItemText(hwnd, IDC_QUICKSTATUS, "");
}

void QuickPaneFieldSearched(HWND hwnd, const char *text, int result) {
    ShowNoRecord(hwnd, result == 0 ? text : nullptr);
}

void QuickPaneReset(HWND hwnd) {
    QuickSearchStop();
    s_quick.Text.clear();
    s_quick.Hits.clear();
    s_quick.Total = 0;
    s_quick.Columns.clear();
    s_quick.Selected = -1;
    s_quick.Over = true;
    SetDlgItemText(hwnd, IDC_QUICKTEXT, "");
    ShowList(hwnd);
    SetDlgItemText(hwnd, IDC_QUICKSTATUS, "");
    SetDlgItemText(hwnd, IDC_PREVIEW, "");
}

bool QuickPaneFocus(HWND hwnd) {
    if (!s_quick.Used)
        return false;
    HWND edit = GetDlgItem(hwnd, IDC_QUICKTEXT);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, -1));
    return true;
}
