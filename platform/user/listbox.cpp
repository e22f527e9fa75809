// listbox.cpp - list boxes: single selection, sorting, tab stops in dialog units, item data,
// directory listings, and LBN_ notifications when LBS_NOTIFY asks for them. A list of strings
// is a QListWidget; an owner-data list (LBS_OWNERDATA) is a QListView over a model that holds
// only a count and asks the program's LBTEXTPROC for the lines it draws.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstring>

#include "controls.h"

namespace datapop::user {
namespace {

// The lines of an owner-data list box: a count, and the procedure asked for a line's text.
class TextSourceModel : public QAbstractListModel {
  public:
    // Holds the window's handle, not a pointer, and looks the window up again for each line, so a
    // line asked for once the lookup finds no window comes back empty.
    TextSourceModel(WORD h, QObject *parent) : QAbstractListModel(parent), h_(h) {}
    // A valid parent means the view asks for children of a line; answering 0 keeps the model a
    // flat list.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : count_;
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
            return QVariant();
        return ToQt(Text(index.row()).c_str());
    }
    // Asks the procedure afresh on each call; nothing is cached. The buffer starts zeroed, so a
    // missing procedure, a missing window or a row out of range gives an empty string. The
    // procedure is told 512 bytes, and the last one is zeroed afterwards, so a line it left
    // unterminated ends at 511 characters.
    std::string Text(int row) const {
        char buf[kLineMax + 1] = "";
        Window *w = WinOf(h_);
        if (proc_ && w && row >= 0 && row < count_) {
            proc_(Hwnd(w), row, buf, sizeof buf);
            buf[kLineMax] = 0;
        }
        return buf;
    }
    // Lines come and go at the end: the selection of the lines that stay is kept.
    void SetCount(int n) {
        // Qt wants the inclusive range of rows announced before the count changes. Going from 3 to
        // 5 inserts rows 3 to 4; going from 5 to 3 removes rows 3 to 4. An equal count signals
        // nothing.
        if (n > count_) {
            beginInsertRows(QModelIndex(), count_, n - 1);
            count_ = n;
            endInsertRows();
        } else if (n < count_) {
            beginRemoveRows(QModelIndex(), n, count_ - 1);
            count_ = n;
            endRemoveRows();
        }
    }
    void SetProc(LBTEXTPROC proc) {
        // A new procedure can change the text of all lines at once, hence a full reset, which also
        // drops the view's selection. The count stays as it was.
        beginResetModel();
        proc_ = proc;
        endResetModel();
    }

  private:
    static constexpr int kLineMax = 511;
    WORD h_;
    LBTEXTPROC proc_ = nullptr;
    int count_ = 0;
};

class ListBox : public Control {
  public:
    QWidget *Create(Window *w, const char *text, QWidget *parent) override;
    LRESULT Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) override;
    int ColorKind(const Window *) const override { return CTLCOLOR_LISTBOX; }
    int FocusCode(const Window *w, bool in) const override {
        if (!(w->style & LBS_NOTIFY))
            return kNoNotification;
        return in ? LBN_SETFOCUS : LBN_KILLFOCUS;
    }

    // Filled by LB_SETTABSTOPS and read by the delegate through NextTab; empty means evenly spaced
    // default stops.
    std::vector<int> tabs; // tab stops in pixels from the item's left edge

  private:
    LRESULT StringProc(Window *w, QListWidget *l, UINT msg, WPARAM wp, int index, LPARAM lp);

    // The view owns the model, so this pointer turns null when the view is destroyed. Proc tests
    // it before using a view that is not a QListWidget.
    QPointer<TextSourceModel> source_; // owner data only
};

