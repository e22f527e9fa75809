// proginfo.cpp - the program information "INFO": the language module's texts and the program's
// own picture, the metafile resource "INFO" of type "MF", drawn into an off-screen bitmap and
// revealed in control 100 strip by strip, each strip sliding up from the bottom edge.
#include "dialogs.h"
#include "resources.h"
#include "shell.h"

namespace {

// Height of the strips the picture is revealed in, in pixels.
constexpr int STRIP_HEIGHT = 2;
// Rows between the strips: odd displays reveal in steps of 3 rows, even ones in steps of 2.
constexpr int STEP_ODD = 3;
constexpr int STEP_EVEN = 2;

PROGRAMINFOSTATE ProgramInfo = {};

// The picture at w by h: the metafile maps its own window onto viewport 0..w-1, 0..h-1.
HBITMAP RenderPicture(HDC memory, int w, int h) {
    HBITMAP bitmap = CreateCompatibleBitmap(memory, w, h);
    if (!bitmap)
        return nullptr;
    SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, w, h, WHITENESS);
    size_t size = 0;
    const void *data = FindProgramResource("INFO", "MF", &size);
    HMETAFILE picture =
        data ? SetMetaFileBitsEx(UINT(size), static_cast<const BYTE *>(data)) : nullptr;
    if (picture) {
        int saved = SaveDC(memory);
        SetMapMode(memory, MM_ANISOTROPIC);
        SetWindowExt(memory, 1, 1);
        SetViewportExt(memory, w - 1, h - 1);
        PlayMetaFile(memory, picture);
        RestoreDC(memory, saved);
        DeleteMetaFile(picture);
    }
    return bitmap;
}

void ShowPicture(HWND hwnd) {
    HWND control = GetDlgItem(hwnd, IDC_PICTURE);
    if (!control)
        return;
    RECT r;
    GetClientRect(control, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    HDC screen = GetDC(control);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = RenderPicture(memory, w, h);

    ++ProgramInfo.Displays;
    const int step = (ProgramInfo.Displays & 1) ? STEP_ODD : STEP_EVEN;
    ProgramInfo.LastStep = step;
    ProgramInfo.StripCopies = 0;
    if (bitmap) {
        // Each copy reaches the screen at once: the strip of row c is seen sliding up from
        // the bottom edge to its place, the rows it left painted white behind it.
        for (int c = 0; c < h; c += step) {
            for (int b = h; b > c; b -= STRIP_HEIGHT) {
                BitBlt(screen, 0, b, w, STRIP_HEIGHT, memory, 0, c, SRCCOPY);
                PatBlt(screen, 0, b + STRIP_HEIGHT, w, STRIP_HEIGHT, WHITENESS);
                ++ProgramInfo.StripCopies;
            }
        }
        // The strips stop above row c + 1 and, in steps of 3, leave every third row out: the
        // picture is set in place whole at the end.
        BitBlt(screen, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    }
    ValidateRect(control, nullptr);
    ValidateRect(hwnd, nullptr);
    DeleteDC(memory);
    if (bitmap)
        DeleteObject(bitmap);
    ReleaseDC(control, screen);
}

// Edit, list box, button, dialog, scroll bar, static text.
constexpr DialogColours kProgramInfoColour = {kDefaultColour, kDefaultColour, kWindowColour,
                                              kWindowColour,  kDefaultColour, kWindowColour};

} // namespace

const PROGRAMINFOSTATE &ProgramInfoState() {
    return ProgramInfo;
}

BOOL PROGRAMINFOPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        CentreWindow(hwnd);
        return TRUE;
    case WM_PAINT:
        // Drawn once the paint is over, so that the dialog's own painting does not cover it.
        PostMessage(hwnd, WM_USER, 0, 0);
        return TRUE;
    case WM_USER:
        ShowPicture(hwnd);
        return TRUE;
    case WM_CTLCOLOR:
        return DialogColour(wParam, lParam, kProgramInfoColour);
    case WM_COMMAND:
        EndDialog(hwnd, 1);
        return TRUE;
    }
    return FALSE;
}

void RunProgramInfo(HWND owner) {
    RunDialog("INFO", owner, PROGRAMINFOPROC);
}
