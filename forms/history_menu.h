#pragma once

#include "forms/csv_saving.h"
#include "forms/history_table.h"
#include "platform/toolkit/toolkit.h"
#include "platform/widgets/controls.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QObject>

#include <functional>

namespace fathomer {

// The context menu of the history lists (right click, the Menu key or
// Shift+F10) and their shortcuts while one has the focus: sort the rows, copy
// them, save them as CSV, ping or trace a row's host again, time downloads
// from the best hosts.
class HistoryMenu : public QObject {
    Q_OBJECT
public:
    struct Commands {
        std::function<void(const QString& host)> ping;  // as if typed into Host Name
        std::function<void(const QString& host)> trace; // the same for Trace
        std::function<bool()> idle;                     // no operation is running
        std::function<void()> measureSpeed;             // opens the Download speed window
        // Opens a Watch window for one to ten hosts.
        std::function<void(const QStringList& hosts)> watch;
    };

    HistoryMenu(HistoryTable& history, ListField& hosts, ListField& averages, Toolkit& toolkit,
                Commands commands, QWidget* window);

    QMenu& menu() { return menu_; }
    // Opens the menu for the row at `point` in the list's viewport, or for the
    // current row when the keyboard asked.
    void open(ListField& list, const QPoint& point, bool byKeyboard);

    // The message when a save fails; the reason goes below it.
    static QString saveFailedText(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(ListField& list);
    void copyRows();
    void askWhereToSave();
    void runOnRow(const std::function<void(const QString&)>& command);
    // The hosts Watch takes: the rows selected, or the row the menu was
    // opened for when none is.
    QStringList hostsToWatch() const;

    HistoryTable& history_;
    Commands commands_;
    QMenu menu_;
    QActionGroup orders_{this};
    QAction sortFastest_{QStringLiteral("Sort &fastest first")};
    QAction sortMeasured_{QStringLiteral("Sort in &measured order")};
    QAction copy_{QStringLiteral("&Copy")};
    QAction save_{QStringLiteral("&Save as CSV...")};
    QAction ping_{QStringLiteral("&Ping this host")};
    QAction trace_{QStringLiteral("&Trace this host")};
    QAction measureSpeed_{QStringLiteral("Measure &download speed…")};
    QAction watch_{QStringLiteral("&Watch selected hosts…")};
    int row_ = -1; // the row the menu was opened for, or -1
    CsvSaving saving_;
};

} // namespace fathomer
