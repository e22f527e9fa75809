// edit.cpp - edit fields: single-line over QLineEdit, multi-line over QPlainTextEdit with CR LF
// line ends and positions that count them as two, the text limit and the EN_ notifications.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <cstring>

#include "controls.h"

namespace datapop::user {
namespace {

// ---- Multi-line text: CR LF inside, '\n' in Qt; positions count CR LF as two ----
QString WinToQtText(const char *s) {
    QString q = ToQt(s);
    // CR LF has to go first: with the two steps swapped, "a\r\nb" would turn into "a\n\nb" and
    // gain a line. What is left for the second step is a lone CR, which also ends a line.
    q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    q.replace(QChar('\r'), QChar('\n'));
    return q;
}

// Expects text with bare '\n' ends, as toPlainText gives it. A lone LF that came in through
// WinToQtText therefore goes out as CR LF.
std::string QtToWinText(const QString &q) {
    QString t = q;
    t.replace(QChar('\n'), QLatin1String("\r\n"));
    return FromQt(t);
}

// Adds one for each line end before pos: in "ab\ncd" the 'c' is at 3 for Qt and at 4 for Windows.
int QtPosToWin(const QString &q, int pos) {
    int n = pos;
    for (int i = 0; i < pos && i < q.size(); i++)
        if (q[i] == '\n')
            n++;
    return n;
}

// Walks until the Windows count reaches pos. A position between CR and LF moves on past the line
// end (3 in "ab\ncd" gives 3, the 'c'), and one beyond the text gives its end.
int WinPosToQt(const QString &q, int pos) {
    int win = 0;
    for (int i = 0; i < q.size(); i++) {
        if (win >= pos)
            return i;
        win += q[i] == '\n' ? 2 : 1;
    }
    return int(q.size());
}

// Counts UTF-16 units of the QString, not UTF-8 bytes, plus one for each line end.
int WinLength(const QString &q) {
    return QtPosToWin(q, int(q.size()));
}

// The widget holds the text, and this object adds only the limit and the last accepted text. Both
// kinds of field share the class, so methods find out which one they serve by casting w->widget.
class Edit : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override {
        WORD h = w->handle;
        DWORD style = w->style;
        if (!(style & ES_MULTILINE)) {
            auto *e = new QLineEdit(ToQt(text), parent);
            e->setFrame(true);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            e->setReadOnly(style & ES_READONLY);
            if (style & ES_CENTER)
                e->setAlignment(Qt::AlignHCenter);
            else if (style & ES_RIGHT)
                e->setAlignment(Qt::AlignRight);
            // Connected after the initial text is set, so creation sends no notifications. The
            // handle is kept instead of w and looked up for each one, since the program may
            // destroy the window while handling EN_UPDATE.
            QObject::connect(e, &QLineEdit::textChanged, e, [h] {
                Notify(WinOf(h), EN_UPDATE);
                Notify(WinOf(h), EN_CHANGE);
            });
            return e;
        }
        auto *e = new QPlainTextEdit(parent);
        e->setTabChangesFocus(true);
        e->setPlainText(WinToQtText(text));
        e->setReadOnly(style & ES_READONLY);
        e->setLineWrapMode((style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                    : QPlainTextEdit::WidgetWidth);
        // The initial setPlainText ran before the connection below, so Changed did not see it.
        // Without this copy, refusing the first change would empty the field.
        lastText_ = text ? text : "";
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [h, e] {
            Window *w = WinOf(h);
            Edit *self = ControlOf<Edit>(w);
            if (self)
                self->Changed(w, e);
        });
        return e;
    }
    LRESULT Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) override;
    // Setting a different text fires textChanged just as typing does, so the program is notified
    // and a multi-line text passes the limit check in Changed.
    void SetText(Window *w, const char *text) override {
        if (auto *e = qobject_cast<QLineEdit *>(w->widget))
            e->setText(ToQt(text));
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w->widget))
            m->setPlainText(WinToQtText(text));
    }
    std::string Text(const Window *w) const override {
        if (auto *e = qobject_cast<QLineEdit *>(w->widget))
            return FromQt(e->text());
        if (auto *m = qobject_cast<QPlainTextEdit *>(w->widget))
            return QtToWinText(m->toPlainText());
        return w->text;
    }
    int ColorKind(const Window *) const override { return CTLCOLOR_EDIT; }
    int FocusCode(const Window *, bool in) const override {
        return in ? EN_SETFOCUS : EN_KILLFOCUS;
    }

  private:
    // A multi-line field changed: over the limit the change is refused, as the field
    // refuses a key.
    void Changed(Window *w, QPlainTextEdit *e) {
        WORD h = w->handle;
        QString now = e->toPlainText();
        // The check comes after the edit, with line ends counted as two: under a limit of 5,
        // "ab\ncd" counts 6 and is refused.
        if (limit_ > 0 && WinLength(now) > limit_) {
            QString before = WinToQtText(lastText_.c_str());
            int caret = std::min(int(before.size()), e->textCursor().position());
            {
                // Without the blocker, putting the old text back would fire textChanged and enter
                // Changed again. The block ends before EN_MAXTEXT goes out, so signals work again
                // while the program handles it.
                QSignalBlocker b(e);
                e->setPlainText(before);
                QTextCursor c = e->textCursor();
                c.setPosition(std::max(0, caret - int(now.size() - before.size())));
                e->setTextCursor(c);
            }
            Notify(w, EN_MAXTEXT);
            return;
        }
        // Stored before the program is told: a handler that sets the text comes back into Changed
        // and needs the current text to fall back on.
        lastText_ = QtToWinText(now);
        Notify(w, EN_UPDATE);
        Notify(WinOf(h), EN_CHANGE);
    }

    int limit_ = 0;        // in characters, CR LF counting 2 in a multi-line field; 0: none
    std::string lastText_; // a multi-line field before the change being checked
};

