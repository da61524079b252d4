#include "forms/download_speed_window.h"

#include "forms/program_look.h"
#include "platform/qt/focus_ring.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace fathomer {

namespace {

constexpr int kBarRole = Qt::UserRole + 1; // the rate as a share of the fastest, 0 to 1

// A cell whose text is cut to its width shows the whole of it on hover.
class WholeOnHover : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && cut(option, index))
            QToolTip::showText(event->globalPos(), text, view, option.rect);
        else
            QToolTip::hideText();
        return true;
    }

    // Whether the cell shows less than its whole text.
    bool cut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const int margin = 2 * (o.widget ? o.widget->style() : QApplication::style())
                                   ->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, o.widget) +
                           2;
        return o.fontMetrics.horizontalAdvance(o.text) + margin > option.rect.width();
    }
};

// The rate's cell with a bar behind its text as long as its share of the
// fastest rate, so the fastest host stands out at a glance.
class RateBar final : public WholeOnHover {
public:
    using WholeOnHover::WholeOnHover;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const double share = index.data(kBarRole).toDouble();
        if (share > 0) {
            QRect bar = option.rect.adjusted(1, 3, -1, -3);
            bar.setWidth(std::max(2, static_cast<int>(bar.width() * share)));
            QColor colour = option.palette.color(QPalette::Highlight);
            colour.setAlpha(110);
            painter->fillRect(bar, colour);
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

DownloadSpeedWindow::DownloadSpeedWindow(Toolkit& toolkit, Candidates candidates,
                                         const TransferLimits& limits, const SpeedBounds& bounds,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window), candidates_(std::move(candidates)), stage_(limits, bounds),
      saving_(toolkit, QStringLiteral("fathomer-download-speed.csv"),
              &DownloadSpeedWindow::saveFailedText) {
    setWindowTitle(QStringLiteral("Download speed"));
    layOut();
    new FocusRing(*this); // the window owns it; the focus shows on every control
    connect(&measure, &QPushButton::clicked, this, &DownloadSpeedWindow::startMeasuring);
    connect(&path, &QLineEdit::returnPressed, this, &DownloadSpeedWindow::startMeasuring);
    connect(&stop, &QPushButton::clicked, this, &DownloadSpeedWindow::stopMeasuring);
    connect(&copy, &QPushButton::clicked, this, &DownloadSpeedWindow::copyRows);
    connect(&save, &QPushButton::clicked, this, &DownloadSpeedWindow::askWhereToSave);
    stage_.changed = [this] {
        showRows(stage_.rows());
        showState();
    };
    showState();
}

void DownloadSpeedWindow::layOut() {
    auto* pathLabel = new QLabel(QStringLiteral("&Path on every host:"), this);
    pathLabel->setBuddy(&path);
    path.setPlaceholderText(QStringLiteral("empty: the link each host came from"));
    path.setAccessibleName(QStringLiteral("Path on every host"));
    auto* countLabel = new QLabel(QStringLiteral("&Hosts:"), this);
    countLabel->setBuddy(&count);
    count.setRange(1, 100);
    count.setValue(kSpeedHostsByDefault);
    count.setAccessibleName(QStringLiteral("Hosts"));
    count.setToolTip(
        QStringLiteral("The best hosts by average, and as many that answered no echo"));

    table.setColumnCount(Columns);
    table.setHeaderLabels({QStringLiteral("Host"), QStringLiteral("Ping average (ms)"),
                           QStringLiteral("Connect (ms)"), QStringLiteral("First byte (ms)"),
                           QStringLiteral("Rate")});
    table.setRootIsDecorated(false);
    table.setUniformRowHeights(true);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setItemDelegate(new WholeOnHover(&table));
    table.setItemDelegateForColumn(Rate, new RateBar(&table));
    table.setAccessibleName(QStringLiteral("Download speeds"));
    table.header()->setStretchLastSection(true);
    // The window's colours and fonts are the main window's: a part of the
    // same program.
    useProgramLook(*this);
    useFieldLook(table);
    fitColumns();
    progress.setAccessibleName(QStringLiteral("Hosts timed"));
    // Nothing is counted before Measure is pressed.
    progress.setTextVisible(false);
    progress.setFormat(QStringLiteral("%v of %m"));

    auto* top = new QGridLayout;
    top->addWidget(pathLabel, 0, 0);
    top->addWidget(&path, 0, 1);
    top->addWidget(countLabel, 0, 2);
    top->addWidget(&count, 0, 3);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {&measure, &stop})
        buttons->addWidget(b);
    buttons->addWidget(&progress, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(&status, 1);
    bottom->addWidget(&copy);
    bottom->addWidget(&save);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    all->addWidget(&table, 1);
    all->addLayout(bottom);
    measure.setDefault(true);
    resize(640, 400);

    // Copy and save as in the history, from anywhere in the window.
    auto* copyKey = new QAction(this);
    copyKey->setShortcut(QKeySequence::Copy);
    connect(copyKey, &QAction::triggered, this, &DownloadSpeedWindow::copyRows);
    auto* saveKey = new QAction(this);
    saveKey->setShortcut(QKeySequence::Save);
    connect(saveKey, &QAction::triggered, this, &DownloadSpeedWindow::askWhereToSave);
    auto* closeKey = new QAction(this);
    closeKey->setShortcut(QKeySequence::Cancel);
    connect(closeKey, &QAction::triggered, this, &QWidget::close);
    addActions({copyKey, saveKey, closeKey});
}

void DownloadSpeedWindow::fitColumns() {
    // Every column at least as wide as its heading, the host's as its
    // longest host too; the rate, last, takes what is left.
    const QFontMetrics fm(table.header()->font());
    for (int c = Host; c < Rate; ++c) {
        table.resizeColumnToContents(c);
        const int heading = fm.horizontalAdvance(table.headerItem()->text(c)) +
                            2 * table.style()->pixelMetric(QStyle::PM_HeaderMargin) +
                            fm.averageCharWidth() * 2;
        table.setColumnWidth(
            c,
            std::max({table.columnWidth(c), heading,
                      c == Host ? fm.horizontalAdvance(QStringLiteral("mirror.example.org")) : 0}));
    }
}

void DownloadSpeedWindow::startMeasuring() {
    if (stage_.running())
        return;
    stopped_ = false;
    table.clear();
    stage_.start(candidates_(count.value(), path.text().trimmed()));
    showState();
}

void DownloadSpeedWindow::stopMeasuring() {
    if (!stage_.running())
        return;
    stage_.stop();
    stopped_ = true;
    showState();
}

void DownloadSpeedWindow::showRows(const SpeedRows& rows) {
    double fastest = 0;
    for (const SpeedRow& r : rows)
        if (r.timing.ok)
            fastest = std::max(fastest, r.timing.bytesPerSecond);
    table.clear();
    for (const SpeedRow& r : rows) {
        auto* item = new QTreeWidgetItem(shownCells(r));
        for (int c : {Average, Connect, FirstByte})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (r.timing.ok && fastest > 0)
            item->setData(Rate, kBarRole, r.timing.bytesPerSecond / fastest);
        table.addTopLevelItem(item);
    }
    fitColumns();
}

void DownloadSpeedWindow::showState() {
    const bool running = stage_.running();
    const int total = stage_.total();
    const int done = stage_.finished();
    measure.setEnabled(!running);
    stop.setEnabled(running);
    const bool rows = table.topLevelItemCount() > 0;
    copy.setEnabled(rows);
    save.setEnabled(rows);
    progress.setRange(0, std::max(1, total));
    progress.setValue(done);
    progress.setTextVisible(total > 0);
    if (running)
        status.setText(QStringLiteral("Measuring: %1 of %2 hosts done").arg(done).arg(total));
    else if (stopped_)
        status.setText(QStringLiteral("Stopped: %1 of %2 hosts done").arg(done).arg(total));
    else if (total > 0)
        status.setText(QStringLiteral("Done: %1 hosts, fastest first").arg(total));
    else
        status.setText(QStringLiteral("Measure times a download from each of the best hosts."));
}

void DownloadSpeedWindow::copyRows() {
    SpeedRows rows;
    const SpeedRows& all = stage_.rows();
    for (int i = 0; i < table.topLevelItemCount(); ++i)
        if (table.topLevelItem(i)->isSelected() && i < static_cast<int>(all.size()))
            rows.push_back(all[static_cast<size_t>(i)]);
    if (rows.empty())
        rows = all;
    if (!rows.empty())
        QGuiApplication::clipboard()->setText(speedCopyText(rows));
}

void DownloadSpeedWindow::askWhereToSave() {
    if (stage_.rows().empty())
        return;
    saving_.ask(this, [this] { return speedCsvText(stage_.rows(), true); });
}

QString DownloadSpeedWindow::saveFailedText(const QString& path) {
    return QStringLiteral("Could not save the download speeds to %1").arg(path);
}

void DownloadSpeedWindow::closeEvent(QCloseEvent* event) {
    // Nothing goes on downloading behind a closed window.
    stage_.stop();
    stopped_ = stopped_ || stage_.finished() < stage_.total();
    showState();
    event->accept();
}

} // namespace fathomer
