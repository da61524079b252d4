#include "forms/watch_legend.h"

#include "forms/watch_graph.h"
#include "operations/watch_report.h"

#include <QColor>

namespace fathomer {

WatchLegend::WatchLegend(const Watch& watch, QObject* parent)
    : QAbstractTableModel(parent), watch_(watch), header_(legendHeader()) {
    refresh(Qt::black);
}

void WatchLegend::refresh(const QColor& base) {
    base_ = base;
    const bool grows = rows_.empty() && !watch_.hosts().empty();
    if (grows)
        beginResetModel();
    rows_ = legendRows(watch_.hosts());
    sentences_.clear();
    for (const WatchedHost& host : watch_.hosts())
        sentences_ << legendSentence(host);
    if (grows)
        endResetModel();
    else if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int WatchLegend::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WatchLegend::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(header_.size());
}

QVariant WatchLegend::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QStringList& row = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    const QString cell = column < row.size() ? row[column] : QString();
    switch (role) {
    case Qt::DisplayRole:
        return cell;
    case Qt::AccessibleTextRole:
        if (column == 0)
            return sentences_.value(index.row());
        return cell.isEmpty() ? QString() : header_[column] + QLatin1Char(' ') + cell;
    case Qt::DecorationRole:
        if (column == 0)
            return WatchGraph::hostColour(index.row(), base_);
        return {};
    case Qt::TextAlignmentRole:
        return column == 0 || row.size() < 3 ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                             : int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // A reason too long for its cell, whole.
        return row.size() < 3 && column == 1 ? cell : QVariant();
    default:
        return {};
    }
}

QVariant WatchLegend::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= header_.size())
        return {};
    if (role == Qt::DisplayRole)
        return header_[section];
    return {};
}

} // namespace fathomer
