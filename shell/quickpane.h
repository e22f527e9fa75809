// quickpane.h - the record window's quick search: the words typed, the hits with some of their
// fields as columns and the matches marked, and the text OK will type.
//
// The hits become the host's hit list in their ranked order, so the structure view, the list
// view and OK work on the hit chosen here as on one the field search found.
#pragma once

#include "shell.h"

// Posted by the search's threads: more hits, or the search is over.
constexpr UINT WM_QUICKHITS = 0x604;

void QuickPaneInit(HWND hwnd);
// Commands of the pane's controls; FALSE for any other.
BOOL QuickPaneCommand(HWND hwnd, WPARAM id, int notification);
// WM_QUICKHITS.
void QuickPaneHits(HWND hwnd);
// Another macro is current: other columns, another preview.
void QuickPaneMacroChanged(HWND hwnd);
// The current hit moved elsewhere (Previous, Next, the list view): the preview follows.
void QuickPanePreview(HWND hwnd);
// The field search ran: its hits replace the pane's, the next popup goes to the field search.
void QuickPaneLeft(HWND hwnd);
// After the field search for text (its answer): "No record holds ..." when nothing matched.
void QuickPaneFieldSearched(HWND hwnd, const char *text, int result);
// Another database: no text, no hits.
void QuickPaneReset(HWND hwnd);
// Before OK in the words' field: the search typed so far has found all, so Enter types the best
// hit of every word typed, however fast they came.
void QuickPaneSettle(HWND hwnd);
// On popup: the words' field takes the focus unless the field search was used last; false
// then.
bool QuickPaneFocus(HWND hwnd);

// Of the record window (recwin.cpp): the record display, the enabling and the hit count after
// the current hit or the hit list changed.
void RecordWindowHitChanged(HWND hwnd);