// Draws the lines of both kinds of list. LBS_COLUMNS gives cut columns with marks, a text with
// tabs is drawn part by part, and the rest goes to Qt's own painting. The tab stops are fetched
// from the ListBox at paint time, so a change needs no more than a repaint.
class TabDelegate : public QStyledItemDelegate {
  public:
    TabDelegate(WORD h, QObject *parent) : QStyledItemDelegate(parent), h_(h) {}
    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &idx) const override {
        QString text = idx.data().toString();
        Window *w = WinOf(h_);
        // Tested before looking for tabs, because a line without a tab can still hold marks that
        // PaintColumns must handle.
        if (ControlOf<ListBox>(w) && (w->style & LBS_COLUMNS)) {
            PaintColumns(p, opt, idx, w, text);
            return;
        }
        if (!ControlOf<ListBox>(w) || !text.contains('\t')) {
            QStyledItemDelegate::paint(p, opt, idx);
            return;
        }
        QStyleOptionViewItem o = DrawItemGround(p, opt, idx);
        p->save();
        p->setPen(o.palette.color((o.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                     : QPalette::Text));
        QRect r = o.rect.adjusted(2, 0, -2, 0);
        QFontMetrics fm(o.font);
        int x = 0;
        const QStringList parts = text.split('\t');
        for (int i = 0; i < parts.size(); i++) {
            // x is the end of the text drawn so far, so a long part pushes the next one to a later
            // stop. With stops at 40 and 80, a first part 50 pixels wide puts the second at 80.
            if (i > 0)
                x = NextTab(w, x);
            p->drawText(QRect(r.left() + x, r.top(), std::max(0, r.width() - x), r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, parts[i]);
            x += fm.horizontalAdvance(parts[i]);
        }
        p->restore();
    }

    // The item's ground (selection, focus) without its text, which the caller draws in parts;
    // answers the options it was drawn with.
    QStyleOptionViewItem DrawItemGround(QPainter *p, const QStyleOptionViewItem &opt,
                                        const QModelIndex &idx) const {
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, idx);
        // Cleared after initStyleOption has filled it in and before the style draws; otherwise the
        // whole line would appear beneath the separately drawn parts.
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        return o;
    }

    // LBS_COLUMNS: each part from its tab stop, cut at the next one, marks drawn on a
    // background of their own.
    void PaintColumns(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &idx,
                      const Window *w, const QString &text) const {
        QStyleOptionViewItem o = DrawItemGround(p, opt, idx);
        const bool selected = o.state & QStyle::State_Selected;
        const QColor ink = o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor markInk(Qt::black), markBack(255, 214, 92);
        p->save();
        QRect r = o.rect.adjusted(2, 0, -2, 0);
        QFontMetrics fm(o.font);
        const QStringList parts = text.split('\t');
        int x = 0;
        for (int i = 0; i < parts.size(); i++) {
            // Here x is the column's start, not the end of its text, so long text is cut and never
            // moves the next column. With stops at 40 and 80 the parts start at 0, 40 and 80; the
            // first cell is 36 pixels wide, leaving a gap of 4. The last part runs to the right
            // edge.
            int end = i + 1 < parts.size() ? NextTab(w, x) : r.width();
            QRect cell(r.left() + x, r.top(), std::max(0, end - x - 4), r.height());
            p->setClipRect(cell);
            int at = cell.left();
            // Text before the first LB_MARKBEGIN is plain; each later piece starts inside a mark
            // that lasts until its first LB_MARKEND. For a, begin, b, end, c the pieces are "a"
            // and "b end c", and the second splits into a marked "b" and a plain "c". An unclosed
            // mark ends with its part, since the flag starts anew after a tab.
            bool marked = false;
            for (const QString &piece : parts[i].split(QChar(LB_MARKBEGIN))) {
                const QStringList ends = piece.split(QChar(LB_MARKEND));
                for (int k = 0; k < ends.size(); ++k) {
                    const bool inMark = marked && k == 0;
                    int width = fm.horizontalAdvance(ends[k]);
                    if (inMark && width > 0)
                        p->fillRect(QRect(at, cell.top() + 1, width, cell.height() - 2), markBack);
                    p->setPen(inMark ? markInk : ink);
                    p->drawText(
                        QRect(at, cell.top(), std::max(0, cell.right() - at), cell.height()),
                        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ends[k]);
                    at += width;
                }
                marked = true;
            }
            x = end;
        }
        p->restore();
    }

    // The first stop beyond x, or, past the last one, the next multiple of a step counted from the
    // left edge. Stops at 40 and 80 give a step of 40, so x = 90 leads to (90 / 40 + 1) * 40 =
    // 120. Without stops the step is 32 dialog units: 64 pixels for a baseX of 8. The window must
    // be a list box, as the control is used unchecked; paint makes sure of that.
    static int NextTab(const Window *w, int x) {
        int step;
        const std::vector<int> &tabs = ControlOf<ListBox>(w)->tabs;
        if (tabs.empty()) {
            Window *d = Win(w->parent);
            step = 32 * (d ? d->baseX : 4) / 4;
        } else {
            for (int t : tabs)
                if (t > x)
                    return t;
            step = tabs.size() >= 2 ? tabs.back() - tabs[tabs.size() - 2] : tabs.back();
        }
        // Two equal last stops, or a single stop at 0, would otherwise divide by zero below.
        step = std::max(1, step);
        return (x / step + 1) * step;
    }

  private:
    WORD h_;
};

