#include "platform/widgets/accessible_list.h"

#include "platform/widgets/controls.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace fathomer {

namespace {

// One row of a list, by its place: what it reads is whatever row is there.
class AccessibleRow final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    AccessibleRow(ListField& list, int row) : list_(&list), row_(row) {}

    const ListField* list() const { return list_; }

    bool isValid() const override { return list_ && row_ < list_->accessibleRows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? list_->rowReading(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect shown = list_->rowRect(row_);
        return {list_->viewport()->mapToGlobal(shown.topLeft()), shown.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = s.focusable = true;
        s.selected = list_->isRowSelected(row_);
        s.focused = list_->hasFocus() && list_->currentIndex().row() == row_;
        if (!list_->viewport()->rect().intersects(list_->rowRect(row_)))
            s.offscreen = s.invisible = true;
        return s;
    }

    bool isSelected() const override { return isValid() && list_->isRowSelected(row_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ListField> list_;
    const int row_;
};

} // namespace

AccessibleList::AccessibleList(ListField& list) : QAccessibleWidget(&list, QAccessible::List) {}

AccessibleList::~AccessibleList() {
    for (const auto& [row, id] : rows_)
        QAccessible::deleteAccessibleInterface(id);
}

AccessibleList* AccessibleList::existing(ListField& list) {
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<AccessibleList*>(QAccessible::queryAccessibleInterface(&list));
}

ListField& AccessibleList::list() const {
    return *static_cast<ListField*>(widget());
}

void AccessibleList::tellEachSeen(QAccessible::Event what) {
    std::vector<int> seen;
    seen.reserve(rows_.size());
    for (const auto& [row, id] : rows_)
        if (row < childCount())
            seen.push_back(row);
    std::sort(seen.begin(), seen.end(), std::greater<>());
    for (const int row : seen) {
        QAccessibleEvent event(&list(), what);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleList::forgetRows() {
    // Told while each row can still be read.
    tellEachSeen(QAccessible::ObjectDestroyed);
    for (const auto& [row, id] : rows_)
        QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
    made_.clear();
}

void AccessibleList::tellRenamed() {
    tellEachSeen(QAccessible::NameChanged);
}

void* AccessibleList::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

int AccessibleList::childCount() const {
    return list().accessibleRows();
}

QAccessibleInterface* AccessibleList::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    auto [kept, made] = rows_.try_emplace(index, 0);
    if (made) {
        kept->second = QAccessible::registerAccessibleInterface(new AccessibleRow(list(), index));
        made_.push_back(index);
        if (rows_.size() > kRowsKept && !trimAsked_) {
            trimAsked_ = true;
            // Found again by the list, in case this interface is gone by then.
            QTimer::singleShot(0, &list(), [&shown = list()] {
                if (auto* self = dynamic_cast<AccessibleList*>(
                        QAccessible::queryAccessibleInterface(&shown)))
                    self->keepRecentRows();
            });
        }
    }
    return QAccessible::accessibleInterface(kept->second);
}

void AccessibleList::keepRecentRows() {
    trimAsked_ = false;
    const int current = list().currentIndex().row();
    bool spared = false;
    while (rows_.size() > kRowsKept && !made_.empty()) {
        const int row = made_.front();
        made_.pop_front();
        if (row == current && !spared) {
            // The focused row's object is the one a screen reader holds.
            made_.push_back(row);
            spared = true;
            continue;
        }
        if (const auto kept = rows_.find(row); kept != rows_.end()) {
            QAccessible::deleteAccessibleInterface(kept->second);
            rows_.erase(kept);
        }
    }
}

int AccessibleList::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const AccessibleRow*>(child);
    return row && row->list() == &list() && row->isValid() ? row->rowIndex() : -1;
}

QAccessibleInterface* AccessibleList::childAt(int x, int y) const {
    const QModelIndex index = list().indexAt(list().viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* AccessibleList::focusChild() const {
    return list().hasFocus() ? child(list().currentIndex().row()) : nullptr;
}

QAccessibleInterface* AccessibleList::cellAt(int row, int column) const {
    return column == 0 ? child(row) : nullptr;
}

QList<int> AccessibleList::selectedRows() const {
    QList<int> out;
    if (const QItemSelectionModel* selections = list().selectionModel())
        for (const QModelIndex& index : selections->selectedRows())
            if (index.row() < childCount())
                out << index.row();
    std::sort(out.begin(), out.end());
    return out;
}

int AccessibleList::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

int AccessibleList::selectedCellCount() const {
    return selectedRowCount();
}

QList<QAccessibleInterface*> AccessibleList::selectedCells() const {
    QList<QAccessibleInterface*> out;
    for (const int row : selectedRows())
        out << child(row);
    return out;
}

bool AccessibleList::isRowSelected(int row) const {
    return row >= 0 && row < childCount() && list().isRowSelected(row);
}

bool AccessibleList::selectRow(int row) {
    return changeSelection(row, QItemSelectionModel::Select);
}

bool AccessibleList::unselectRow(int row) {
    return changeSelection(row, QItemSelectionModel::Deselect);
}

bool AccessibleList::changeSelection(int row, QItemSelectionModel::SelectionFlag how) {
    if (row < 0 || row >= childCount() || !list().selectionModel())
        return false;
    list().selectionModel()->select(list().model()->index(row, 0), how | QItemSelectionModel::Rows);
    return true;
}

} // namespace fathomer
