#pragma once

#include <QAccessibleWidget>
#include <QItemSelectionModel>

#include <deque>
#include <unordered_map>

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
//
// Every row is counted and can be asked for by its place, but only the
// kRowsKept row objects made last are kept, and the current row's: a tool
// that walks every object of the window makes one for each row it passes,
// and keeping them all would leave each later change of the rows to be told
// to every one of them. An object let go stays valid until the window's
// event loop next runs, so that every object one request hands out (all the
// children at once) is still there when the answer is read; asking the list
// again for the row gives a new one.
class AccessibleList final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // Enough for every row a screen reader holds at once (those in view,
    // the focused one), few enough that a change told to each is quick.
    static constexpr size_t kRowsKept = 256;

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
    // Lets go of the row objects made longest ago, past kRowsKept, but for
    // the current row's.
    void keepRecentRows();

    // The object of each row kept, by row, and the rows in the order their
    // objects were made.
    mutable std::unordered_map<int, QAccessible::Id> rows_;
    mutable std::deque<int> made_;
    mutable bool trimAsked_ = false;
};

} // namespace fathomer
