// The report-view list over a QTreeWidget: its widget, its scrolling, double clicks, keys and
// label editing as the messages and notifications Windows' list sends, and its own messages
// (columns, rows with their texts, images, data and states, hit testing, geometry and scrolling).
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstring>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinNls.h"

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

void SetItemImage(HWND h, QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    if (h->smallImages && image >= 0 && size_t(image) < h->smallImages->images.size())
        item->setIcon(0, QIcon(h->smallImages->images[size_t(image)]));
    else
        item->setIcon(0, QIcon());
}

void CopyOut(const QString& text, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return;
    std::string s = qngui::FromQt(text);
    size_t n = std::min<size_t>(s.size(), size_t(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
}

bool ValidRow(QTreeWidget* t, int row) {
    return row >= 0 && row < t->topLevelItemCount();
}

UINT ItemState(QTreeWidget* t, int row, UINT mask) {
    if (!ValidRow(t, row)) return 0;
    UINT state = 0;
    QModelIndex index = t->model()->index(row, 0);
    if (t->selectionModel()->isSelected(index)) state |= LVIS_SELECTED;
    if (t->selectionModel()->currentIndex().isValid() && t->selectionModel()->currentIndex().row() == row)
        state |= LVIS_FOCUSED;
    return state & mask;
}

BOOL SetItemState(QTreeWidget* t, int row, UINT state, UINT mask) {
    auto* model = t->selectionModel();
    int first = row, last = row;
    if (row == -1) first = 0, last = t->topLevelItemCount() - 1;
    if (row < -1 || row >= t->topLevelItemCount()) return FALSE;
    for (int r = first; r <= last; ++r) {
        QModelIndex index = t->model()->index(r, 0);
        if (mask & LVIS_SELECTED)
            model->select(index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                          : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (model->currentIndex().row() == r)
                model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    return TRUE;
}

int InsertColumn(HWND h, QTreeWidget* t, int column, const LVCOLUMNA* info) {
    if (!info || column < 0) return -1;
    int count = t->columnCount();
    if (column > count) column = count;
    QTreeWidgetItem* header = t->headerItem();
    std::vector<QString> titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(header->text(i));
    titles.insert(titles.begin() + column,
                  (info->mask & LVCF_TEXT) && info->pszText ? qngui::ToQt(info->pszText) : QString());
    t->setColumnCount(count + 1);
    for (int i = 0; i <= count; ++i)
        header->setText(i, titles[size_t(i)]);
    if (column < count)
        for (int r = 0; r < t->topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = t->topLevelItem(r);
            for (int i = count; i > column; --i)
                item->setText(i, item->text(i - 1));
            item->setText(column, QString());
        }
    const int format = (info->mask & LVCF_FMT) ? info->fmt & LVCFMT_JUSTIFYMASK : LVCFMT_LEFT;
    h->columnFormats.insert(
        h->columnFormats.begin() + std::min<size_t>(size_t(column), h->columnFormats.size()), format);
    Qt::Alignment a = format == LVCFMT_RIGHT    ? Qt::AlignRight
                      : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
    header->setTextAlignment(column, a | Qt::AlignVCenter);
    if ((info->mask & LVCF_WIDTH) && info->cx >= 0) t->header()->resizeSection(column, info->cx);
    return column;
}

int InsertItem(HWND h, QTreeWidget* t, const LVITEMA* info) {
    if (!info || info->iSubItem != 0) return -1;
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    std::string text = (info->mask & LVIF_TEXT) && info->pszText ? info->pszText : "";
    item->setText(0, qngui::ToQt(text));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>((info->mask & LVIF_PARAM) ? info->lParam : 0));
    for (int c = 1; c < t->columnCount(); ++c)
        item->setText(c, QString());
    int index = std::clamp(info->iItem, 0, t->topLevelItemCount());
    if (h->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool ascending = h->style & LVS_SORTASCENDING;
        index = t->topLevelItemCount();
        for (int r = 0; r < t->topLevelItemCount(); ++r) {
            int cmp = lstrcmpiA(text.c_str(), qngui::FromQt(t->topLevelItem(r)->text(0)).c_str());
            if (ascending ? cmp < 0 : cmp > 0) {
                index = r;
                break;
            }
        }
    }
    t->insertTopLevelItem(index, item);
    SetItemImage(h, item, (info->mask & LVIF_IMAGE) ? info->iImage : 0);
    if (info->mask & LVIF_STATE) SetItemState(t, index, info->state, info->stateMask);
    return index;
}

BOOL SetItem(HWND h, QTreeWidget* t, const LVITEMA* info) {
    if (!info || !ValidRow(t, info->iItem)) return FALSE;
    QTreeWidgetItem* item = t->topLevelItem(info->iItem);
    if ((info->mask & LVIF_TEXT) && info->pszText) {
        if (info->iSubItem < 0 || info->iSubItem >= std::max(1, t->columnCount())) return FALSE;
        item->setText(info->iSubItem, qngui::ToQt(info->pszText));
    }
    if (info->iSubItem == 0) {
        if (info->mask & LVIF_IMAGE) SetItemImage(h, item, info->iImage);
        if (info->mask & LVIF_PARAM)
            item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(info->lParam));
        if (info->mask & LVIF_STATE) SetItemState(t, info->iItem, info->state, info->stateMask);
    }
    return TRUE;
}

BOOL GetItem(QTreeWidget* t, LVITEMA* info) {
    if (!info || !ValidRow(t, info->iItem)) return FALSE;
    QTreeWidgetItem* item = t->topLevelItem(info->iItem);
    if (info->mask & LVIF_TEXT) CopyOut(item->text(info->iSubItem), info->pszText, info->cchTextMax);
    if (info->mask & LVIF_IMAGE) info->iImage = item->data(0, kImageRole).toInt();
    if (info->mask & LVIF_PARAM) info->lParam = LPARAM(item->data(0, kDataRole).toLongLong());
    if (info->mask & LVIF_STATE) info->state = ItemState(t, info->iItem, info->stateMask);
    return TRUE;
}

int HitTest(HWND h, QTreeWidget* t, LVHITTESTINFO* info) {
    if (!info) return -1;
    QPoint vp = QPoint(info->pt.x, info->pt.y) + qngui::ClientOrigin(h) - t->viewport()->geometry().topLeft();
    QModelIndex index = vp.y() >= 0 ? t->indexAt(vp) : QModelIndex();
    if (!index.isValid()) {
        info->flags = LVHT_NOWHERE;
        info->iItem = -1;
        return -1;
    }
    info->flags = index.column() == 0 ? LVHT_ONITEMLABEL : LVHT_ONITEM;
    info->iItem = index.row();
    info->iSubItem = index.column();
    return index.row();
}

BOOL ItemRect(HWND h, QTreeWidget* t, int row, RECT* rect) {
    if (!rect || !ValidRow(t, row)) return FALSE;
    QRect r = t->visualRect(t->model()->index(row, 0));
    if (rect->left == LVIR_BOUNDS) {
        int left = t->header()->sectionViewportPosition(0);
        r = QRect(left, r.top(), t->header()->length(), r.height());
    }
    r.translate(t->viewport()->geometry().topLeft() - qngui::ClientOrigin(h));
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

int RowHeight(QTreeWidget* t) {
    int height = t->topLevelItemCount() ? t->visualRect(t->model()->index(0, 0)).height() : 0;
    return height > 0 ? height : std::max(QFontMetrics(t->font()).height() + 2, 18);
}

// The cells of a report list: a subitem's text starts 6 pixels into its cell, as Windows draws it
// (Qt's style puts it 3 in), so that an editor placed over a cell by Windows' measures covers the
// text it replaces.
class ReportCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == 0) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        opt.rect.adjust(kExtraTextMargin, 0, 0, 0);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() > 0) size.rwidth() += kExtraTextMargin;
        return size;
    }

