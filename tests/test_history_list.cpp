// The history list control: rows shown in another order and back, the
// membership check whatever the order, and the view of thousands of rows
// (rows by arithmetic, scrolling by rows, keys and clicks, the list as
// assistive technology reads it).

#include "forms/shared_averages.h"
#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

QStringList shown(const ListField& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.itemText(i);
    return out;
}

QList<int> selectedRows(const ListField& list) {
    QList<int> rows;
    for (const QModelIndex& i : list.selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void fill(ListField& list, int n) {
    for (int i = 0; i < n; ++i)
        list.addItem(QStringLiteral("host%1").arg(i));
}

} // namespace

TEST(HistoryList, ShowsRowsInAnotherOrderAndKeepsWhatItHolds) {
    ListField list;
    for (const char* h : {"a", "b", "c", "d"})
        list.addItem(QString::fromLatin1(h));
    list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select);
    list.selectionModel()->setCurrentIndex(list.model()->index(3, 0),
                                           QItemSelectionModel::NoUpdate);

    list.showInOrder({2, 0, 3, 1});
    EXPECT_EQ(shown(list), QStringList({"c", "a", "d", "b"}));
    EXPECT_EQ(list.addedOrder(), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(selectedRows(list), QList<int>({3})) << "the selection stays on b";
    EXPECT_EQ(list.currentIndex().row(), 2) << "the current row stays on d";
    EXPECT_EQ(list.itemText(4), "") << "the index equal to the count reads as empty";
    EXPECT_EQ(list.itemText(-1), "");

    // A row added now goes at the end; the first rows in a new order keep it there.
    list.addItem(QStringLiteral("e"));
    EXPECT_EQ(shown(list), QStringList({"c", "a", "d", "b", "e"}));
    list.showInOrder({1, 3, 0, 2});
    EXPECT_EQ(shown(list), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(list.addedOrder(), (std::vector<int>{0, 1, 2, 3, 4}));

    // What is not an order of the first rows changes nothing.
    for (const std::vector<int>& bad :
         std::vector<std::vector<int>>{{0, 0}, {1}, {0, 1, 2, 3, 4, 5}, {-1, 0}, {0, 2}}) {
        list.showInOrder(bad);
        EXPECT_EQ(shown(list), QStringList({"a", "b", "c", "d", "e"}));
    }

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.itemText(0), "");
    list.addItem(QStringLiteral("f"));
    EXPECT_EQ(list.addedOrder(), (std::vector<int>{0}));
}

// Rows of the same average share one text; every text, plain or not, is
// given back exactly as it came.
TEST(HistoryList, EqualAveragesShareOneTextAndNoneChanges) {
    SharedAverages averages;
    const struct {
        const char* text;
        bool shared;
    } cases[] = {
        {"12", true},   {"0", true},   {"3000", true},  {" 12", false}, {"012", false},
        {"+12", false}, {"-1", false}, {"3001", false}, {"", false},    {"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString first = averages.shared(QString::fromLatin1(c.text));
        const QString again = averages.shared(QString::fromLatin1(c.text));
        EXPECT_EQ(first, QString::fromLatin1(c.text));
        EXPECT_EQ(again, QString::fromLatin1(c.text));
        EXPECT_EQ(first.constData() == again.constData() && !first.isEmpty(), c.shared);
    }
    EXPECT_EQ(averages.shared(QStringLiteral("12")), "12") << "after \" 12\" and \"012\"";
}

// Rows lie one below the other at one height: where a row is drawn, the
// point that finds it, the scroll range, keys and clicks agree.
TEST(HistoryList, ThousandsOfRowsScrollAndAnswerByRow) {
    FormRig r;
    ListField& list = r.form->List1;
    fill(list, 4000);
    QCoreApplication::processEvents();

    const int h = list.rowHeight();
    ASSERT_GT(h, 5);
    const int page = list.viewport()->height() / h;
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 4000 - page);
    EXPECT_EQ(list.verticalScrollBar()->pageStep(), page);
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);

    list.setTopIndex(1234);
    const QModelIndex row1240 = list.model()->index(1240, 0);
    const QRect rect = list.visualRect(row1240);
    EXPECT_EQ(rect, QRect(0, 6 * h, list.viewport()->width(), h));
    EXPECT_EQ(list.indexAt(rect.center()).row(), 1240);
    EXPECT_EQ(list.indexAt(rect.topLeft()).row(), 1240);
    EXPECT_EQ(list.indexAt(rect.bottomLeft() + QPoint(0, 1)).row(), 1241);
    EXPECT_FALSE(list.indexAt(QPoint(list.viewport()->width(), 1)).isValid());

    // A click selects the row under it; Shift+click extends to another.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(selectedRows(list), QList<int>({1240}));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list.visualRect(list.model()->index(1242, 0)).center());
    EXPECT_EQ(selectedRows(list), QList<int>({1240, 1241, 1242}));

    // Keys move the current row, and the view follows it.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentIndex().row(), 1243);
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_EQ(list.currentIndex().row(), 1243 + page - 1);
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.currentIndex().row(), 3999);
    EXPECT_EQ(list.topIndex(), 4000 - page) << "the last row is in view";
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_EQ(list.topIndex(), 0);

    // A click below the last row selects nothing.
    ListField& few = r.form->List2;
    fill(few, 3);
    QCoreApplication::processEvents();
    QTest::mouseClick(few.viewport(), Qt::LeftButton, {}, QPoint(5, 5 * h));
    EXPECT_TRUE(selectedRows(few).isEmpty());
}

TEST(HistoryList, AssistiveTechnologyReadsEachRowAsShown) {
    FormRig r;
    ListField& list = r.form->List1;
    for (const char* h : {"one.example", "two.example", "three.example"})
        list.addItem(QString::fromLatin1(h));
    QCoreApplication::processEvents();

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_EQ(iface->text(QAccessible::Name), "History: hosts");
    ASSERT_EQ(iface->childCount(), 3);
    const auto rowText = [&](int i) {
        QAccessibleInterface* row = iface->child(i);
        EXPECT_EQ(row ? row->role() : QAccessible::NoRole, QAccessible::ListItem);
        return row ? row->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(rowText(0), "one.example");
    EXPECT_EQ(rowText(2), "three.example");
    const QRect second = iface->child(1)->rect();
    EXPECT_EQ(second.topLeft(),
              list.viewport()->mapToGlobal(list.visualRect(list.model()->index(1, 0)).topLeft()));

    list.showInOrder({2, 1, 0});
    EXPECT_EQ(rowText(0), "three.example");
    list.addItem(QStringLiteral("four.example"));
    EXPECT_EQ(iface->childCount(), 4);
    EXPECT_EQ(rowText(3), "four.example");
    list.clear();
    EXPECT_EQ(iface->childCount(), 0);
}
