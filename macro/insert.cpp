// insert.cpp - typing the expanded macro into the target window, three characters per
// WM_TYPECHARS, with a yield after each group so the target application keeps up.
#include <vector>

#include "expand.h"
#include "macrolist.h"
#include "search.h"
#include "shell.h"

namespace {

constexpr int CHARS_PER_MESSAGE = 3;
// Repeat count 1 with the previous-state and transition bits, as a key-down of a typed key.
constexpr LPARAM KEYDOWN_DATA = LPARAM(0xC0000001u);
constexpr LPARAM CHAR_DATA = 1;

struct INSERTION {
    char *Text; // expanded text, owned from the start of insertion to the end of typing
    size_t Position;
};
INSERTION Typing = {nullptr, 0};

} // namespace

bool InsertionRunning() {
    return Typing.Text != nullptr;
}

void StartInsertion(HWND recordWindow) {
    const MACRO *macro = CurrentMacro();
    const HITLIST &hits = SearchHits();
    if (!macro || !hits.Records || hits.Current < 0 || uint32_t(hits.Current) >= hits.Count) {
        Hotkey.Busy = 0;
        return;
    }
    std::vector<const char *> names;
    for (const std::string &name : RecWin.FieldNames)
        names.push_back(name.c_str());
    char *text = ExpandMacro(macro->Text, RecWin.Db, int32_t(hits.Records[hits.Current]),
                             names.data(), uint16_t(names.size()));
    if (!text) {
        Hotkey.Busy = 0;
        return;
    }
    // A second OK while the record window was brought back during typing replaces the text;
    // the WM_TYPECHARS already on its way carries on with it.
    bool running = InsertionRunning();
    FreeExpandedText(Typing.Text);
    Typing = {text, 0};
    if (!running)
        PostMessage(recordWindow, WM_TYPECHARS, 0, 0);
}

void TypeChars(HWND recordWindow) {
    if (!Typing.Text)
        return;
    for (int i = 0; i < CHARS_PER_MESSAGE; ++i) {
        unsigned char c = static_cast<unsigned char>(Typing.Text[Typing.Position]);
        if (!c)
            break;
        // VK_TAB and VK_RETURN have the values of the characters.
        if (c == '\t' || c == '\r')
            PostMessage(Hotkey.Target, WM_KEYDOWN, c, KEYDOWN_DATA);
        PostMessage(Hotkey.Target, WM_CHAR, c, CHAR_DATA);
        ++Typing.Position;
    }
    Yield();
    if (Typing.Text[Typing.Position]) {
        PostMessage(recordWindow, WM_TYPECHARS, 0, 0);
        return;
    }
    FreeExpandedText(Typing.Text);
    Typing = {nullptr, 0};
    Hotkey.Busy = 0;
}