private:
    static constexpr int kExtraTextMargin = 3;
};


} // namespace

namespace qngui {

QWidget* MakeListView(DWORD style, QWidget* parent) {
    auto* t = new QTreeWidget(parent);
    t->setItemDelegate(new ReportCells(t));
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setItemsExpandable(false);
    t->setAllColumnsShowFocus(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setHeaderHidden(style & LVS_NOCOLUMNHEADER);
    t->header()->setStretchLastSection(false);
    t->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    t->header()->setSectionsMovable(false);
    t->setIconSize(QSize(16, 16));
    t->setColumnCount(0);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    return t;
}

void ConnectListView(HWND h) {
    auto* t = static_cast<QTreeWidget*>(h->widget.data());
    auto scroll = [h](UINT message, int action) {
        if (!Live(h)) return;
        WORD code = 8; // SB_ENDSCROLL
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = 0;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = 3;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = 2;
            break;
        case QAbstractSlider::SliderMove:
            code = 5;
            break;
        default:
            break;
        }
        SendMessageA(h, message, code, 0);
    };
    QObject::connect(t->verticalScrollBar(), &QAbstractSlider::actionTriggered,
                     [scroll](int a) { scroll(WM_VSCROLL, a); });
    QObject::connect(t->horizontalScrollBar(), &QAbstractSlider::actionTriggered,
                     [scroll](int a) { scroll(WM_HSCROLL, a); });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, [h, t](QTreeWidgetItem* item, int column) {
        if (!Live(h)) return;
        NMITEMACTIVATE n;
        n.hdr.code = NM_DBLCLK;
        n.iItem = t->indexOfTopLevelItem(item);
        n.iSubItem = column;
        Notify(h, n.hdr);
    });
}

