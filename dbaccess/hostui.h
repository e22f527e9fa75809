// hostui.h - what the database layer shows the user, as one narrow seam.
//
// The database code never draws anything itself: messages, the wait window while a locator
// table is built, the wait cursor and the search window's progress go through this table of
// functions. The program serves it with dialogs, the command-line tool with lines on stderr,
// tests with recorders. Every slot may be null (nothing is shown). Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "ids.h"

struct HostUi {
    // A message text from the language module, formatted; shown system-modal with the
    // caption "DATAPOP" and the exclamation icon.
    void (*messageBox)(void *ctx, const char *text);
    // The string of that number from the language module, at most size - 1 characters;
    // answers the characters stored (0: none).
    int (*loadString)(void *ctx, uint16_t id, char *buf, int size);
    // The wait window "WAITINDEX" while a locator table is built for dataPath.
    void (*waitWindowOpen)(void *ctx, const char *dataPath);
    void (*waitWindowClose)(void *ctx);
    // The wait cursor; calls nest, each begin has its end.
    void (*waitCursorBegin)(void *ctx);
    void (*waitCursorEnd)(void *ctx);
    void *ctx;
};

// The seam in force (never null: a table of null slots by default).
const HostUi &GetHostUi();
void SetHostUi(const HostUi *ui); // null restores the silent default

// The name of a field its file does not name: the language module's IDS_DEFAULTFIELD with the
// field's number counted from 1 ("Field 3"); "Field 3" without a language module.
std::string DefaultFieldName(uint16_t field);

// The message function: string number and one argument, a text (arg) or, when arg is null,
// the number. The formatted text is cut to 127 characters.
void ShowMessage(uint16_t id, const char *arg);
void ShowMessageNumber(uint16_t id, long number);
// As ShowMessage, with the reason a driver gave (SVC_LASTERROR) as a paragraph of its own.
void ShowMessageWithReason(uint16_t id, const char *arg, const char *reason);

// Scoped wait cursor through the seam.
struct WaitCursor {
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