QWidget *ListBox::Create(Window *w, const char *, QWidget *parent) {
    // The handlers below capture the handle by value and look the window up when they run, since a
    // pointer could outlive the window.
    WORD h = w->handle;
    QListView *v;
    if (w->style & LBS_OWNERDATA) {
        v = new QListView(parent);
        source_ = new TextSourceModel(h, v);
        v->setModel(source_);
        // Scrolling by item keeps a table of one number a line; by pixel it needs none.
        v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    } else {
        v = new QListWidget(parent);
    }
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setUniformItemSizes(true); // only the lines shown are asked for
    // The view does not take ownership of a delegate; having the view as its parent is what gets
    // it deleted.
    v->setItemDelegate(new TabDelegate(h, v));
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setTextElideMode(Qt::ElideNone);
    // Must come after setModel, which gives the view a new selection model. The quiet test keeps
    // selection changes made by messages from being reported, so the dialog hears of the user's
    // changes and not of its own.
    QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, v, [h] {
        Window *w = WinOf(h);
        if (w && !w->quiet && (w->style & LBS_NOTIFY))
            Notify(w, LBN_SELCHANGE);
    });
    QObject::connect(v, &QAbstractItemView::doubleClicked, v, [h] {
        Window *w = WinOf(h);
        if (w && (w->style & LBS_NOTIFY))
            Notify(w, LBN_DBLCLK);
    });
    return v;
}

// Serves both kinds of list through the view's model and selection model; l is null for owner
// data. Without a live list view the message goes to the base class.
LRESULT ListBox::Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    auto *v = qobject_cast<QListView *>(w->widget);
    auto *l = qobject_cast<QListWidget *>(v);
    if (!v || (!l && !source_))
        return Control::Proc(w, msg, wp, lp);
    // Marks the window quiet while the message is handled, which the selectionChanged handler from
    // Create checks.
    Quiet q(w);
    QItemSelectionModel *sel = v->selectionModel();
    const int count = v->model()->rowCount();
    // Callers of 16-bit habits pass -1 as 0xFFFF; a longer list has a line of that number.
    const int index = wp == 0xFFFF && count <= 0xFFFF ? -1 : int(intptr_t(wp));
    const bool inRange = index >= 0 && index < count;
    const QModelIndex at = inRange ? v->model()->index(index, 0) : QModelIndex();
    // The row must be in range: QListWidget::item answers null for others, and the result is used
    // unchecked.
    auto text = [&](int i) { return l ? FromQt(l->item(i)->text()) : source_->Text(i); };
    switch (msg) {
    case LB_SETCURSEL:
        // An index of -1 is the way to deselect, and it too answers LB_ERR. Clearing the selection
        // leaves the current item in place, so that is reset separately.
        if (!inRange) {
            sel->clearSelection();
            sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
            return LB_ERR;
        }
        sel->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        v->scrollTo(at);
        return index;
    case LB_SETSEL: {
        // For this message wp is the on/off flag and the row sits in the low word of lp, read as
        // signed: 0xFFFF becomes -1 and is refused.
        int i = int(int16_t(LOWORD(lp)));
        if (i < 0 || i >= count)
            return LB_ERR;
        sel->select(v->model()->index(i, 0),
                    wp ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        return 0;
    }
    case LB_GETCURSEL: {
        auto rows = sel->selectedRows();
        return rows.isEmpty() ? LB_ERR : rows.first().row();
    }
    case LB_GETSEL:
        return inRange ? (sel->isSelected(at) ? 1 : 0) : LB_ERR;
    case LB_GETTEXT: {
        // As in Windows the buffer has no size: it must hold LB_GETTEXTLEN + 1 bytes.
        if (!inRange || !lp)
            return LB_ERR;
        std::string s = text(index);
        memcpy(reinterpret_cast<char *>(lp), s.c_str(), s.size() + 1);
        return LRESULT(s.size());
    }
    case LB_GETTEXTLEN:
        return inRange ? LRESULT(text(index).size()) : LB_ERR;
    case LB_GETCOUNT:
        return count;
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        for (int k = 0; k < count; k++) {
            // The search starts after index, wraps round and tries index itself last: with 5 lines
            // and index 2 the order is 3, 4, 0, 1, 2. A negative index searches from the top.
            int i = index < 0 ? k : (index + 1 + k) % count;
            if (ToQt(text(i).c_str()).startsWith(s, Qt::CaseInsensitive)) {
                if (msg == LB_SELECTSTRING)
                    sel->setCurrentIndex(v->model()->index(i, 0),
                                         QItemSelectionModel::ClearAndSelect);
                return i;
            }
        }
        return LB_ERR;
    }
    case LB_SETTABSTOPS: {
        Window *d = Win(w->parent);
        int bx = d ? d->baseX : 4;
        tabs.clear();
        const int *stops = reinterpret_cast<const int *>(lp);
        // Dialog units become pixels with the parent's base width: a stop of 20 with baseX 8 lands
        // at 40. Multiplying first keeps the precision. No stops, or a null pointer, leaves the
        // list empty and so restores the default spacing.
        for (WPARAM i = 0; stops && i < wp; i++)
            tabs.push_back(stops[i] * bx / 4);
        // The view knows nothing of the tab stops, so it has to be told to repaint.
        v->viewport()->update();
        return TRUE;
    }
    case LB_GETTOPINDEX: {
        // Probes a point just inside the viewport's corner; an empty list has no line there and
        // answers 0.
        QModelIndex top = v->indexAt(QPoint(2, 2));
        return top.isValid() ? top.row() : 0;
    }
    case LB_SETTOPINDEX:
        if (!inRange)
            return LB_ERR;
        v->scrollTo(at, QAbstractItemView::PositionAtTop);
        return 0;
    case WM_SETREDRAW:
        v->setUpdatesEnabled(wp != 0);
        v->viewport()->setUpdatesEnabled(wp != 0);
        return 0;
    case LB_RESETCONTENT:
        if (l)
            l->clear();
        else
            source_->SetCount(0);
        return 0;
    case LB_SETCOUNT:
        // Rows are ints in Qt, so larger counts are refused, as are lists of strings, whose count
        // follows from their items.
        if (l || intptr_t(wp) < 0 || wp > WPARAM(INT32_MAX))
            return LB_ERR;
        if (auto rows = sel->selectedRows(); !rows.isEmpty() && rows.first().row() >= int(wp)) {
            // The selected line goes: nothing is selected (the view would choose a neighbour).
            sel->clearSelection();
            sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        }
        source_->SetCount(int(wp));
        return 0;
    case LB_SETTEXTPROC:
        if (l)
            return LB_ERR;
        source_->SetProc(reinterpret_cast<LBTEXTPROC>(lp));
        return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_GETITEMDATA:
    case LB_SETITEMDATA:
    case LB_DIR:
        // An owner-data list stores no strings or item data, so these messages fail there.
        return l ? StringProc(w, l, msg, wp, index, lp) : LB_ERR;
    default:
        return Control::Proc(w, msg, wp, lp);
    }
}

