#pragma once

#include <QListView>

namespace fathomer {

// A list view whose rows all have the height of one line of text, one below
// the other and as wide as the view. Where a row is follows from its number,
// so appending a row costs the same however long the list is: QListView lays
// every row out again after each insertion, which a history of thousands of
// hosts growing row by row cannot afford. Scrolling is by whole rows: the
// vertical scroll bar's value is the top row.
class UniformListView : public QListView {
    Q_OBJECT
public:
    explicit UniformListView(QWidget* parent = nullptr);

    int rowHeight() const;
    // Where row `row` is in the viewport, whether in view or not.
    QRect rowRect(int row) const;
    bool isRowSelected(int row) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = {}) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QModelIndexList selectedIndexes() const override;
    void updateGeometries() override;
    bool isIndexHidden(const QModelIndex& index) const override;
    QSize viewportSizeHint() const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    int rows() const;
    int topRow() const;
    // Rows that fit whole in the viewport, at least one.
    int pageRows() const;
    // The rows [first, last] the viewport rectangle `rect` touches, within the list.
    bool rowsIn(const QRect& rect, int& first, int& last) const;
    QModelIndex indexOfRow(int row) const;

    mutable int rowHeight_ = 0; // 0: to be measured
};

} // namespace fathomer
