#include "forms/history_table.h"

#include "probe/probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fathomer {

HistoryTable::HistoryTable(ListField& hosts, ListField& averages, QObject* parent)
    : QObject(parent), hosts_(hosts), averages_(averages) {
    linkSelection(hosts_, averages_);
    linkSelection(averages_, hosts_);
    hosts_.setRowReading([this](int row) { return readingOf(row); });
    averages_.setRowReading([this](int row) { return readingOf(row); });
    // Clear All leaves nothing to order: the next rows come in the order measured.
    connect(hosts_.model(), &QAbstractItemModel::modelReset, this, [this] { sortedRows_ = -1; });
    connect(averages_.model(), &QAbstractItemModel::modelReset, this,
            [this] { exactMeans_.clear(); });
}

QString HistoryTable::readingOf(int row) const {
    const QString host = hosts_.itemText(row), average = averages_.itemText(row);
    if (average.isEmpty())
        return host;
    // A lost sample is stored in the list as its number, so it is recognised by comparing text.
    if (average == QString::number(kLostSample))
        return host + QStringLiteral(", no answer");
    return host + QStringLiteral(", ") + average + QStringLiteral(" ms");
}

void HistoryTable::linkSelection(ListField& from, ListField& to) {
    QItemSelectionModel* source = from.selectionModel();
    connect(source, &QItemSelectionModel::selectionChanged, this, [this, &from, &to] {
        if (linking_)
            return;
        linking_ = true;
        QItemSelection same;
        for (const QItemSelectionRange& range : from.selectionModel()->selection()) {
            // The other list may be shorter for a moment. With 2 rows there, a range 1 to 2 is cut
            // to row 1, and a range starting at 2 is dropped.
            const int bottom = std::min(range.bottom(), to.count() - 1);
            if (range.top() <= bottom)
                same.select(to.model()->index(range.top(), 0), to.model()->index(bottom, 0));
        }
        to.selectionModel()->select(same, QItemSelectionModel::ClearAndSelect);
        linking_ = false;
    });
    connect(source, &QItemSelectionModel::currentRowChanged, this,
            [this, &to](const QModelIndex& current) {
                if (linking_)
                    return;
                linking_ = true;
                // NoUpdate moves the current row alone; the selection is copied by the handler
                // above.
                to.selectionModel()->setCurrentIndex(to.model()->index(current.row(), 0),
                                                     QItemSelectionModel::NoUpdate);
                linking_ = false;
            });
}

int HistoryTable::count() const {
    return std::max(hosts_.count(), averages_.count());
}

void HistoryTable::noteExactMean(double ms) {
    if (averages_.count() == 0)
        return;
    exactMeans_.resize(static_cast<size_t>(averages_.count()),
                       std::numeric_limits<double>::quiet_NaN());
    exactMeans_.back() = ms;
}

std::optional<double> HistoryTable::exactMeanOf(const std::vector<int>& added, int row) const {
    if (row < 0 || static_cast<size_t>(row) >= added.size())
        return std::nullopt;
    const auto at = static_cast<size_t>(added[static_cast<size_t>(row)]);
    if (at >= exactMeans_.size() || std::isnan(exactMeans_[at]))
        return std::nullopt;
    return exactMeans_[at];
}

HistoryRows HistoryTable::rows() const {
    HistoryRows out;
    out.reserve(static_cast<size_t>(count()));
    const std::vector<int> added = averages_.addedOrder();
    for (int i = 0; i < count(); ++i)
        out.push_back({hosts_.itemText(i), averages_.itemText(i), exactMeanOf(added, i)});
    return out;
}

HistoryRows HistoryTable::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : hosts_.selectionModel()->selectedRows())
        rows << index.row();
    // Qt returns selected rows in no promised order, so they are sorted into the order shown.
    std::sort(rows.begin(), rows.end());
    HistoryRows out;
    for (int row : rows)
        out.push_back({hosts_.itemText(row), averages_.itemText(row)});
    return out;
}

void HistoryTable::sortFastestFirst() {
    // The engine adds a host and its average in one step, so the lists are
    // always as long as each other when a user can sort.
    HistoryRows pairs = rows();
    pairs.resize(static_cast<size_t>(std::min(hosts_.count(), averages_.count())));
    const std::vector<int> order = fastestFirstOrder(pairs);
    hosts_.showInOrder(order);
    averages_.showInOrder(order);
    // Set after the reordering, because a reset of the hosts' model puts it back to -1.
    sortedRows_ = count();
}

void HistoryTable::showMeasuredOrder() {
    for (ListField* list : {&hosts_, &averages_}) {
        const std::vector<int> added = list->addedOrder();
        // Inverts the permutation: added[shown] is a row's place when measured, order[place] is
        // where it is shown now. If A, B, C are shown as C, A, B, added is 2, 0, 1 and order
        // becomes 1, 2, 0, which picks A, B, C again.
        std::vector<int> order(added.size());
        for (size_t shown = 0; shown < added.size(); ++shown)
            order[static_cast<size_t>(added[shown])] = static_cast<int>(shown);
        list->showInOrder(order);
    }
    sortedRows_ = -1;
}

HistoryTable::Order HistoryTable::order() const {
    if (sortedRows_ < 0)
        return Order::Measured;
    // Sorted with 5 rows, the table is FastestFirst while it has 5 and Mixed once a sixth is
    // added.
    return count() == sortedRows_ ? Order::FastestFirst : Order::Mixed;
}

} // namespace fathomer
