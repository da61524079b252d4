#include "forms/history_menu.h"

#include "operations/watch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace fathomer {

HistoryMenu::HistoryMenu(HistoryTable& history, ListField& hosts, ListField& averages,
                         Toolkit& toolkit, Commands commands, QWidget* window)
    : QObject(window), history_(history), commands_(std::move(commands)), menu_(window),
      saving_(toolkit, QStringLiteral("fathomer-history.csv"), &HistoryMenu::saveFailedText) {
    for (QAction* a : {&sortFastest_, &sortMeasured_}) {
        a->setCheckable(true);
        orders_.addAction(a);
    }
    // Rows added after a sort leave neither order shown.
    orders_.setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The keys are the lists' own (see eventFilter); the menu shows them and
    // takes them only while it is open.
    copy_.setShortcut(QKeySequence::Copy);
    save_.setShortcut(QKeySequence::Save);
    for (QAction* a : {&copy_, &save_})
        a->setShortcutContext(Qt::WidgetShortcut);
    menu_.addActions({&sortFastest_, &sortMeasured_});
    menu_.addSeparator();
    menu_.addActions({&copy_, &save_});
    menu_.addSeparator();
    menu_.addActions({&ping_, &trace_});
    menu_.addSeparator();
    menu_.addAction(&measureSpeed_);
    menu_.addAction(&watch_);

    connect(&sortFastest_, &QAction::triggered, this, [this] { history_.sortFastestFirst(); });
    connect(&sortMeasured_, &QAction::triggered, this, [this] { history_.showMeasuredOrder(); });
    connect(&copy_, &QAction::triggered, this, &HistoryMenu::copyRows);
    connect(&save_, &QAction::triggered, this, &HistoryMenu::askWhereToSave);
    connect(&ping_, &QAction::triggered, this, [this] { runOnRow(commands_.ping); });
    connect(&trace_, &QAction::triggered, this, [this] { runOnRow(commands_.trace); });
    connect(&measureSpeed_, &QAction::triggered, this, [this] {
        if (history_.count() > 0 && commands_.idle() && commands_.measureSpeed)
            commands_.measureSpeed();
    });

    connect(&watch_, &QAction::triggered, this, [this] {
        const QStringList hosts = hostsToWatch();
        if (!hosts.isEmpty() && hosts.size() <= WatchSettings::kMostHosts && commands_.idle() &&
            commands_.watch)
            commands_.watch(hosts);
    });

    attach(hosts);
    attach(averages);
}

void HistoryMenu::attach(ListField& list) {
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&list, &QWidget::customContextMenuRequested, this,
            [this, &list](const QPoint& point) { open(list, point, false); });
    list.installEventFilter(this);
}

// Keys of a list with the focus. Copy is taken before the view, which would
// copy the current row's text alone; the Menu key and Shift+F10 open the menu
// here, as not every platform turns them into a context-menu request.
bool HistoryMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                         (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    const bool copy = key->matches(QKeySequence::Copy);
    const bool save = key->matches(QKeySequence::Save);
    if (!menuKey && !copy && !save)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The key is this list's: no shortcut of the window takes it.
        key->accept();
        return true;
    }
    auto* list = static_cast<ListField*>(watched);
    if (menuKey) {
        const QRect current = list->visualRect(list->currentIndex());
        open(*list, current.isValid() ? current.center() : QPoint(0, 0), true);
    } else if (copy) {
        copyRows();
    } else {
        askWhereToSave();
    }
    return true;
}

void HistoryMenu::open(ListField& list, const QPoint& point, bool byKeyboard) {
    const QModelIndex at = byKeyboard ? list.currentIndex() : list.indexAt(point);
    row_ = at.isValid() ? at.row() : -1;
    if (row_ < 0 && list.selectionModel()->hasSelection())
        row_ = list.selectionModel()->selectedRows().first().row();

    const HistoryTable::Order order = history_.order();
    sortFastest_.setChecked(order == HistoryTable::Order::FastestFirst);
    sortMeasured_.setChecked(order == HistoryTable::Order::Measured);
    const bool rows = history_.count() > 0;
    for (QAction* a : {&sortFastest_, &sortMeasured_, &copy_, &save_})
        a->setEnabled(rows);
    const bool runnable = row_ >= 0 && commands_.idle();
    ping_.setEnabled(runnable);
    trace_.setEnabled(runnable);
    measureSpeed_.setEnabled(rows && commands_.idle() && commands_.measureSpeed);
    // A watch looks its names up as it opens, which waits as Ping's look-up
    // does: not inside an operation. Once open, it runs beside any.
    const qsizetype watched = hostsToWatch().size();
    watch_.setEnabled(watched >= 1 && watched <= WatchSettings::kMostHosts && commands_.idle() &&
                      commands_.watch);

    // Shown without waiting, so an operation running behind it goes on.
    menu_.popup(list.viewport()->mapToGlobal(point));
}

void HistoryMenu::copyRows() {
    HistoryRows rows = history_.selectedRows();
    if (rows.empty())
        rows = history_.rows();
    QGuiApplication::clipboard()->setText(copyText(rows));
}

void HistoryMenu::askWhereToSave() {
    if (history_.count() == 0)
        return;
    // The rows as shown when the user chose where they go.
    saving_.ask(this, [this] { return csvText(history_.rows()); });
}

QString HistoryMenu::saveFailedText(const QString& path) {
    return QStringLiteral("Could not save the history to %1").arg(path);
}

QStringList HistoryMenu::hostsToWatch() const {
    QStringList hosts;
    for (const HistoryRow& row : history_.selectedRows())
        if (!hosts.contains(row.host))
            hosts << row.host;
    if (hosts.isEmpty() && row_ >= 0 && row_ < history_.count())
        hosts << history_.hostAt(row_);
    return hosts;
}

void HistoryMenu::runOnRow(const std::function<void(const QString&)>& command) {
    if (row_ < 0 || row_ >= history_.count() || !commands_.idle())
        return;
    command(history_.hostAt(row_));
}

} // namespace fathomer
