// searchwin.cpp - the search window "SEARCH" (SEARCHPROC) and the record window's side of a
// search: the progress bar in frame 258, the hit count, Cancel through the one message
// handled at each progress step, and the hits so far shown in list box 257.
#include <cstdio>
#include <cstring>

#include "hostui.h"
#include "search.h"
#include "shell.h"

namespace {

struct SEARCHWINDOW {
    HWND Window;
    HWND RecordWindow;
    RECT Bar; // client rectangle of frame 258
};
SEARCHWINDOW SearchWin;

void SetNumber(HWND hwnd, int id, unsigned long value) {
    char text[24];
    snprintf(text, sizeof text, "%lu", value);
    SetDlgItemText(hwnd, id, text);
}

// Black left and top, white right and bottom, just inside the frame's client rectangle.
void DrawSunkenFrame() {
    HWND frame = GetDlgItem(SearchWin.Window, IDC_SW_FRAME);
    const RECT &r = SearchWin.Bar;
    HDC dc = GetDC(frame);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveTo(dc, r.left, r.bottom);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    LineTo(dc, r.right, r.bottom);
    LineTo(dc, r.left, r.bottom);
    SelectObject(dc, old);
    ReleaseDC(frame, dc);
}

// The raised bar up to x: light grey, white on its left and top, black on its right and bottom.
void DrawBar(int x) {
    HWND frame = GetDlgItem(SearchWin.Window, IDC_SW_FRAME);
    int bottom = SearchWin.Bar.bottom;
    HDC dc = GetDC(frame);
    RECT fill = {2, 2, x, bottom - 1};
    FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveTo(dc, 1, bottom);
    LineTo(dc, 1, 1);
    LineTo(dc, x + 1, 1);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    LineTo(dc, x + 1, bottom - 1);
    LineTo(dc, 1, bottom - 1);
    SelectObject(dc, old);
    ReleaseDC(frame, dc);
    ValidateRect(frame, nullptr);
}

uint32_t ReportBegin(void *, const char *text, uint32_t) {
    HWND list = GetDlgItem(SearchWin.RecordWindow, IDC_RECORDS);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SearchWin.Window =
        CreateDialog(Shell.LanguageModule, "SEARCH", SearchWin.RecordWindow, SEARCHPROC);
    if (SearchWin.Window) {
        SetNumber(SearchWin.Window, IDC_SW_HITS, 0);
        SetDlgItemText(SearchWin.Window, IDC_SW_TEXT, text);
        UpdateWindow(SearchWin.Window);
        DrawSunkenFrame();
    }
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    return SearchWin.Window ? uint32_t(SearchWin.Bar.right) : 0;
}

// One waiting message, dispatched without keyboard translation: the Cancel button's click.
void ReportPump(void *) {
    MSG msg;
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

// The hits so far are counted at each step rather than at each hit. The list box, not redrawn
// while the search runs, asks for the lines it shows once the search is over: a hit costs only
// its number in the hit list.
void ReportProgress(void *, uint32_t record, uint32_t recordCount) {
    if (SearchWin.Window) {
        SetNumber(SearchWin.Window, IDC_SW_HITS, SearchHits().Count);
        DrawBar(int(SearchBarX(record, uint32_t(SearchWin.Bar.right), recordCount)));
    }
}

void ReportEnd(void *, int, uint32_t hitCount) {
    HWND list = GetDlgItem(SearchWin.RecordWindow, IDC_RECORDS);
    SendMessage(list, LB_SETCOUNT, hitCount, 0);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    SetNumber(SearchWin.RecordWindow, IDC_HITCOUNT, hitCount);
    if (SearchWin.Window)
        DestroyWindow(SearchWin.Window);
    SearchWin.Window = nullptr;
}

} // namespace

int RunSearch(HWND recordWindow, char *text, uint16_t field) {
    SearchWin = {nullptr, recordWindow, {0, 0, 0, 0}};
    SearchReport report = {ReportBegin, nullptr,   ReportPump, ReportProgress,
                           nullptr,     ReportEnd, nullptr};
    int result = SearchRecords(RecWin.Db, text, field, &report);
    // Hits of a file that changed under the search may be neither file's: said, not passed off.
    if (result >= 0 && DataFileChanged(RecWin.Db))
        ShowMessage(IDS_FILECHANGED, CurrentDatabasePath());
    return result;
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kSearchColours = {kDefaultColour, kDefaultColour, kFaceColour,
                                          kFaceColour,    kDefaultColour, kFaceColour};

BOOL SEARCHPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        CentreWindow(hwnd);
        SearchWin.Window = hwnd;
        const char *path = CurrentDatabasePath();
        const char *slash = strrchr(path, '/');
        SetDlgItemText(hwnd, IDC_SW_FILENAME, slash ? slash + 1 : path);
        const DBINFO *info = GetDbInfo(RecWin.Db);
        SetNumber(hwnd, IDC_SW_RECORDCOUNT, info && info->RecordCount > 0 ? info->RecordCount : 0);
        GetClientRect(GetDlgItem(hwnd, IDC_SW_FRAME), &SearchWin.Bar);
        for (int id = 0xFFFC; id <= 0xFFFF; ++id) // the static texts, IDs -4 to -1
            SendDlgItemMessage(hwnd, id, WM_SETFONT, (WPARAM)GetStockObject(ANSI_VAR_FONT), FALSE);
        return FALSE; // the default focus is not set
    }
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kSearchColours);
    case WM_COMMAND:
        if (wParam == IDCANCEL) {
            CancelSearch();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
