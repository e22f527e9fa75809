// controls.cpp - what every control kind has: the widget built for its kind with its focus
// policy, fonts, the colours the dialog's WM_CTLCOLOR chose, texts, and the painted surface of
// paint statics and generic windows. The kinds themselves live in button.cpp, static.cpp,
// edit.cpp, listbox.cpp, combobox.cpp and scrollbar.cpp.
#include <QComboBox>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

#include "controls.h"

namespace datapop::user {

// Connects window records with their Qt widgets. CreateControlWidget chooses a Control for the
// kind and lets it build the widget; from then on messages, texts and colour kinds go through
// w->control, and a window without one falls back on DefWindowProc, its stored text and a
// PaintWidget. Painted windows draw on w->surface, an image that InitSurface makes and paint
// events copy to the screen. InitSurface must run again after a change of size or of a painted
// static's colours, and it discards what was drawn before.
LRESULT Control::Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(Hwnd(w), msg, wp, lp);
}

void Control::SetText(Window *, const char *) {}

std::string Control::Text(const Window *w) const {
    return w->text;
}

int SortedPosition(int count, const std::function<QString(int)> &textAt, const QString &s) {
    int i = 0;
    // The texts must already be sorted, since the scan stops at the first greater one. Equal texts
    // are passed: among apple, Pear, plum a new pear goes to 2.
    while (i < count && QString::compare(textAt(i), s, Qt::CaseInsensitive) <= 0)
        i++;
    return i;
}

namespace {

class PaintWidget : public QWidget {
  public:
    PaintWidget(WORD h, QWidget *parent) : QWidget(parent), h_(h) {
        // The surface covers the whole widget, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent *e) override {
        Window *w = WinOf(h_);
        if (!w)
            return;
        // While g_flushDepth is not zero the surface is only copied to the screen, without asking
        // the procedure to paint.
        if (w->kind == Kind::Generic && w->wndProc && g_flushDepth == 0) {
            CallWindow(w, WM_PAINT, 0, 0);
            // The procedure may have destroyed the window. The painter is opened only afterwards,
            // so that what WM_PAINT drew on the surface shows in this same event.
            if (!(w = WinOf(h_)))
                return;
        }
        QPainter p(this);
        if (!w->surface.isNull())
            p.drawImage(e->rect(), w->surface, e->rect());
    }
    void resizeEvent(QResizeEvent *) override {
        if (Window *w = WinOf(h_))
            InitSurface(w);
    }

  private:
    WORD h_;
};

std::unique_ptr<Control> MakeControl(Kind kind) {
    switch (kind) {
    case Kind::Button:
        return MakeButton();
    case Kind::Static:
        return MakeStatic();
    case Kind::Edit:
        return MakeEdit();
    case Kind::ListBox:
        return MakeListBox();
    case Kind::ComboBox:
        return MakeComboBox();
    case Kind::ScrollBar:
        return MakeScrollBar();
    // Null is a valid answer: such a window is a plain painted one, and callers test w->control
    // before using it.
    default:
        return nullptr;
    }
}

} // namespace

QWidget *NewPaintWidget(WORD h, QWidget *parent) {
    return new PaintWidget(h, parent);
}

bool HasSurface(const Window *w) {
    return w->kind == Kind::Dialog || w->kind == Kind::Generic || IsPaintStatic(w);
}

void InitSurface(Window *w) {
    if (!w->widget || !HasSurface(w))
        return;
    // A QImage with no width or height is null and cannot be painted on, so a collapsed widget
    // still gets one pixel.
    QSize s = w->widget->size().expandedTo(QSize(1, 1));
    // The dialog's paint event fills the background and lays this image over it, so places where
    // nothing was drawn must stay transparent.
    if (w->kind == Kind::Dialog) {
        w->surface = QImage(s, QImage::Format_ARGB32_Premultiplied);
        w->surface.fill(Qt::transparent);
        return;
    }
    w->surface = QImage(s, QImage::Format_RGB32);
    QColor bg = Qt::white;
    if (w->kind == Kind::Static) {
        bg = w->widget->parentWidget()
                 ? w->widget->parentWidget()->palette().color(QPalette::Window)
                 : QColor(Qt::lightGray);
        if (Window *d = Win(w->parent)) {
            // The order matters: the dialog's brush replaces the palette colour, and the brush for
            // statics, coming last, replaces both. A null brush changes nothing.
            for (int k : {CTLCOLOR_DLG, CTLCOLOR_STATIC}) {
                bool isNull = false;
                if (d->ctl[k].brush) {
                    COLORREF c = BrushColor(d->ctl[k].brush, &isNull);
                    if (!isNull)
                        bg = ToQColor(c);
                }
            }
        }
    }
    w->surface.fill(bg);
    QPainter p(&w->surface);
    QRect r(0, 0, s.width(), s.height());
    switch (w->style & 0x0F) {
    case SS_BLACKRECT:
        p.fillRect(r, Qt::black);
        break;
    case SS_GRAYRECT:
        p.fillRect(r, QColor(128, 128, 128));
        break;
    case SS_WHITERECT:
        p.fillRect(r, Qt::white);
        break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        QColor c = (w->style & 0x0F) == SS_BLACKFRAME  ? QColor(Qt::black)
                   : (w->style & 0x0F) == SS_GRAYFRAME ? QColor(128, 128, 128)
                                                       : QColor(Qt::white);
        if (w->kind != Kind::Static)
            break;
        p.setPen(c);
        // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height,
        // so without the cut the right and bottom edges would fall outside the image.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
    }
    default:
        break;
    }
}

