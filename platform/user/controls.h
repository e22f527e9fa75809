// controls.h - what the control kinds share: changes made by a message that notify nobody,
// sorted insertion, painted statics and the painted widget of generic windows.
#pragma once

#include <QColor>

#include <functional>

#include "internal.h"

namespace datapop::user {

inline Window *WinOf(WORD h) {
    return Win(reinterpret_cast<HWND>(uintptr_t(h)));
}

// While a message changes a control, the control sends no notification of the change.
struct Quiet {
    Window *w;
    bool old;
    explicit Quiet(Window *win) : w(win), old(win->quiet) { w->quiet = true; }
    ~Quiet() { w->quiet = old; }
};

// Where s goes among count sorted texts: after every text equal to it, case ignored.
int SortedPosition(int count, const std::function<QString(int)> &textAt, const QString &s);

inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool IsPaintStatic(const Window *w); // frames, rectangles, icons: drawn on a surface
QWidget *NewPaintWidget(WORD h, QWidget *parent);

} // namespace datapop::user
