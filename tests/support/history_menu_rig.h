#pragma once

// The main window with its history's context menu driven as a user drives it.

#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace fathomer {
inline void PrintTo(const HistoryRow& row, std::ostream* os) {
    *os << '{';
    ::PrintTo(row.host, os);
    *os << ", ";
    ::PrintTo(row.average, os);
    *os << '}';
}
} // namespace fathomer

namespace testrig {

struct HistoryRig : FormRig {
    Form1& f = *form;

    void seed(const HistoryRows& rows) {
        for (const HistoryRow& r : rows) {
            f.List1.addItem(r.host);
            f.List2.addItem(r.average);
        }
        QCoreApplication::processEvents();
    }
    HistoryRows shown() const { return f.history().rows(); }

    // A right click on `row` of `list` (or below the rows, for -1), as the
    // window system reports it.
    QMenu& rightClick(ListField& list, int row) {
        const QRect rect = list.visualRect(list.model()->index(row, 0));
        const QPoint at = rect.isValid() ? rect.center() : QPoint(5, list.viewport()->height() - 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list.viewport(), &event);
        return f.historyMenu().menu();
    }
    // The menu from the keyboard: `key` on `list` with the focus.
    QMenu& menuKey(ListField& list, Qt::Key key = Qt::Key_Menu,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        list.setFocus();
        QTest::keyClick(&list, key, modifiers);
        return f.historyMenu().menu();
    }

    static QAction* entry(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == text)
                return a;
        return nullptr;
    }
    // Picks the entry of the open menu called `text`; false when it is not
    // there or not enabled.
    static bool choose(QMenu& menu, const QString& text) {
        QAction* a = entry(menu, text);
        if (!menu.isVisible() || !a || !a->isEnabled())
            return false;
        menu.hide();
        a->trigger();
        QCoreApplication::processEvents();
        return true;
    }
    void sortFastestFirst() { ASSERT_TRUE(choose(rightClick(f.List1, 0), "Sort fastest first")); }
};

} // namespace testrig
