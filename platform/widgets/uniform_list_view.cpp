#include "platform/widgets/uniform_list_view.h"

#include <QAccessible>
#include <QCursor>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStylePainter>

#include <algorithm>

namespace fathomer {

UniformListView::UniformListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
    setWordWrap(false);
}

int UniformListView::rowHeight() const {
    if (rowHeight_ == 0) {
        // What the item delegate asks of the style for one line of text.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = QStringLiteral("Xg");
        rowHeight_ = std::max(
            1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
    }
    return rowHeight_;
}

QRect UniformListView::rowRect(int row) const {
    const int h = rowHeight();
    return {0, (row - topRow()) * h, viewport()->width(), h};
}

bool UniformListView::isRowSelected(int row) const {
    return selectionModel() && model() && selectionModel()->isSelected(indexOfRow(row));
}

int UniformListView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformListView::topRow() const {
    return verticalScrollBar()->value();
}

int UniformListView::pageRows() const {
    return std::max(1, viewport()->height() / rowHeight());
}

QModelIndex UniformListView::indexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

bool UniformListView::rowsIn(const QRect& rect, int& first, int& last) const {
    const QRect r = rect.normalized();
    if (r.right() < 0 || r.left() >= viewport()->width() || r.bottom() < 0)
        return false;
    const int h = rowHeight();
    first = std::max(0, topRow() + std::max(0, r.top()) / h);
    last = std::min(rows() - 1, topRow() + r.bottom() / h);
    return first <= last;
}

QRect UniformListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    return rowRect(index.row());
}

QModelIndex UniformListView::indexAt(const QPoint& point) const {
    int first = 0, last = 0;
    if (!model() || !rowsIn(QRect(point, QSize(1, 1)), first, last))
        return {};
    return indexOfRow(first);
}

void UniformListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    const int row = index.row(), top = topRow(), page = pageRows();
    int next = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            next = row;
        else if (row >= top + page)
            next = row - page + 1;
        break;
    case PositionAtTop:
        next = row;
        break;
    case PositionAtBottom:
        next = row - page + 1;
        break;
    case PositionAtCenter:
        next = row - page / 2;
        break;
    }
    verticalScrollBar()->setValue(next);
}

void UniformListView::doItemsLayout() {
    // Nothing to lay out: the scroll bars and a repaint are all a change needs.
    QAbstractItemView::doItemsLayout();
}

void UniformListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    updateGeometries();
    // Only rows that can be seen need painting.
    if (start <= topRow() + pageRows())
        viewport()->update(QRect(0, (start - topRow()) * rowHeight(), viewport()->width(),
                                 (end - start + 1) * rowHeight()));
}

void UniformListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

void UniformListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void UniformListView::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    // dy counts rows.
    viewport()->scroll(0, dy * rowHeight());
}

void UniformListView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
}

void UniformListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rowHeight_ = 0;
    QListView::changeEvent(event);
}

int UniformListView::horizontalOffset() const {
    return 0;
}

int UniformListView::verticalOffset() const {
    return topRow() * rowHeight();
}

QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return indexOfRow(0);
    // A page keeps one row of the last in view, as QListView does.
    const int page = std::max(1, pageRows() - 1);
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return indexOfRow(std::clamp(row, 0, count - 1));
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel())
        return;
    QItemSelection selection;
    int first = 0, last = 0;
    if (model() && rowsIn(rect, first, last))
        selection.select(indexOfRow(first), indexOfRow(last));
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    const int h = rowHeight();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const QRect rect(0, (range.top() - topRow()) * h, shown.width(),
                         (range.bottom() - range.top() + 1) * h);
        region += rect.intersected(shown);
    }
    return region;
}

QModelIndexList UniformListView::selectedIndexes() const {
    return selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
}

void UniformListView::updateGeometries() {
    const int count = rows(), page = pageRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    const int last = std::max(0, count - page);
    if (bar->minimum() < bar->maximum() && last > bar->maximum()) {
        // A bar already shown that only grows leaves the scroll area's
        // layout as it is: its relayout, queued at every change of range, is
        // not asked for. A history growing row by row costs one a row.
        const QSignalBlocker quiet(bar);
        bar->setRange(0, last);
    } else {
        bar->setRange(0, last);
    }
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

bool UniformListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

QSize UniformListView::viewportSizeHint() const {
    return {viewport()->width(), rows() * rowHeight()};
}

void UniformListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // QListView would number the row by a layout this view never makes.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void UniformListView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    if (QAccessible::isActive()) {
        if (!selected.isEmpty()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(selected.first().top());
            QAccessible::updateAccessibility(&event);
        }
        if (!deselected.isEmpty()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(deselected.first().top());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void UniformListView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QStylePainter painter(viewport());

    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QModelIndex hover = viewport()->underMouse()
                                  ? indexAt(viewport()->mapFromGlobal(QCursor::pos()))
                                  : QModelIndex();
    const QItemSelectionModel* selections = selectionModel();
    const QStyle::State base = option.state;
    const bool enabled = base & QStyle::State_Enabled;

    int first = 0, last = 0;
    if (!rowsIn(event->rect(), first, last))
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = base;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled)
            option.palette.setCurrentColorGroup(QPalette::Normal);
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

} // namespace fathomer
