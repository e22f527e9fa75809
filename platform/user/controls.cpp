// controls.cpp - the controls of dialogs over Qt widgets: push buttons, static texts, frames
// and pictures, single- and multi-line edit fields, list boxes, combo boxes and scroll bars,
// with their messages and the notifications they send to the dialog.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>

#include <cstring>

#include "internal.h"

namespace datapop::user {

static Window *WinOf(WORD h) {
    return Win(reinterpret_cast<HWND>(uintptr_t(h)));
}

struct Quiet {
    Window *w;
    bool old;
    explicit Quiet(Window *win) : w(win), old(win->quiet) { w->quiet = true; }
    ~Quiet() { w->quiet = old; }
};

// ---- Multi-line text: CR LF inside, '\n' in Qt; positions count CR LF as two ----
static QString WinToQtText(const char *s) {
    QString q = ToQt(s);
    q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    q.replace(QChar('\r'), QChar('\n'));
    return q;
}

static std::string QtToWinText(const QString &q) {
    QString t = q;
    t.replace(QChar('\n'), QLatin1String("\r\n"));
    return FromQt(t);
}

static int QtPosToWin(const QString &q, int pos) {
    int n = pos;
    for (int i = 0; i < pos && i < q.size(); i++)
        if (q[i] == '\n')
            n++;
    return n;
}

static int WinPosToQt(const QString &q, int pos) {
    int win = 0;
    for (int i = 0; i < q.size(); i++) {
        if (win >= pos)
            return i;
        win += q[i] == '\n' ? 2 : 1;
    }
    return int(q.size());
}

static int WinLength(const QString &q) {
    return QtPosToWin(q, int(q.size()));
}

static QString StripPrefix(const QString &s) {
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

// ---- Widgets ----
class PaintWidget : public QWidget {
  public:
    PaintWidget(WORD h, QWidget *parent) : QWidget(parent), h_(h) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent *e) override {
        Window *w = WinOf(h_);
        if (!w)
            return;
        if (w->kind == Kind::Generic && w->wndProc && g_flushDepth == 0) {
            CallWindow(w, WM_PAINT, 0, 0);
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

class TabDelegate : public QStyledItemDelegate {
  public:
    TabDelegate(WORD h, QObject *parent) : QStyledItemDelegate(parent), h_(h) {}
    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &idx) const override {
        QString text = idx.data().toString();
        Window *w = WinOf(h_);
        if (!w || !text.contains('\t')) {
            QStyledItemDelegate::paint(p, opt, idx);
            return;
        }
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, idx);
        o.text.clear();
        const QWidget *widget = o.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, widget);
        p->save();
        p->setPen(o.palette.color((o.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                     : QPalette::Text));
        QRect r = o.rect.adjusted(2, 0, -2, 0);
        QFontMetrics fm(o.font);
        int x = 0;
        const QStringList parts = text.split('\t');
        for (int i = 0; i < parts.size(); i++) {
            if (i > 0)
                x = NextTab(w, x);
            p->drawText(QRect(r.left() + x, r.top(), std::max(0, r.width() - x), r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, parts[i]);
            x += fm.horizontalAdvance(parts[i]);
        }
        p->restore();
    }

    static int NextTab(const Window *w, int x) {
        int step;
        if (w->tabs.empty()) {
            Window *d = Win(w->parent);
            step = 32 * (d ? d->baseX : 4) / 4;
        } else {
            for (int t : w->tabs)
                if (t > x)
                    return t;
            step =
                w->tabs.size() >= 2 ? w->tabs.back() - w->tabs[w->tabs.size() - 2] : w->tabs.back();
        }
        step = std::max(1, step);
        return (x / step + 1) * step;
    }

  private:
    WORD h_;
};

class ComboWidget : public QComboBox {
  public:
    ComboWidget(WORD h, QWidget *parent) : QComboBox(parent), h_(h) {}
    void showPopup() override {
        // CBN_DROPDOWN comes before the list opens, so that its handler can refill it.
        if (Window *w = WinOf(h_))
            Notify(w, CBN_DROPDOWN);
        if (WinOf(h_))
            QComboBox::showPopup();
    }

  private:
    WORD h_;
};

class ScrollWidget : public QScrollBar {
  public:
    ScrollWidget(WORD h, Qt::Orientation o, QWidget *parent) : QScrollBar(o, parent), h_(h) {
        setTracking(false);
        setPageStep(1);
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int a) { Action(a); });
        connect(this, &QAbstractSlider::sliderMoved, this,
                [this](int pos) { Send(SB_THUMBTRACK, pos); });
    }
    void Sync() {
        Window *w = WinOf(h_);
        if (!w)
            return;
        QSignalBlocker b(this);
        setRange(w->sbMin, std::max(w->sbMin, w->sbMax));
        setValue(w->sbPos);
        setSliderPosition(w->sbPos);
    }

  protected:
    void Send(int code, int pos) {
        Window *w = WinOf(h_);
        Window *d = w ? Win(w->parent) : nullptr;
        if (!d)
            return;
        acted_ = true;
        UINT msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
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
        Window *w = WinOf(h_);
        if (!w)
            return;
        // The bar does not move by itself: the program sets the position it wants.
        setSliderPosition(w->sbPos);
        Send(code, w->sbPos);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        bool dragging = isSliderDown();
        int pos = sliderPosition();
        QScrollBar::mouseReleaseEvent(e);
        if (dragging)
            Send(SB_THUMBPOSITION, pos);
        if (acted_ && WinOf(h_))
            Send(SB_ENDSCROLL, WinOf(h_)->sbPos);
        acted_ = false;
        Sync();
        WORD h = h_;
        QTimer::singleShot(0, this, [this, h] {
            if (WinOf(h))
                Sync();
        });
    }
    void keyReleaseEvent(QKeyEvent *e) override {
        QScrollBar::keyReleaseEvent(e);
        if (acted_ && !e->isAutoRepeat() && WinOf(h_))
            Send(SB_ENDSCROLL, WinOf(h_)->sbPos);
        acted_ = false;
    }
    void wheelEvent(QWheelEvent *e) override {
        Window *w = WinOf(h_);
        if (!w)
            return;
        int code = e->angleDelta().y() + e->angleDelta().x() > 0 ? SB_LINEUP : SB_LINEDOWN;
        Send(code, w->sbPos);
        if (WinOf(h_))
            Send(SB_ENDSCROLL, WinOf(h_)->sbPos);
        acted_ = false;
        e->accept();
    }

  private:
    WORD h_;
    bool acted_ = false;
};

static bool IsPaintStatic(const Window *w) {
    if (w->kind != Kind::Static)
        return false;
    DWORD t = w->style & 0x0F;
    return t == SS_ICON || (t >= SS_BLACKRECT && t <= SS_USERITEM);
}

bool HasSurface(const Window *w) {
    return w->kind == Kind::Dialog || w->kind == Kind::Generic || IsPaintStatic(w);
}

static QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void InitSurface(Window *w) {
    if (!w->widget || !HasSurface(w))
        return;
    QSize s = w->widget->size().expandedTo(QSize(1, 1));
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
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
    }
    default:
        break;
    }
}

