// combobox.cpp - combo boxes over QComboBox: the drop-down list with or without an edit
// field, sorting, item data, the edit selection, and the CBN_ notifications.
#include <QComboBox>
#include <QLineEdit>

#include <cstring>

#include "controls.h"

namespace datapop::user {
namespace {

// Maps the CB_ messages and the window text onto a QComboBox. What the user does arrives as Qt
// signals, whose lambdas find the window by its handle and send CBN_ codes; what a program does
// goes through Proc or SetText, which hold a Quiet so that the change is not reported back. The
// two low style bits decide at creation whether there is an edit field, and later code asks the
// widget itself. Entry text passes through ToQt on the way in and FromQt on the way out.
bool IsDropDownList(const Window *w) {
    return (w->style & 0x03) == CBS_DROPDOWNLIST;
}

class ComboWidget : public QComboBox {
  public:
    ComboWidget(WORD h, QWidget *parent) : QComboBox(parent), h_(h) {}
    void showPopup() override {
        // CBN_DROPDOWN comes before the list opens, so that its handler can refill it.
        if (Window *w = WinOf(h_))
            Notify(w, CBN_DROPDOWN);
        // The handler may have destroyed the window, so the handle is looked up again before the
        // list opens.
        if (WinOf(h_))
            QComboBox::showPopup();
    }

  private:
    WORD h_;
};

class ComboBox : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override {
        WORD h = w->handle;
        auto *c = new ComboWidget(h, parent);
        bool editable = !IsDropDownList(w);
        c->setEditable(editable);
        // An editable QComboBox would otherwise add typed text to its list on Enter; the list must
        // hold only what messages put there.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setDuplicatesEnabled(true);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Qt emits activated only for a choice made by the user, including the entry already
        // chosen, and not for setCurrentIndex.
        QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c, [h] {
            Window *w = WinOf(h);
            if (w && !w->quiet)
                Notify(w, CBN_SELCHANGE);
        });
        if (editable) {
            // textEdited reports typing only; setEditText does not raise it.
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [h] {
                Notify(WinOf(h), CBN_EDITUPDATE);
                Notify(WinOf(h), CBN_EDITCHANGE);
            });
            if (text && *text)
                c->setEditText(ToQt(text));
        }
        return c;
    }
    LRESULT Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) override;
    void SetText(Window *w, const char *text) override {
        auto *c = qobject_cast<QComboBox *>(w->widget);
        if (!c)
            return;
        Quiet q(w);
        if (c->isEditable()) {
            c->setEditText(ToQt(text));
        } else {
            // Without an edit field the text can only pick an entry: the whole text must match,
            // case ignored. No match gives -1, which also clears the choice.
            int i = c->findText(ToQt(text), Qt::MatchFixedString);
            if (i < 0)
                c->setPlaceholderText(ToQt(text)); // shown while nothing is chosen
            c->setCurrentIndex(i);
        }
    }
    std::string Text(const Window *w) const override {
        auto *c = qobject_cast<QComboBox *>(w->widget);
        if (!c)
            return w->text;
        // The placeholder is only shown, never returned: with nothing chosen the text is empty,
        // whatever SetText was given.
        if (!c->isEditable() && c->currentIndex() < 0)
            return std::string();
        return FromQt(c->currentText());
    }
    int ColorKind(const Window *w) const override {
        return IsDropDownList(w) ? CTLCOLOR_LISTBOX : CTLCOLOR_EDIT;
    }
    int FocusCode(const Window *, bool in) const override {
        return in ? CBN_SETFOCUS : CBN_KILLFOCUS;
    }
};

LRESULT ComboBox::Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    auto *c = qobject_cast<QComboBox *>(w->widget);
    if (!c)
        return Control::Proc(w, msg, wp, lp);
    Quiet q(w);
    const int count = c->count();
    // A 16-bit -1 arrives as 0xFFFF. As -1 it means append for CB_INSERTSTRING, clear for
    // CB_SETCURSEL and search from the top for CB_FINDSTRING.
    const int index = int(wp) == 0xFFFF ? -1 : int(wp);
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        QString edit = c->isEditable() ? c->currentText() : QString();
        // The choice is corrected by hand: with cur 2, an insertion at 1 moves it to 3 and one at
        // 3 leaves it at 2. A cur of -1 must be set again, because Qt selects the first entry
        // added to an empty drop-down list.
        int cur = c->currentIndex();
        int at = msg == CB_ADDSTRING
                     ? ((w->style & CBS_SORT) ? SortedPosition(
                                                    count, [c](int i) { return c->itemText(i); }, s)
                                              : count)
                     : (index < 0 || index > count ? count : index);
        c->insertItem(at, s);
        // Adding never changes the selection or the edit text.
        c->setCurrentIndex(cur < 0 ? -1 : (cur >= at ? cur + 1 : cur));
        // Setting the index copies that entry into the edit field, so the saved text has to go
        // back last.
        if (c->isEditable())
            c->setEditText(edit);
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        c->removeItem(index);
        // count was taken before the removal, so this is the number of entries left.
        return count - 1;
    case CB_RESETCONTENT:
        c->clear();
        if (c->isEditable())
            c->setEditText(QString());
        return CB_OKAY;
    case CB_SETCURSEL:
        // An index of -1 is the usual way to clear the choice; it is carried out and still answers
        // CB_ERR.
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
        // The message carries no buffer size: the caller must provide the length from
        // CB_GETLBTEXTLEN plus one byte for the terminator.
        memcpy(reinterpret_cast<char *>(lp), s.c_str(), s.size() + 1);
        return LRESULT(s.size());
    }
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count)
            return CB_ERR;
        // Counted in the bytes that CB_GETLBTEXT copies, not in QString characters.
        return LRESULT(FromQt(c->itemText(index)).size());
    case CB_GETCOUNT:
        return count;
    case CB_FINDSTRING:
    case CB_SELECTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        for (int k = 0; k < count; k++) {
            // The search starts after index, wraps and tries index itself last: with 5 entries and
            // index 3 the order is 4, 0, 1, 2, 3.
            int i = index < 0 ? k : (index + 1 + k) % count;
            if (c->itemText(i).startsWith(s, Qt::CaseInsensitive)) {
                // The nested call has its own Quiet, which puts back the outer one's true, so the
                // control stays quiet until this call ends.
                if (msg == CB_SELECTSTRING)
                    Proc(w, CB_SETCURSEL, WPARAM(i), 0);
                return i;
            }
        }
        return CB_ERR;
    }
    case CB_LIMITTEXT:
        // Zero asks for no particular limit and gives QLineEdit's default of 32767.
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
        // The casts keep the sign, so a high word of 0xFFFF is -1 and means the end of the text: 2
        // and -1 in a text of 5 select 3 characters from position 2.
        int a = int16_t(LOWORD(lp)), b = int16_t(HIWORD(lp)), n = int(e->text().size());
        if (a < 0) {
            e->deselect();
            return TRUE;
        }
        if (b < 0 || b > n)
            b = n;
        // QLineEdit wants a start and a length. A start past the end is pulled back to it, and an
        // end before the start selects nothing.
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
        return Control::Proc(w, msg, wp, lp);
    }
}

} // namespace

std::unique_ptr<Control> MakeComboBox() {
    return std::make_unique<ComboBox>();
}

} // namespace datapop::user