LRESULT Edit::Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    auto *line = qobject_cast<QLineEdit *>(w->widget);
    auto *multi = qobject_cast<QPlainTextEdit *>(w->widget);
    // Past this test exactly one of line and multi is set, which lets the cases below use multi
    // whenever line is null.
    if (!line && !multi)
        return Control::Proc(w, msg, wp, lp);
    switch (msg) {
    case EM_LIMITTEXT:
        // Zero lifts the limit of a multi-line field but means 32767 for a single line, where
        // QLineEdit itself enforces it.
        limit_ = wp ? int(wp) : (multi ? 0 : 32767);
        if (line)
            line->setMaxLength(limit_ ? limit_ : 32767);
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
        // Start in the low word, end in the high word; without a selection both are the caret.
        return MAKELONG(a, b);
    }
    case EM_SETSEL: {
        // The sign extension turns 0xFFFF into -1: a negative start drops the selection, a
        // negative end means the end of the text, so 0 and -1 select everything.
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
                // The first call sets the anchor and the second moves only the caret, which ends
                // up at qb. In "ab\ncd", 4 and 6 become 3 and 5 and select "cd".
                c.setPosition(qa);
                c.setPosition(qb, QTextCursor::KeepAnchor);
            }
            // textCursor() returned a copy, so nothing changes in the field until it is set back.
            multi->setTextCursor(c);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        // Inserting replaces the selection, or adds at the caret if there is none; a null or empty
        // string just deletes the selection.
        const char *s = reinterpret_cast<const char *>(lp);
        if (line)
            line->insert(ToQt(s ? s : ""));
        else
            multi->textCursor().insertText(WinToQtText(s ? s : ""));
        return 0;
    }
    case EM_GETLINECOUNT:
        // Lines are text blocks, split at line ends; rows made by wrapping are not counted.
        return line ? 1 : multi->document()->blockCount();
    case EM_LINEINDEX: {
        if (line)
            return 0;
        // -1 asks for the caret's line and may arrive in full width or as a 16-bit 0xFFFF.
        int n = int(wp) == -1 || wp == 0xFFFF ? multi->textCursor().blockNumber() : int(wp);
        QTextBlock b = multi->document()->findBlockByNumber(n);
        return b.isValid() ? QtPosToWin(multi->toPlainText(), b.position()) : -1;
    }
    case EM_LINELENGTH: {
        if (line)
            return LRESULT(line->text().size());
        QString t = multi->toPlainText();
        // wParam is a character position here, not a line number. A block's length includes its
        // separator, hence the minus one.
        QTextBlock b = multi->document()->findBlock(WinPosToQt(t, int(wp)));
        return b.isValid() ? b.length() - 1 : 0;
    }
    case EM_GETLINE: {
        // lParam: buffer whose first WORD holds its size, as in Windows; no terminating zero.
        char *buf = reinterpret_cast<char *>(lp);
        if (!buf)
            return 0;
        WORD size;
        // Read before the text overwrites it, and by memcpy because the buffer need not be aligned
        // for a WORD.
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
        return Control::Proc(w, msg, wp, lp);
    }
}

} // namespace

// Edit is local to this file, so callers get it only as a Control; it has no widget until Create
// runs.
std::unique_ptr<Control> MakeEdit() {
    return std::make_unique<Edit>();
}

} // namespace datapop::user
