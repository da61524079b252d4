#pragma once

#include "operations/history_rows.h"
#include "platform/widgets/controls.h"

#include <QObject>

#include <vector>

namespace fathomer {

// The two history lists as one table of rows, host beside average: shown in
// the order measured or fastest first, with one selection for both lists.
class HistoryTable : public QObject {
    Q_OBJECT
public:
    enum class Order {
        Measured,     // as the rows were added
        FastestFirst, // as sorted, no row added since
        Mixed,        // sorted, then rows added at the end
    };

    HistoryTable(ListField& hosts, ListField& averages, QObject* parent = nullptr);

    int count() const;
    // Every row, as shown.
    HistoryRows rows() const;
    // The selected rows, as shown; none when nothing is selected.
    HistoryRows selectedRows() const;
    QString hostAt(int row) const { return hosts_.itemText(row); }
    // A row as assistive technology reads it in either list: the host and
    // its average together ("mirror.example, 23 ms"; "no answer" for a host
    // that never answered).
    QString readingOf(int row) const;

    // The exact mean of the round trips of the row just added, which orders
    // it among rows of the same average.
    void noteExactMean(double ms);

    void sortFastestFirst();
    void showMeasuredOrder();
    Order order() const;

private:
    void linkSelection(ListField& from, ListField& to);
    // The exact mean of the row shown at `row`, `added` being the lists'
    // addedOrder().
    std::optional<double> exactMeanOf(const std::vector<int>& added, int row) const;

    ListField& hosts_;
    ListField& averages_;
    // By the order rows were added; NaN for a row without one (as read
    // from a file).
    std::vector<double> exactMeans_;
    int sortedRows_ = -1;  // the rows when last sorted; -1 in the order measured
    bool linking_ = false; // a selection is being copied to the other list
};

} // namespace fathomer
