// userqt.h - a look behind the handles, for tests and tools only (the program never includes
// Qt): the widget of a window, a rendered image of it, and the image a DC or bitmap holds.
#pragma once

#include <QImage>
#include <QWidget>

#include "datapop/user.h"

namespace datapop::user {
QWidget *WidgetOf(HWND hwnd);
QImage GrabWindow(HWND hwnd); // the window as it is painted now, child controls included
QImage *DcImage(HDC hdc);
QImage *BitmapImage(HBITMAP bitmap);
} // namespace datapop::user