void ListViewStyleChanged(HWND h) {
    auto* t = static_cast<QTreeWidget*>(h->widget.data());
    t->setHeaderHidden(h->style & LVS_NOCOLUMNHEADER);
    t->setSelectionMode((h->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
}

// The window messages that the list answers in its own way: it wants arrows and characters, its
// parent hears of keys first, and a click can start label editing.
bool ListWindowMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (message) {
    case WM_GETDLGCODE:
        *result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return true;
    case WM_KEYDOWN: {
        NMLVKEYDOWN n;
        n.hdr.code = LVN_KEYDOWN;
        n.wVKey = WORD(w);
        Notify(h, n.hdr);
        *result = Live(h) ? DefWindowProcA(h, message, w, l) : 0;
        return true;
    }
    case WM_LBUTTONDOWN: {
        if (!(h->style & LVS_EDITLABELS)) return false;
        // The list's own label editing starts on a click on the focused row's first column:
        // its parent may refuse it.
        QPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        auto* t = static_cast<QTreeWidget*>(h->widget.data());
        QPoint vp = p + ClientOrigin(h) - t->viewport()->geometry().topLeft();
        QModelIndex index = t->indexAt(vp);
        bool wasFocused = index.isValid() && t->currentIndex().row() == index.row() && index.column() == 0;
        DefWindowProcA(h, message, w, l);
        if (wasFocused && Live(h)) {
            NMLVDISPINFOA n;
            n.hdr.code = LVN_BEGINLABELEDITA;
            n.item.iItem = index.row();
            Notify(h, n.hdr);
        }
        *result = 0;
        return true;
    }
    default:
        return false;
    }
}

bool ListViewMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message < LVM_FIRST || message >= LVM_FIRST + 0x100) return ListWindowMessage(h, message, w, l, result);
    auto* t = qobject_cast<QTreeWidget*>(h->widget.data());
    *result = 0;
    if (!t) return true;
    const int row = int(w);
    switch (message) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD mask = w ? DWORD(w) : ~DWORD(0);
        *result = LRESULT(h->listExStyle);
        h->listExStyle = (h->listExStyle & ~mask) | (DWORD(l) & mask);
        break;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        *result = LRESULT(h->listExStyle);
        break;
    case LVM_INSERTCOLUMNA:
        *result = InsertColumn(h, t, int(w), reinterpret_cast<const LVCOLUMNA*>(l));
        break;
    case LVM_GETCOLUMNA: {
        auto* info = reinterpret_cast<LVCOLUMNA*>(l);
        const int column = int(w);
        if (!info || column < 0 || column >= t->columnCount()) break;
        if (info->mask & LVCF_FMT)
            info->fmt = size_t(column) < h->columnFormats.size() ? h->columnFormats[size_t(column)] : 0;
        if (info->mask & LVCF_WIDTH) info->cx = t->header()->sectionSize(column);
        if (info->mask & LVCF_TEXT) CopyOut(t->headerItem()->text(column), info->pszText, info->cchTextMax);
        *result = TRUE;
        break;
    }
    case LVM_GETCOLUMNWIDTH:
        *result = int(w) >= 0 && int(w) < t->columnCount() ? t->header()->sectionSize(int(w)) : 0;
        break;
    case LVM_SETCOLUMNWIDTH:
        if (int(w) < 0 || int(w) >= t->columnCount()) break;
        t->header()->resizeSection(int(w), std::max(int(SHORT(LOWORD(DWORD(l)))), 0));
        *result = TRUE;
        break;
    case LVM_SETIMAGELIST:
        if (w != WPARAM(LVSIL_SMALL)) break;
        *result = reinterpret_cast<LRESULT>(h->smallImages);
        h->smallImages = reinterpret_cast<HIMAGELIST>(l);
        for (int r = 0; r < t->topLevelItemCount(); ++r)
            SetItemImage(h, t->topLevelItem(r), t->topLevelItem(r)->data(0, kImageRole).toInt());
        break;
    case LVM_INSERTITEMA:
        *result = InsertItem(h, t, reinterpret_cast<const LVITEMA*>(l));
        break;
    case LVM_SETITEMA:
        *result = SetItem(h, t, reinterpret_cast<const LVITEMA*>(l));
        break;
    case LVM_GETITEMA:
        *result = GetItem(t, reinterpret_cast<LVITEMA*>(l));
        break;
    case LVM_SETITEMTEXTA: {
        auto* info = reinterpret_cast<const LVITEMA*>(l);
        if (!info || !ValidRow(t, row) || info->iSubItem < 0 ||
            info->iSubItem >= std::max(1, t->columnCount()))
            break;
        t->topLevelItem(row)->setText(info->iSubItem, ToQt(info->pszText ? info->pszText : ""));
        *result = TRUE;
        break;
    }
    case LVM_GETITEMTEXTA: {
        auto* info = reinterpret_cast<LVITEMA*>(l);
        if (!info || !info->pszText || info->cchTextMax <= 0) break;
        info->pszText[0] = 0;
        if (!ValidRow(t, row)) break;
        CopyOut(t->topLevelItem(row)->text(info->iSubItem), info->pszText, info->cchTextMax);
        *result = LRESULT(std::strlen(info->pszText));
        break;
    }
    case LVM_SETITEMSTATE: {
        auto* info = reinterpret_cast<const LVITEMA*>(l);
        *result = info ? SetItemState(t, row, info->state, info->stateMask) : FALSE;
        break;
    }
    case LVM_GETITEMSTATE:
        *result = LRESULT(ItemState(t, row, UINT(l)));
        break;
    case LVM_DELETEITEM:
        if (!ValidRow(t, row)) break;
        delete t->takeTopLevelItem(row);
        *result = TRUE;
        break;
    case LVM_DELETEALLITEMS:
        t->clear();
        *result = TRUE;
        break;
    case LVM_GETITEMCOUNT:
        *result = t->topLevelItemCount();
        break;
    case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (int r = 0; r < t->topLevelItemCount(); ++r)
            if (ItemState(t, r, LVIS_SELECTED)) ++n;
        *result = n;
        break;
    }
    case LVM_GETNEXTITEM: {
        const UINT flags = UINT(l);
        *result = -1;
        for (int r = row + 1; r < t->topLevelItemCount(); ++r) {
            UINT state = ItemState(t, r, LVIS_SELECTED | LVIS_FOCUSED);
            if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
            if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
            *result = r;
            break;
        }
        break;
    }
    case LVM_HITTEST:
        *result = HitTest(h, t, reinterpret_cast<LVHITTESTINFO*>(l));
        break;
    case LVM_GETITEMRECT:
        *result = ItemRect(h, t, row, reinterpret_cast<RECT*>(l));
        break;
    case LVM_GETTOPINDEX: {
        QModelIndex index = t->indexAt(QPoint(1, 1));
        *result = index.isValid() ? index.row() : 0;
        break;
    }
    case LVM_GETCOUNTPERPAGE:
        *result = std::max(0, t->viewport()->height() / RowHeight(t));
        break;
    case LVM_ENSUREVISIBLE:
        if (!ValidRow(t, row)) break;
        t->scrollToItem(t->topLevelItem(row), QAbstractItemView::EnsureVisible);
        *result = TRUE;
        break;
    case LVM_SCROLL: {
        t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->value() + int(w));
        const int dy = int(l);
        if (dy) {
            int rows = t->verticalScrollMode() == QAbstractItemView::ScrollPerPixel
                           ? dy
                           : dy / (t->topLevelItemCount() ? std::max(1, RowHeight(t)) : 1);
            t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + rows);
        }
        *result = TRUE;
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace qngui