QWidget *CreateControlWidget(Window *w, Kind kind, const char *text, QWidget *parent) {
    WORD h = w->handle;
    DWORD style = w->style;
    QWidget *widget = nullptr;
    w->text = text ? text : "";
    switch (kind) {
    case Kind::Button: {
        if ((style & 0x0F) == BS_GROUPBOX) {
            auto *g = new QGroupBox(ToQt(text), parent);
            widget = g;
            break;
        }
        auto *b = new QPushButton(ToQt(text), parent);
        b->setAutoDefault(false);
        b->setDefault((style & 0x0F) == BS_DEFPUSHBUTTON);
        QObject::connect(b, &QPushButton::clicked, b, [h] { Notify(WinOf(h), BN_CLICKED); });
        widget = b;
        break;
    }
    case Kind::Static:
        if (IsPaintStatic(w)) {
            widget = new PaintWidget(h, parent);
        } else {
            auto *l = new QLabel(parent);
            QString t = ToQt(text);
            l->setText((style & SS_NOPREFIX) ? t : StripPrefix(t));
            l->setTextFormat(Qt::PlainText);
            Qt::Alignment a = Qt::AlignTop;
            switch (style & 0x0F) {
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
            l->setWordWrap((style & 0x0F) <= SS_RIGHT);
            widget = l;
        }
        break;
    case Kind::Edit:
        if (style & ES_MULTILINE) {
            auto *e = new QPlainTextEdit(parent);
            e->setTabChangesFocus(true);
            e->setPlainText(WinToQtText(text));
            e->setReadOnly(style & ES_READONLY);
            e->setLineWrapMode((style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                        : QPlainTextEdit::WidgetWidth);
            w->lastText = text ? text : "";
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [h, e] {
                Window *w = WinOf(h);
                if (!w)
                    return;
                QString now = e->toPlainText();
                if (w->limit > 0 && WinLength(now) > w->limit) {
                    // Over the limit: the change is refused, as the field refuses a key.
                    QString before = WinToQtText(w->lastText.c_str());
                    int caret = std::min(int(before.size()), e->textCursor().position());
                    {
                        QSignalBlocker b(e);
                        e->setPlainText(before);
                        QTextCursor c = e->textCursor();
                        c.setPosition(std::max(0, caret - int(now.size() - before.size())));
                        e->setTextCursor(c);
                    }
                    Notify(w, EN_MAXTEXT);
                    return;
                }
                w->lastText = QtToWinText(now);
                Notify(w, EN_UPDATE);
                Notify(WinOf(h), EN_CHANGE);
            });
            widget = e;
        } else {
            auto *e = new QLineEdit(ToQt(text), parent);
            e->setFrame(true);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            e->setReadOnly(style & ES_READONLY);
            if (style & ES_CENTER)
                e->setAlignment(Qt::AlignHCenter);
            else if (style & ES_RIGHT)
                e->setAlignment(Qt::AlignRight);
            QObject::connect(e, &QLineEdit::textChanged, e, [h] {
                Notify(WinOf(h), EN_UPDATE);
                Notify(WinOf(h), EN_CHANGE);
            });
            widget = e;
        }
        break;
    case Kind::ListBox: {
        auto *l = new QListWidget(parent);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setUniformItemSizes(true);
        l->setItemDelegate(new TabDelegate(h, l));
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->setTextElideMode(Qt::ElideNone);
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, [h] {
            Window *w = WinOf(h);
            if (w && !w->quiet && (w->style & LBS_NOTIFY))
                Notify(w, LBN_SELCHANGE);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [h] {
            Window *w = WinOf(h);
            if (w && (w->style & LBS_NOTIFY))
                Notify(w, LBN_DBLCLK);
        });
        widget = l;
        break;
    }
    case Kind::ComboBox: {
        auto *c = new ComboWidget(h, parent);
        bool editable = (style & 0x03) != CBS_DROPDOWNLIST;
        c->setEditable(editable);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setDuplicatesEnabled(true);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c, [h] {
            Window *w = WinOf(h);
            if (w && !w->quiet)
                Notify(w, CBN_SELCHANGE);
        });
        if (editable) {
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [h] {
                Notify(WinOf(h), CBN_EDITUPDATE);
                Notify(WinOf(h), CBN_EDITCHANGE);
            });
            if (text && *text)
                c->setEditText(ToQt(text));
        }
        widget = c;
        break;
    }
    case Kind::ScrollBar: {
        auto *s = new ScrollWidget(h, (style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
        w->sbMin = 0;
        w->sbMax = 0;
        w->sbPos = 0;
        s->Sync();
        widget = s;
        break;
    }
    default:
        widget = new PaintWidget(h, parent);
        break;
    }
    bool focusable = kind == Kind::Button || kind == Kind::Edit || kind == Kind::ListBox ||
                     kind == Kind::ComboBox || kind == Kind::ScrollBar;
    if (kind == Kind::Button && (style & 0x0F) == BS_GROUPBOX)
        focusable = false;
    if (!focusable)
        widget->setFocusPolicy(Qt::NoFocus);
    else if (style & WS_TABSTOP)
        widget->setFocusPolicy(Qt::StrongFocus);
    else
        widget->setFocusPolicy(Qt::ClickFocus);
    if (auto *c = qobject_cast<QComboBox *>(widget); c && c->lineEdit())
        c->lineEdit()->setFocusPolicy(widget->focusPolicy());
    return widget;
}

void ApplyFont(Window *w, HFONT font) {
    if (!font)
        font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    w->font = font;
    if (w->widget && !w->widget->isWindow())
        w->widget->setFont(QFontOf(font));
}

int CtlColorKind(const Window *w) {
    switch (w->kind) {
    case Kind::Button:
        return CTLCOLOR_BTN;
    case Kind::Static:
        return CTLCOLOR_STATIC;
    case Kind::Edit:
        return CTLCOLOR_EDIT;
    case Kind::ListBox:
        return CTLCOLOR_LISTBOX;
    case Kind::ComboBox:
        return (w->style & 0x03) == CBS_DROPDOWNLIST ? CTLCOLOR_LISTBOX : CTLCOLOR_EDIT;
    case Kind::ScrollBar:
        return CTLCOLOR_SCROLLBAR;
    case Kind::Dialog:
        return CTLCOLOR_DLG;
    default:
        return -1;
    }
}

void ApplyCtlColor(Window *w, const CtlColor &c, int kind) {
    if (!w->widget || !c.brush)
        return;
    bool isNull = false;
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
    QWidget *wid = w->widget;
    w->text = text;
    if (!wid)
        return;
    if (auto *b = qobject_cast<QPushButton *>(wid))
        b->setText(ToQt(text));
    else if (auto *g = qobject_cast<QGroupBox *>(wid))
        g->setTitle(ToQt(text));
    else if (auto *l = qobject_cast<QLabel *>(wid))
        l->setText((w->style & SS_NOPREFIX) ? ToQt(text) : StripPrefix(ToQt(text)));
    else if (auto *e = qobject_cast<QLineEdit *>(wid))
        e->setText(ToQt(text));
    else if (auto *m = qobject_cast<QPlainTextEdit *>(wid))
        m->setPlainText(WinToQtText(text));
    else if (auto *c = qobject_cast<QComboBox *>(wid)) {
        Quiet q(w);
        if (c->isEditable()) {
            c->setEditText(ToQt(text));
        } else {
            int i = c->findText(ToQt(text), Qt::MatchFixedString);
            if (i < 0)
                c->setPlaceholderText(ToQt(text)); // shown while nothing is chosen
            c->setCurrentIndex(i);
        }
    }
    wid->update();
}

std::string ControlText(Window *w) {
    QWidget *wid = w->widget;
    if (!wid)
        return w->text;
    if (auto *e = qobject_cast<QLineEdit *>(wid))
        return FromQt(e->text());
    if (auto *m = qobject_cast<QPlainTextEdit *>(wid))
        return QtToWinText(m->toPlainText());
    if (auto *c = qobject_cast<QComboBox *>(wid))
        return c->isEditable() ? FromQt(c->currentText())
                               : (c->currentIndex() < 0 ? std::string() : FromQt(c->currentText()));
    return w->text;
}

// ---- Messages ----
static LRESULT EditProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    auto *line = qobject_cast<QLineEdit *>(w->widget);
    auto *multi = qobject_cast<QPlainTextEdit *>(w->widget);
    if (!line && !multi)
        return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case EM_LIMITTEXT:
        w->limit = wp ? int(wp) : (multi ? 0 : 32767);
        if (line)
            line->setMaxLength(w->limit ? w->limit : 32767);
        return 0;
    case EM_GETSEL: {
        int a, b;
        if (line) {
            a = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            b = line->hasSelectedText() ? a + int(line->selectedText().size()) : a;
        } else {
            QTextCursor c = multi->textCursor();
            QString t = multi->toPlainText();
            a = QtPosToWin(t, c.selectionStart());
            b = QtPosToWin(t, c.selectionEnd());
        }
        return MAKELONG(a, b);
    }
    case EM_SETSEL: {
        int a = int16_t(LOWORD(lp)), b = int16_t(HIWORD(lp));
        if (line) {
            int n = int(line->text().size());
            if (a < 0) { // no selection, the caret stays
                line->deselect();
                return 0;
            }
            if (b < 0 || b > n)
                b = n;
            a = std::min(a, n);
            line->setSelection(std::min(a, b), std::abs(b - a));
            if (b < a)
                line->setCursorPosition(b);
        } else {
            QString t = multi->toPlainText();
            QTextCursor c = multi->textCursor();
            if (a < 0) {
                c.clearSelection();
            } else {
                int n = int(t.size());
                int qa = std::min(WinPosToQt(t, a), n);
                int qb = b < 0 ? n : std::min(WinPosToQt(t, b), n);
                c.setPosition(qa);
                c.setPosition(qb, QTextCursor::KeepAnchor);
            }
            multi->setTextCursor(c);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        const char *s = reinterpret_cast<const char *>(lp);
        if (line)
            line->insert(ToQt(s ? s : ""));
        else
            multi->textCursor().insertText(WinToQtText(s ? s : ""));
        return 0;
    }
    case EM_GETLINECOUNT:
        return line ? 1 : multi->document()->blockCount();
    case EM_LINEINDEX: {
        if (line)
            return 0;
        int n = int(wp) == -1 || wp == 0xFFFF ? multi->textCursor().blockNumber() : int(wp);
        QTextBlock b = multi->document()->findBlockByNumber(n);
        return b.isValid() ? QtPosToWin(multi->toPlainText(), b.position()) : -1;
    }
    case EM_LINELENGTH: {
        if (line)
            return LRESULT(line->text().size());
        QString t = multi->toPlainText();
        QTextBlock b = multi->document()->findBlock(WinPosToQt(t, int(wp)));
        return b.isValid() ? b.length() - 1 : 0;
    }
    case EM_GETLINE: {
        // lParam: buffer whose first WORD holds its size, as in Windows; no terminating zero.
        char *buf = reinterpret_cast<char *>(lp);
        if (!buf)
            return 0;
        WORD size;
        memcpy(&size, buf, sizeof size);
        std::string t = line ? FromQt(line->text())
                             : FromQt(multi->document()->findBlockByNumber(int(wp)).text());
        size_t n = std::min(t.size(), size_t(size));
        memcpy(buf, t.data(), n);
        return LRESULT(n);
    }
    case EM_GETMODIFY:
        return line ? line->isModified() : multi->document()->isModified();
    case EM_SETMODIFY:
        if (line)
            line->setModified(wp);
        else
            multi->document()->setModified(wp);
        return 0;
    case EM_CANUNDO:
        return line ? line->isUndoAvailable() : multi->document()->isUndoAvailable();
    case EM_UNDO:
        if (line)
            line->undo();
        else
            multi->undo();
        return TRUE;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

static int AddSorted(QListWidget *l, QComboBox *c, const QString &s) {
    int n = l ? l->count() : c->count();
    int i = 0;
    while (i < n &&
           QString::compare(l ? l->item(i)->text() : c->itemText(i), s, Qt::CaseInsensitive) <= 0)
        i++;
    return i;
}

static LRESULT ListProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    auto *l = qobject_cast<QListWidget *>(w->widget);
    if (!l)
        return DefWindowProc(h, msg, wp, lp);
    Quiet q(w);
    const int count = l->count();
    const int index = int(intptr_t(wp) == 0xFFFF ? -1 : int(wp));
    auto selected = [l] {
        auto rows = l->selectionModel()->selectedRows();
        return rows.isEmpty() ? LB_ERR : rows.first().row();
    };
    switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        int at = msg == LB_ADDSTRING ? ((w->style & LBS_SORT) ? AddSorted(l, nullptr, s) : count)
                                     : (index < 0 || index > count ? count : index);
        if (msg == LB_INSERTSTRING && index >= 0 && index > count)
            return LB_ERR;
        l->insertItem(at, s);
        return at;
    }
    case LB_DELETESTRING:
        if (index < 0 || index >= count)
            return LB_ERR;
        delete l->takeItem(index);
        return count - 1;
    case LB_RESETCONTENT:
        l->clear();
        return 0;
    case LB_SETCURSEL:
        if (index < 0 || index >= count) {
            l->clearSelection();
            l->setCurrentRow(-1, QItemSelectionModel::Clear);
            return LB_ERR;
        }
        l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        l->scrollToItem(l->item(index));
        return index;
    case LB_SETSEL: {
        int i = int(int16_t(LOWORD(lp)));
        if (i < 0 || i >= count)
            return LB_ERR;
        l->item(i)->setSelected(wp != 0);
        return 0;
    }
    case LB_GETCURSEL:
        return selected();
    case LB_GETSEL:
        return index >= 0 && index < count && l->item(index)->isSelected()
                   ? 1
                   : (index >= 0 && index < count ? 0 : LB_ERR);
    case LB_GETTEXT: {
        // As in Windows the buffer has no size: it must hold LB_GETTEXTLEN + 1 bytes.
        if (index < 0 || index >= count || !lp)
            return LB_ERR;
        std::string s = FromQt(l->item(index)->text());
        memcpy(reinterpret_cast<char *>(lp), s.c_str(), s.size() + 1);
        return LRESULT(s.size());
    }
    case LB_GETTEXTLEN:
        if (index < 0 || index >= count)
            return LB_ERR;
        return LRESULT(FromQt(l->item(index)->text()).size());
    case LB_GETCOUNT:
        return count;
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        for (int k = 0; k < count; k++) {
            int i = (index + 1 + k) % std::max(1, count);
            if (index < 0)
                i = k;
            if (l->item(i)->text().startsWith(s, Qt::CaseInsensitive)) {
                if (msg == LB_SELECTSTRING)
                    l->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
                return i;
            }
        }
        return LB_ERR;
    }
    case LB_SETTABSTOPS: {
        Window *d = Win(w->parent);
        int bx = d ? d->baseX : 4;
        w->tabs.clear();
        const int *stops = reinterpret_cast<const int *>(lp);
        for (WPARAM i = 0; stops && i < wp; i++)
            w->tabs.push_back(stops[i] * bx / 4);
        l->viewport()->update();
        return TRUE;
    }
    case LB_GETTOPINDEX: {
        QListWidgetItem *it = l->itemAt(2, 2);
        return it ? l->row(it) : 0;
    }
    case LB_SETTOPINDEX:
        if (index < 0 || index >= count)
            return LB_ERR;
        l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
        return 0;
    case LB_GETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        return LRESULT(l->item(index)->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        l->item(index)->setData(Qt::UserRole, qlonglong(lp));
        return 0;
    case LB_DIR: {
        std::vector<std::string> entries;
        std::string pattern = lp ? reinterpret_cast<const char *>(lp) : "*";
        size_t slash = pattern.rfind('/');
        std::string dir =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
        std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        if (!DirEntries(dir, mask.empty() ? "*" : mask, UINT(wp), &entries))
            return LB_ERR;
        int last = LB_ERR;
        for (const std::string &e : entries) {
            l->addItem(ToQt(e.c_str()));
            last = l->count() - 1;
        }
        return last;
    }
    case WM_SETREDRAW:
        l->setUpdatesEnabled(wp != 0);
        l->viewport()->setUpdatesEnabled(wp != 0);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

static LRESULT ComboProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    auto *c = qobject_cast<QComboBox *>(w->widget);
    if (!c)
        return DefWindowProc(h, msg, wp, lp);
    Quiet q(w);
    const int count = c->count();
    const int index = int(wp) == 0xFFFF ? -1 : int(wp);
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        QString edit = c->isEditable() ? c->currentText() : QString();
        int cur = c->currentIndex();
        int at = msg == CB_ADDSTRING ? ((w->style & CBS_SORT) ? AddSorted(nullptr, c, s) : count)
                                     : (index < 0 || index > count ? count : index);
        c->insertItem(at, s);
        // Adding never changes the selection or the edit text.
        c->setCurrentIndex(cur < 0 ? -1 : (cur >= at ? cur + 1 : cur));
        if (c->isEditable())
            c->setEditText(edit);
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        c->removeItem(index);
        return count - 1;
    case CB_RESETCONTENT:
        c->clear();
        if (c->isEditable())
            c->setEditText(QString());
        return CB_OKAY;
    case CB_SETCURSEL:
        if (index < 0 || index >= count) {
            c->setCurrentIndex(-1);
            if (c->isEditable())
                c->setEditText(QString());
            return CB_ERR;
        }
        c->setCurrentIndex(index);
        if (c->isEditable())
            c->setEditText(c->itemText(index));
        return index;
    case CB_GETCURSEL: {
        int i = c->currentIndex();
        if (i >= 0 && c->isEditable() && c->currentText() != c->itemText(i))
            return i; // the edit text was changed by hand: the list keeps its selection
        return i < 0 ? CB_ERR : i;
    }
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count || !lp)
            return CB_ERR;
        std::string s = FromQt(c->itemText(index));
        memcpy(reinterpret_cast<char *>(lp), s.c_str(), s.size() + 1);
        return LRESULT(s.size());
    }
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count)
            return CB_ERR;
        return LRESULT(FromQt(c->itemText(index)).size());
    case CB_GETCOUNT:
        return count;
    case CB_FINDSTRING:
    case CB_SELECTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        for (int k = 0; k < count; k++) {
            int i = index < 0 ? k : (index + 1 + k) % count;
            if (c->itemText(i).startsWith(s, Qt::CaseInsensitive)) {
                if (msg == CB_SELECTSTRING)
                    ComboProc(w, CB_SETCURSEL, WPARAM(i), 0);
                return i;
            }
        }
        return CB_ERR;
    }
    case CB_LIMITTEXT:
        if (c->lineEdit())
            c->lineEdit()->setMaxLength(wp ? int(wp) : 32767);
        return TRUE;
    case CB_GETEDITSEL: {
        QLineEdit *e = c->lineEdit();
        if (!e)
            return CB_ERR;
        int a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        int b = e->hasSelectedText() ? a + int(e->selectedText().size()) : a;
        return MAKELONG(a, b);
    }
    case CB_SETEDITSEL: {
        QLineEdit *e = c->lineEdit();
        if (!e)
            return CB_ERR;
        int a = int16_t(LOWORD(lp)), b = int16_t(HIWORD(lp)), n = int(e->text().size());
        if (a < 0) {
            e->deselect();
            return TRUE;
        }
        if (b < 0 || b > n)
            b = n;
        e->setSelection(std::min(a, n), std::max(0, b - std::min(a, n)));
        return TRUE;
    }
    case CB_SHOWDROPDOWN:
        if (wp)
            c->showPopup();
        else
            c->hidePopup();
        return TRUE;
    case CB_GETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        return LRESULT(c->itemData(index).toLongLong());
    case CB_SETITEMDATA:
        if (index < 0 || index >= count)
            return CB_ERR;
        c->setItemData(index, qlonglong(lp));
        return CB_OKAY;
    case CB_DIR: {
        std::vector<std::string> entries;
        std::string pattern = lp ? reinterpret_cast<const char *>(lp) : "*";
        if (!DirEntries(".", pattern, UINT(wp), &entries))
            return CB_ERR;
        for (const std::string &e : entries)
            c->addItem(ToQt(e.c_str()));
        return c->count() - 1;
    }
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

