// listbox.cpp - list boxes over QListWidget: single selection, sorting, tab stops in dialog
// units, item data, directory listings, and LBN_ notifications when LBS_NOTIFY asks for them.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cstring>

#include "controls.h"

namespace datapop::user {
namespace {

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

    std::vector<int> tabs; // tab stops in pixels from the item's left edge
};

class TabDelegate : public QStyledItemDelegate {
  public:
    TabDelegate(WORD h, QObject *parent) : QStyledItemDelegate(parent), h_(h) {}
    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &idx) const override {
        QString text = idx.data().toString();
        Window *w = WinOf(h_);
        if (!ControlOf<ListBox>(w) || !text.contains('\t')) {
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
        step = std::max(1, step);
        return (x / step + 1) * step;
    }

  private:
    WORD h_;
};

QWidget *ListBox::Create(Window *w, const char *, QWidget *parent) {
    WORD h = w->handle;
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
    return l;
}

LRESULT ListBox::Proc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    auto *l = qobject_cast<QListWidget *>(w->widget);
    if (!l)
        return Control::Proc(w, msg, wp, lp);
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
        tabs.clear();
        const int *stops = reinterpret_cast<const int *>(lp);
        for (WPARAM i = 0; stops && i < wp; i++)
            tabs.push_back(stops[i] * bx / 4);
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
        return Control::Proc(w, msg, wp, lp);
    }
}

} // namespace

std::unique_ptr<Control> MakeListBox() {
    return std::make_unique<ListBox>();
}

} // namespace datapop::user
