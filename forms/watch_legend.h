#pragma once

#include "operations/watch.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <vector>

namespace fathomer {

// The legend of a watch as a table: a row a host, in its line's colour, with
// its last, mean, least and greatest round trip, its jitter and its loss. A
// screen reader reads a row's first cell as the whole row in words
// ("mirror.example: last 23 ms, mean 24 ms, ..."), and each other cell with
// its column's name.
class WatchLegend final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WatchLegend(const Watch& watch, QObject* parent = nullptr);

    // Takes the hosts' figures as they are now, and colours for `base`.
    void refresh(const QColor& base);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const Watch& watch_;
    QStringList header_;
    std::vector<QStringList> rows_;
    QStringList sentences_;
    QColor base_;
};

} // namespace fathomer
