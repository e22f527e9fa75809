// insert.cpp - typing the expanded macro into the target window, three characters per
// WM_TYPECHARS, with a yield after each group so the target application keeps up. The text
// is UTF-8: the input layer types any character, those outside the keyboard layout included.
#include "insert.h"

#include "datapop/input.h"
#include "expand.h"

namespace {

constexpr size_t CHARS_PER_MESSAGE = 3;

struct INSERTION {
    bool Running;
    std::string Text; // the expanded text, from the start of insertion to the end of typing
    size_t Position;
    HWND Target;
};
INSERTION Typing = {false, {}, 0, nullptr};

} // namespace

bool InsertionRunning() {
    return Typing.Running;
}

bool StartInsertion(HWND driver, HWND target, const MACRO *macro, DBHANDLE db, int32_t record,
                    const std::vector<std::string> &fieldNames) {
    if (!macro)
        return false;
    std::string text;
    // A value that could not be read is not typed as an empty one; the caller reports it.
    if (!ExpandMacro(macro->Text, db, record, fieldNames, &text) || ReadFailed(db))
        return false;
    // A second OK while the record window was brought back during typing replaces the text;
    // the WM_TYPECHARS already on its way carries on with it.
    bool running = InsertionRunning();
    InputPrepareText(text.c_str());
    Typing = {true, std::move(text), 0, target};
    if (!running)
        PostMessage(driver, WM_TYPECHARS, 0, 0);
    return true;
}

bool TypeChars(HWND driver) {
    if (!Typing.Running)
        return false;
    // WM_CHAR of each character's code point, a WM_KEYDOWN before Tab and Return.
    Typing.Position +=
        InputPostUtf8(Typing.Target, Typing.Text.c_str() + Typing.Position, CHARS_PER_MESSAGE);
    Yield();
    if (Typing.Position < Typing.Text.size()) {
        PostMessage(driver, WM_TYPECHARS, 0, 0);
        return true;
    }
    Typing = {false, {}, 0, nullptr};
    return false;
}
