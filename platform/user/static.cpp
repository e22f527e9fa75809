// static.cpp - static controls: texts (with & prefixes removed unless SS_NOPREFIX) and the
// painted kinds, frames, rectangles and icons, drawn on a surface.
#include <QLabel>

#include "controls.h"

namespace datapop::user {
namespace {

QString StripPrefix(const QString &s) {
    QString out;
    for (int i = 0; i < s.size(); i++) {
        if (s[i] == '&' && i + 1 < s.size()) {
            i++;
        } else if (s[i] == '&') {
            continue;
        }
        out += s[i];
    }
    return out;
}

// A label that gives its mnemonic to a control (dialog.cpp) keeps the "&": Qt underlines the
// letter and draws no "&".
QString LabelText(const Window *w, const char *text) {
    QString t = ToQt(text);
    auto *l = qobject_cast<QLabel *>(w->widget);
    return (w->style & SS_NOPREFIX) || (l && l->buddy()) ? t : StripPrefix(t);
}

class Static : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override {
        if (IsPaintStatic(w))
            return NewPaintWidget(w->handle, parent);
        auto *l = new QLabel(parent);
        l->setText(LabelText(w, text));
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment a = Qt::AlignTop;
        switch (w->style & 0x0F) {
        case SS_CENTER:
            a |= Qt::AlignHCenter;
            break;
        case SS_RIGHT:
            a |= Qt::AlignRight;
            break;
        default:
            a |= Qt::AlignLeft;
            break;
        }
        l->setAlignment(a);
        l->setWordWrap((w->style & 0x0F) <= SS_RIGHT);
        return l;
    }
    void SetText(Window *w, const char *text) override {
        if (auto *l = qobject_cast<QLabel *>(w->widget))
            l->setText(LabelText(w, text));
    }
    int ColorKind(const Window *) const override { return CTLCOLOR_STATIC; }
    bool Focusable(const Window *) const override { return false; }
};

} // namespace

bool IsPaintStatic(const Window *w) {
    if (w->kind != Kind::Static)
        return false;
    DWORD t = w->style & 0x0F;
    return t == SS_ICON || (t >= SS_BLACKRECT && t <= SS_USERITEM);
}

std::unique_ptr<Control> MakeStatic() {
    return std::make_unique<Static>();
}

} // namespace datapop::user