static LRESULT ScrollProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(Hwnd(w), msg, wp, lp);
}

LRESULT ControlProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (w->kind) {
    case Kind::Edit:
        return EditProc(w, msg, wp, lp);
    case Kind::ListBox:
        return ListProc(w, msg, wp, lp);
    case Kind::ComboBox:
        return ComboProc(w, msg, wp, lp);
    case Kind::ScrollBar:
        return ScrollProc(w, msg, wp, lp);
    default:
        return DefWindowProc(Hwnd(w), msg, wp, lp);
    }
}

static Window *ScrollOwner(HWND hwnd, int bar) {
    Window *w = Win(hwnd);
    if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar)
        return nullptr;
    return w;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    Window *w = ScrollOwner(hwnd, bar);
    if (!w)
        return 0;
    int old = w->sbPos;
    w->sbPos = std::clamp(pos, w->sbMin, std::max(w->sbMin, w->sbMax));
    if (auto *s = dynamic_cast<ScrollWidget *>(w->widget.data()))
        s->Sync();
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    Window *w = ScrollOwner(hwnd, bar);
    return w ? w->sbPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
    Window *w = ScrollOwner(hwnd, bar);
    if (!w)
        return FALSE;
    w->sbMin = minPos;
    w->sbMax = std::max(minPos, maxPos);
    w->sbPos = std::clamp(w->sbPos, w->sbMin, w->sbMax);
    if (auto *s = dynamic_cast<ScrollWidget *>(w->widget.data()))
        s->Sync();
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int *minPos, int *maxPos) {
    Window *w = ScrollOwner(hwnd, bar);
    if (!w)
        return FALSE;
    if (minPos)
        *minPos = w->sbMin;
    if (maxPos)
        *maxPos = w->sbMax;
    return TRUE;
}

} // extern "C"