// The messages only a list of strings answers.
LRESULT ListBox::StringProc(Window *w, QListWidget *l, UINT msg, WPARAM wp, int index, LPARAM lp) {
    const int count = l->count();
    switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString s = ToQt(reinterpret_cast<const char *>(lp));
        // LB_INSERTSTRING takes the given place even in a sorted list. With 3 lines, index 1
        // inserts before the second, -1 or 3 appends, and 7 is refused below before anything is
        // inserted.
        int at =
            msg == LB_ADDSTRING
                ? ((w->style & LBS_SORT) ? SortedPosition(
                                               count, [l](int i) { return l->item(i)->text(); }, s)
                                         : count)
                : (index < 0 || index > count ? count : index);
        if (msg == LB_INSERTSTRING && index >= 0 && index > count)
            return LB_ERR;
        l->insertItem(at, s);
        return at;
    }
    case LB_DELETESTRING:
        if (index < 0 || index >= count)
            return LB_ERR;
        // takeItem removes the item from the list and hands over its ownership, so it must be
        // deleted here. The answer is the number of lines left.
        delete l->takeItem(index);
        return count - 1;
    case LB_GETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        // Item data lives in the item's UserRole as a 64-bit value; an item that was never given
        // any answers 0.
        return LRESULT(l->item(index)->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        l->item(index)->setData(Qt::UserRole, qlonglong(lp));
        return 0;
    default: { // LB_DIR
        std::vector<std::string> entries;
        std::string pattern = lp ? reinterpret_cast<const char *>(lp) : "*";
        size_t slash = pattern.rfind('/');
        std::string dir =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
        std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        if (!DirEntries(dir, mask.empty() ? "*" : mask, UINT(wp), &entries))
            return LB_ERR;
        // Stays LB_ERR when nothing matches. Entries are appended in the order DirEntries gives
        // them, whatever LBS_SORT says, and the answer is the index of the last one.
        int last = LB_ERR;
        for (const std::string &e : entries) {
            l->addItem(ToQt(e.c_str()));
            last = l->count() - 1;
        }
        return last;
    }
    }
}

} // namespace

// The class is local to this file, so other code gets a list box through here. The widget comes
// later, from Create; until then Proc passes messages to the base class.
std::unique_ptr<Control> MakeListBox() {
    return std::make_unique<ListBox>();
}

} // namespace datapop::user