QWidget *CreateControlWidget(Window *w, Kind kind, const char *text, QWidget *parent) {
    w->text = text ? text : "";
    w->control = MakeControl(kind);
    QWidget *widget =
        w->control ? w->control->Create(w, text, parent) : NewPaintWidget(w->handle, parent);
    // A window without a control takes no focus. Without WS_TABSTOP a control can still be clicked
    // into, but Tab passes it by.
    if (!w->control || !w->control->Focusable(w))
        widget->setFocusPolicy(Qt::NoFocus);
    else if (w->style & WS_TABSTOP)
        widget->setFocusPolicy(Qt::StrongFocus);
    else
        widget->setFocusPolicy(Qt::ClickFocus);
    // The edit field is a widget of its own and needs the same policy, or Tab could stop at a
    // combo box without WS_TABSTOP.
    if (auto *c = qobject_cast<QComboBox *>(widget); c && c->lineEdit())
        c->lineEdit()->setFocusPolicy(widget->focusPolicy());
    return widget;
}

void ApplyFont(Window *w, HFONT font) {
    if (!font)
        font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    w->font = font;
    // A top-level widget would hand its font on to its children, so here only the record changes.
    if (w->widget && !w->widget->isWindow())
        w->widget->setFont(QFontOf(font));
}

int CtlColorKind(const Window *w) {
    if (w->kind == Kind::Dialog)
        return CTLCOLOR_DLG;
    return w->control ? w->control->ColorKind(w) : -1;
}

void ApplyCtlColor(Window *w, const CtlColor &c, int kind) {
    // Without a brush the dialog has made no choice, and its text colours are ignored too.
    if (!w->widget || !c.brush)
        return;
    bool isNull = false;
    // isNull marks a brush that paints nothing: the background then keeps its colour, while edit,
    // list and static texts still take theirs.
    QColor q = ToQColor(BrushColor(c.brush, &isNull));
    QWidget *wid = w->widget;
    QPalette pal = wid->palette();
    switch (kind) {
    case CTLCOLOR_DLG:
        if (!isNull)
            pal.setColor(QPalette::Window, q);
        break;
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
        if (!isNull)
            pal.setColor(QPalette::Base, q);
        pal.setColor(QPalette::Text, ToQColor(c.text));
        break;
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        if (!isNull)
            pal.setColor(QPalette::Window, q);
        break;
    case CTLCOLOR_STATIC:
        pal.setColor(QPalette::WindowText, ToQColor(c.text));
        // A painted static shows its background through the surface, which must be made anew to
        // pick up the brush.
        if (IsPaintStatic(w)) {
            wid->setPalette(pal);
            InitSurface(w);
            return;
        }
        // The brush fills the control; an opaque text background shows the DC's colour.
        if (isNull) {
            wid->setAutoFillBackground(false);
        } else {
            pal.setColor(QPalette::Window, c.bkMode == TRANSPARENT ? q : ToQColor(c.bk));
            wid->setAutoFillBackground(true);
        }
        break;
    default:
        break;
    }
    wid->setPalette(pal);
}

void SetControlText(Window *w, const char *text) {
    if (!text)
        text = "";
    // Kept even when there is no widget yet, since ControlText then answers from here.
    w->text = text;
    if (!w->widget)
        return;
    if (w->control)
        w->control->SetText(w, text);
    w->widget->update();
}

std::string ControlText(Window *w) {
    // The stored text is what was last set; once a control exists it is asked instead, because the
    // user may have typed since.
    if (!w->widget || !w->control)
        return w->text;
    return w->control->Text(w);
}

LRESULT ControlProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    return w->control ? w->control->Proc(w, msg, wp, lp) : DefWindowProc(Hwnd(w), msg, wp, lp);
}

} // namespace datapop::user
