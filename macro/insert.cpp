// insert.cpp - typing the expanded macro into the target window, three characters per
// WM_TYPECHARS, with a yield after each group so the target application keeps up.
#include "insert.h"

#include "expand.h"

namespace {

constexpr int CHARS_PER_MESSAGE = 3;
// Repeat count 1 with the previous-state and transition bits, as a key-down of a typed key.
constexpr LPARAM KEYDOWN_DATA = LPARAM(0xC0000001u);
constexpr LPARAM CHAR_DATA = 1;

struct INSERTION {
    char *Text; // expanded text, owned from the start of insertion to the end of typing
    size_t Position;
    HWND Target;
};
INSERTION Typing = {nullptr, 0, nullptr};

} // namespace

bool InsertionRunning() {
    return Typing.Text != nullptr;
}

bool StartInsertion(HWND driver, HWND target, const MACRO *macro, DBHANDLE db, int32_t record,
                    const std::vector<std::string> &fieldNames) {
    if (!macro)
        return false;
    std::vector<const char *> names;
    for (const std::string &name : fieldNames)
        names.push_back(name.c_str());
    char *text = ExpandMacro(macro->Text, db, record, names.data(), uint16_t(names.size()));
    if (!text)
        return false;
    // A second OK while the record window was brought back during typing replaces the text;
    // the WM_TYPECHARS already on its way carries on with it.
    bool running = InsertionRunning();
    FreeExpandedText(Typing.Text);
    Typing = {text, 0, target};
    if (!running)
        PostMessage(driver, WM_TYPECHARS, 0, 0);
    return true;
}

bool TypeChars(HWND driver) {
    if (!Typing.Text)
        return false;
    for (int i = 0; i < CHARS_PER_MESSAGE; ++i) {
        unsigned char c = static_cast<unsigned char>(Typing.Text[Typing.Position]);
        if (!c)
            break;
        // VK_TAB and VK_RETURN have the values of the characters.
        if (c == '\t' || c == '\r')
            PostMessage(Typing.Target, WM_KEYDOWN, c, KEYDOWN_DATA);
        PostMessage(Typing.Target, WM_CHAR, c, CHAR_DATA);
        ++Typing.Position;
    }
    Yield();
    if (Typing.Text[Typing.Position]) {
        PostMessage(driver, WM_TYPECHARS, 0, 0);
        return true;
    }
    FreeExpandedText(Typing.Text);
    Typing = {nullptr, 0, nullptr};
    return false;
}
