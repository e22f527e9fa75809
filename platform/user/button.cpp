// button.cpp - push buttons (BN_CLICKED to the dialog) and group boxes.
#include <QGroupBox>
#include <QPushButton>

#include "controls.h"

namespace datapop::user {
namespace {

// One Control serves two widgets: the low four style bits choose a QGroupBox or a QPushButton in
// Create, and SetText later tells them apart by casting the stored widget.
bool IsGroupBox(const Window *w) {
    return (w->style & 0x0F) == BS_GROUPBOX;
}

class Button : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override {
        if (IsGroupBox(w))
            return new QGroupBox(ToQt(text), parent);
        auto *b = new QPushButton(ToQt(text), parent);
        b->setAutoDefault(false);
        b->setDefault((w->style & 0x0F) == BS_DEFPUSHBUTTON);
        WORD h = w->handle;
        QObject::connect(b, &QPushButton::clicked, b, [h] { Notify(WinOf(h), BN_CLICKED); });
        return b;
    }
    void SetText(Window *w, const char *text) override {
        if (auto *b = qobject_cast<QPushButton *>(w->widget))
            b->setText(ToQt(text));
        else if (auto *g = qobject_cast<QGroupBox *>(w->widget))
            g->setTitle(ToQt(text));
    }
    LRESULT Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) override {
        auto *b = qobject_cast<QPushButton *>(w->widget);
        if (b && msg == BM_SETSTATE) {
            // Checked is the style's look of a button that stays in; a click does not undo it.
            // Unchecked before it stops being checkable: a button no longer checkable is not
            // repainted, and stayed in.
            if (wp)
                b->setCheckable(true);
            b->setChecked(wp != 0);
            if (!wp)
                b->setCheckable(false);
            return 0;
        }
        if (b && msg == BM_GETSTATE)
            return b->isChecked() ? 4 : 0;
        return Control::Proc(w, msg, wp, lp);
    }
    int ColorKind(const Window *) const override { return CTLCOLOR_BTN; }
    bool Focusable(const Window *w) const override { return !IsGroupBox(w); }
};

} // namespace

std::unique_ptr<Control> MakeButton() {
    return std::make_unique<Button>();
}

} // namespace datapop::user
