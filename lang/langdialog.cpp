// Dialogs from the language module's templates.
#include "langdialog.h"

namespace {

// Both stay null until SetDialogModule has run, so it must come before the first RunDialog or
// DialogString.
HINSTANCE g_module = nullptr;
HCURSOR g_waitCursor = nullptr;

} // namespace

void SetDialogModule(HINSTANCE module, HCURSOR waitCursor) {
    g_module = module;
    g_waitCursor = waitCursor;
}

intptr_t RunDialog(const char *templateName, HWND owner, DLGPROC proc) {
    // SetCursor answers the cursor it replaces, which is put back once the modal dialog has ended.
    HCURSOR previous = SetCursor(g_waitCursor);
    intptr_t result = DialogBox(g_module, templateName, owner, proc);
    SetCursor(previous);
    return result;
}

std::string DialogString(uint16_t id, const char *fallback) {
    char text[256];
    // An answer of 0 selects the fallback, which must not be null because it becomes a
    // std::string.
    return LoadString(g_module, id, text, sizeof text) > 0 ? std::string(text) : fallback;
}

BOOL DialogColour(WPARAM wParam, LPARAM lParam, const DialogColours &colours) {
    int brush = kDefaultColour;
    // The high word of lParam carries the kind of control, the 16-bit message layout.
    switch (HIWORD(lParam)) {
    case CTLCOLOR_EDIT:
        brush = colours.edit;
        break;
    case CTLCOLOR_LISTBOX:
        brush = colours.listBox;
        break;
    case CTLCOLOR_BTN:
        brush = colours.button;
        break;
    case CTLCOLOR_DLG:
        brush = colours.dialog;
        break;
    case CTLCOLOR_SCROLLBAR:
        brush = colours.scrollBar;
        break;
    case CTLCOLOR_STATIC:
        brush = colours.staticText;
        if (brush != kDefaultColour)
            SetBkMode((HDC)wParam, TRANSPARENT);
        break;
    }
    // FALSE tells the caller that no brush was chosen; the device context is then untouched.
    if (brush == kDefaultColour)
        return FALSE;
    SetTextColor((HDC)wParam,
                 GetSysColor(brush == kWindowColour ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    return (BOOL)(intptr_t)GetSysColorBrush(brush);
}

void CentreWindow(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    // A window larger than the screen gets a negative origin: 1000 wide on 800 gives 400 - 500 =
    // -100.
    int left = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    int top = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    MoveWindow(hwnd, left, top, width, height, FALSE);
}
