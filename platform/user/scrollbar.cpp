// scrollbar.cpp - scroll bar controls over QScrollBar: the range and position the program
// sets, and WM_HSCROLL/WM_VSCROLL to the dialog for the user's actions; the bar moves only
// when the program moves it.
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include "controls.h"

namespace datapop::user {
namespace {

// Keeps the range and position of a scroll bar in a ScrollBar object, which the C functions at the
// end read and write, and shows them through a ScrollWidget. The widget turns Qt's actions, drags
// and wheel turns into scroll messages to the parent window. The program answers with
// SetScrollPos, which stores the position and calls Sync to copy it back to the widget. The widget
// can outlive its window, so it holds a handle and looks the state up again on each use.
class ScrollBar : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override;
    int ColorKind(const Window *) const override { return CTLCOLOR_SCROLLBAR; }

    int min = 0, max = 0, pos = 0;
};

class ScrollWidget : public QScrollBar {
  public:
    ScrollWidget(WORD h, Qt::Orientation o, QWidget *parent) : QScrollBar(o, parent), h_(h) {
        // Without tracking, a drag leaves value() alone until the release, while sliderMoved still
        // reports each step.
        setTracking(false);
        setPageStep(1);
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int a) { Action(a); });
        connect(this, &QAbstractSlider::sliderMoved, this,
                [this](int pos) { Send(SB_THUMBTRACK, pos); });
    }
    void Sync() {
        const ScrollBar *s = ControlOf<ScrollBar>(WinOf(h_));
        if (!s)
            return;
        // Moving a slider that is held down emits sliderMoved, so without the blocker a program
        // that sets the position during a drag would get another SB_THUMBTRACK from its own call.
        QSignalBlocker b(this);
        setRange(s->min, std::max(s->min, s->max));
        setValue(s->pos);
        setSliderPosition(s->pos);
    }

  protected:
    void Send(int code, int pos) {
        Window *w = WinOf(h_);
        Window *d = w ? Win(w->parent) : nullptr;
        if (!d)
            return;
        acted_ = true;
        UINT msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        // The low word holds the low 16 bits of the position and the high word the bar's handle:
        // position 5 from handle 0x12 gives 0x00120005.
        SendMessage(Hwnd(d), msg, WPARAM(code), MAKELONG(WORD(pos), w->handle));
    }
    void Action(int a) {
        int code;
        switch (a) {
        case SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case SliderToMinimum:
            code = SB_TOP;
            break;
        case SliderToMaximum:
            code = SB_BOTTOM;
            break;
        default:
            return; // dragging is reported through sliderMoved and the release
        }
        if (!WinOf(h_))
            return;
        // Qt has already moved the slider but not yet the value, so putting it back here cancels
        // the step. This must come before Send: from 5, the slider returns from 6 to 5, and a
        // SetScrollPos to 6 made by the handler then stands.
        int pos = Pos();
        // The bar does not move by itself: the program sets the position it wants.
        setSliderPosition(pos);
        Send(code, pos);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        bool dragging = isSliderDown();
        // Read before the base class handles the release, which ends the drag and clears the
        // slider's down state.
        int pos = sliderPosition();
        QScrollBar::mouseReleaseEvent(e);
        if (dragging)
            Send(SB_THUMBPOSITION, pos);
        if (acted_ && WinOf(h_))
            Send(SB_ENDSCROLL, Pos());
        acted_ = false;
        Sync();
        WORD h = h_;
        // The window may be destroyed before this runs, hence the second look-up; Qt drops the
        // call if the widget itself is deleted first.
        QTimer::singleShot(0, this, [this, h] {
            if (WinOf(h))
                Sync();
        });
    }
    void keyReleaseEvent(QKeyEvent *e) override {
        QScrollBar::keyReleaseEvent(e);
        // A held key also produces auto-repeat releases; only the real one ends the scroll.
        if (acted_ && !e->isAutoRepeat() && WinOf(h_))
            Send(SB_ENDSCROLL, Pos());
        acted_ = false;
    }
    void wheelEvent(QWheelEvent *e) override {
        if (!WinOf(h_))
            return;
        // Only the sign counts: +120 and +240 both send a single SB_LINEUP.
        int code = e->angleDelta().y() + e->angleDelta().x() > 0 ? SB_LINEUP : SB_LINEDOWN;
        Send(code, Pos());
        if (WinOf(h_))
            Send(SB_ENDSCROLL, Pos());
        acted_ = false;
        e->accept();
    }

  private:
    int Pos() const {
        const ScrollBar *s = ControlOf<ScrollBar>(WinOf(h_));
        return s ? s->pos : 0;
    }

    WORD h_;
    bool acted_ = false;
};

QWidget *ScrollBar::Create(Window *w, const char *, QWidget *parent) {
    auto *s =
        new ScrollWidget(w->handle, (w->style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    s->Sync();
    return s;
}

// The state of a scroll bar control; only SB_CTL bars exist here.
ScrollBar *ScrollOwner(HWND hwnd, int bar) {
    return bar == SB_CTL ? ControlOf<ScrollBar>(Win(hwnd)) : nullptr;
}

void Sync(HWND hwnd) {
    if (Window *w = Win(hwnd))
        if (auto *s = dynamic_cast<ScrollWidget *>(w->widget.data()))
            s->Sync();
}

} // namespace

std::unique_ptr<Control> MakeScrollBar() {
    return std::make_unique<ScrollBar>();
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

// Returns the previous position, and sends no message. The range starts as 0 to 0, so a position
// set before the range is clamped to 0.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    ScrollBar *s = ScrollOwner(hwnd, bar);
    if (!s)
        return 0;
    int old = s->pos;
    s->pos = std::clamp(pos, s->min, std::max(s->min, s->max));
    Sync(hwnd);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    ScrollBar *s = ScrollOwner(hwnd, bar);
    return s ? s->pos : 0;
}

// A maximum below the minimum collapses the range: 5 and 2 give 5 to 5. The position is pulled
// into the new range, so 8 becomes 5 when the range shrinks to 0 to 5.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
    ScrollBar *s = ScrollOwner(hwnd, bar);
    if (!s)
        return FALSE;
    s->min = minPos;
    s->max = std::max(minPos, maxPos);
    s->pos = std::clamp(s->pos, s->min, s->max);
    Sync(hwnd);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int *minPos, int *maxPos) {
    ScrollBar *s = ScrollOwner(hwnd, bar);
    if (!s)
        return FALSE;
    if (minPos)
        *minPos = s->min;
    if (maxPos)
        *maxPos = s->max;
    return TRUE;
}

} // extern "C"
