#pragma once

#include <QAccessibleWidget>
#include <QItemSelectionModel>

#include <vector>

namespace fathomer {

class ListField;

// A history list as assistive technology reads it: a list of one column,
// whose items are its rows, each read by ListField::rowReading. As Qt's own
// list interface does, it offers a table interface, so that the bus tells
// readers the list manages its rows: they read the rows they need when they
// need them instead of keeping a copy. Rows are known by their place, so a
// row added, the rows cleared or put in another order cost the same however
// long the list is; Qt's own interface moves every row it has handed out at
// each change and keeps a persistent model index for each, which costs a
// history of thousands of rows growing row by row more at every row.
class AccessibleList final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit AccessibleList(ListField& list);
    ~AccessibleList() override;

    // The interface of `list` made so far, if assistive technology is on.
    static AccessibleList* existing(ListField& list);
    // Every row is gone: readers are told of each row they have seen.
    void forgetRows();
    // Every row now reads as the row in its place: readers are told of each
    // row they have seen.
    void tellRenamed();

    void* interface_cast(QAccessible::InterfaceType t) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    // What changed is read from the list itself: nothing to move.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    ListField& list() const;
    void tellEachSeen(QAccessible::Event what);
    bool changeSelection(int row, QItemSelectionModel::SelectionFlag how);

    mutable std::vector<QAccessible::Id> rows_; // 0: not asked for yet
};

} // namespace fathomer
