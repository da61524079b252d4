#include "platform/widgets/text_list_model.h"

namespace fathomer {

int TextListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size();
}

QVariant TextListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row());
    return {};
}

Qt::ItemFlags TextListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TextListModel::append(const QString& text) {
    const int row = size();
    beginInsertRows({}, row, row);
    rows_.push_back({text, row});
    endInsertRows();
}

void TextListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void TextListModel::reorder(const std::vector<int>& order) {
    const size_t n = order.size();
    if (n > rows_.size())
        return;
    std::vector<int> placeOf(rows_.size(), -1); // old row -> new row
    for (size_t i = 0; i < n; ++i) {
        const int old = order[i];
        if (old < 0 || static_cast<size_t>(old) >= n || placeOf[static_cast<size_t>(old)] >= 0)
            return; // not an order of the first n rows
        placeOf[static_cast<size_t>(old)] = static_cast<int>(i);
    }
    for (size_t i = n; i < rows_.size(); ++i)
        placeOf[i] = static_cast<int>(i);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::deque<Row> next;
    for (size_t i = 0; i < n; ++i)
        next.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
    for (size_t i = n; i < rows_.size(); ++i)
        next.push_back(std::move(rows_[i]));
    rows_.swap(next);
    // The selection model keeps every selected row as an index of its own
    // while the layout changes, so moving each index moves the selection.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to << index(placeOf[static_cast<size_t>(old.row())], old.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> TextListModel::appendOrder() const {
    std::vector<int> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_)
        out.push_back(r.appended);
    return out;
}

} // namespace fathomer
