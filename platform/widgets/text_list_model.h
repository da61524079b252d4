#pragma once

#include <QAbstractListModel>
#include <QString>

#include <deque>
#include <vector>

namespace fathomer {

// The rows of one history list, in the order shown. Each row remembers its
// place in the order of appending, so the rows can be shown in another order
// and put back.
class TextListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void append(const QString& text);
    void clear();
    int size() const { return static_cast<int>(rows_.size()); }
    // The text of a row shown; `row` must be in range.
    const QString& text(int row) const { return rows_[static_cast<size_t>(row)].text; }

    // Shows the rows in a new order: the row shown at i is the one that was
    // shown at order[i]. `order` holds each of the first order.size() rows
    // once (anything else is ignored); rows past them keep their places.
    // Selections and the current row follow their rows.
    void reorder(const std::vector<int>& order);
    // For each row shown, its place in the order of appending.
    std::vector<int> appendOrder() const;

private:
    struct Row {
        QString text;
        int appended; // 0 for the first row ever appended since the last clear
    };
    // A deque grows a block at a time: a history of tens of thousands of
    // rows is never copied whole to grow, nor held with room for as many
    // again.
    std::deque<Row> rows_;
};

} // namespace fathomer
