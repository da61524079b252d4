#include "forms/watch_window.h"

#include "forms/program_look.h"
#include "operations/history_rows.h"
#include "operations/watch_report.h"
#include "platform/qt/focus_ring.h"
#include "platform/widgets/accessibility.h"
#include "platform/widgets/announcement.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace fathomer {

namespace {

// A change is shown within this long, and many changes in it by one paint.
constexpr int kRefreshMs = 100;
constexpr int kSpans[] = {1, 5, 15}; // minutes the graph can show

} // namespace

WatchWindow::WatchWindow(Toolkit& toolkit, RunServices services, const QStringList& hosts,
                         WatchSettings settings, WatchClock* clock, QWidget* parent)
    : QWidget(parent, Qt::Window), toolkit_(toolkit),
      ownClock_(clock ? nullptr : std::make_unique<SystemWatchClock>()),
      clock_(clock ? *clock : *ownClock_), watch_([&] {
          settings.logEverySample = true;
          return std::make_unique<Watch>(services, clock_, hosts, settings);
      }()),
      graph_(new WatchGraph(*watch_, this)), legend_(*watch_),
      announcement_(new Announcement(*this)),
      csv_(toolkit, QStringLiteral("fathomer-watch.csv"), &WatchWindow::saveFailedText),
      png_(toolkit, QStringLiteral("fathomer-watch.png"), &WatchWindow::saveFailedText,
           QStringLiteral("Save as PNG"), QStringLiteral("PNG images (*.png);;All files (*)")) {
    readAsWindow(*this);
    setWindowTitle(QStringLiteral("Watch"));
    layOut();
    new FocusRing(*this); // the window owns it; the focus shows on every control

    connect(watch_.get(), &Watch::sampled, this, [this] { scheduleRefresh(); });
    connect(watch_.get(), &Watch::roundEnded, this, [this] {
        sayLosses();
        scheduleRefresh();
    });
    connect(watch_.get(), &Watch::lossBegan, this, &WatchWindow::lossBegan);
    connect(watch_.get(), &Watch::finished, this, &WatchWindow::showState);
    connect(&pause_, &QPushButton::clicked, this, &WatchWindow::pauseOrResume);
    connect(&stop_, &QPushButton::clicked, this, &WatchWindow::stopWatch);
    connect(&copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(legendText()); });
    connect(&saveCsv_, &QPushButton::clicked, this,
            [this] { csv_.ask(this, [this] { return samplesCsv(*watch_); }); });
    connect(&savePng_, &QPushButton::clicked, this,
            [this] { png_.ask(this, [this] { return graphPng(); }); });
    connect(&close_, &QPushButton::clicked, this, &QWidget::close);
    connect(&span_, &QComboBox::currentIndexChanged, this,
            [this](int i) { graph_->setSpan(std::chrono::minutes(kSpans[i])); });
    connect(&interval_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        watch_->setInterval(std::chrono::milliseconds(std::llround(seconds * 1000)));
    });
    connect(&light_, &QCheckBox::toggled, this, &WatchWindow::useTheme);
    refresh();
    showState();
}

WatchWindow::~WatchWindow() = default;

void WatchWindow::layOut() {
    useProgramLook(*this);
    intervalLabel_.setBuddy(&interval_);
    interval_.setRange(0.2, 10);
    interval_.setSingleStep(0.1);
    interval_.setDecimals(1);
    interval_.setSuffix(QStringLiteral(" s"));
    interval_.setValue(watch_->settings().interval.count() / 1000.0);
    interval_.setAccessibleName(QStringLiteral("Interval"));
    interval_.setToolTip(QStringLiteral("Time between rounds: one echo to each host a round"));
    spanLabel_.setBuddy(&span_);
    for (const int minutes : kSpans)
        span_.addItem(minutes == 1 ? QStringLiteral("1 minute")
                                   : QStringLiteral("%1 minutes").arg(minutes));
    span_.setAccessibleName(QStringLiteral("Span"));
    status_.setTextInteractionFlags(Qt::TextSelectableByMouse);

    legendView_.setModel(&legend_);
    legendView_.setAccessibleName(QStringLiteral("Legend"));
    legendView_.setSelectionBehavior(QAbstractItemView::SelectRows);
    legendView_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    legendView_.verticalHeader()->hide();
    legendView_.setShowGrid(false);
    legendView_.setWordWrap(false);
    // Each figure's column as wide as its heading or its widest figure,
    // whichever is wider; the host's takes the rest.
    QHeaderView& header = *legendView_.horizontalHeader();
    header.setSectionResizeMode(QHeaderView::Fixed);
    header.setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics fm(legendView_.font());
    const QStringList headings = legendHeader();
    for (int i = 1; i < headings.size(); ++i)
        header.resizeSection(i, std::max(fm.horizontalAdvance(headings[i]),
                                         fm.horizontalAdvance(QStringLiteral("0000 ms"))) +
                                    fm.averageCharWidth() * 3);
    legendView_.verticalHeader()->setDefaultSectionSize(fm.height() + 8);
    legendView_.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    legendView_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ten hosts at most: the legend shows every row.
    legendView_.setFixedHeight(header.sizeHint().height() +
                               (fm.height() + 8) *
                                   std::max<int>(1, static_cast<int>(watch_->hosts().size())) +
                               2 * legendView_.frameWidth());
    graph_->setFont(font());
    useTheme(false);

    auto* settingsRow = new QHBoxLayout;
    settingsRow->addWidget(&intervalLabel_);
    settingsRow->addWidget(&interval_);
    settingsRow->addSpacing(12);
    settingsRow->addWidget(&spanLabel_);
    settingsRow->addWidget(&span_);
    settingsRow->addSpacing(12);
    settingsRow->addWidget(&light_);
    settingsRow->addStretch(1);
    settingsRow->addWidget(&status_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {&pause_, &stop_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton* b : {&copy_, &saveCsv_, &savePng_, &close_})
        buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addLayout(settingsRow);
    all->addWidget(graph_, 1);
    all->addWidget(&legendView_);
    all->addLayout(buttons);
    resize(720, 520);

    // Copy and save as in the history, from anywhere in the window.
    const auto key = [this](QKeySequence::StandardKey k, QPushButton& b) {
        auto* a = new QAction(this);
        a->setShortcut(k);
        connect(a, &QAction::triggered, &b, &QPushButton::click);
        addAction(a);
    };
    key(QKeySequence::Copy, copy_);
    key(QKeySequence::Save, saveCsv_);
    key(QKeySequence::Cancel, close_);
}

void WatchWindow::useTheme(bool light) {
    useFieldLook(*graph_, light);
    useFieldLook(legendView_, light);
    refresh();
}

bool WatchWindow::start() {
    const bool started = watch_->start();
    pause_.setFocus();
    refresh();
    showState();
    return started;
}

void WatchWindow::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(kRefreshMs, this, [this] {
        refreshPending_ = false;
        refresh();
    });
}

void WatchWindow::refresh() {
    legend_.refresh(graph_->palette().color(QPalette::Base));
    // A host that is not watched has its reason across the figures' columns.
    const auto& hosts = watch_->hosts();
    for (int row = 0; row < static_cast<int>(hosts.size()); ++row)
        if (!hosts[static_cast<size_t>(row)].whyNot.isEmpty() &&
            legendView_.columnSpan(row, 1) != legend_.columnCount() - 1)
            legendView_.setSpan(row, 1, 1, legend_.columnCount() - 1);
    graph_->update();
}

void WatchWindow::lossBegan(int host) {
    lossesToSay_.insert(host);
    sayLosses();
}

void WatchWindow::sayLosses() {
    if (lossesToSay_.empty() || watch_->nowMs() - lastSaidMs_ < kAnnouncementGapMs)
        return;
    QStringList names;
    for (const int host : lossesToSay_)
        names << watch_->hosts()[static_cast<size_t>(host)].name;
    lossesToSay_.clear();
    lastSaidMs_ = watch_->nowMs();
    announcement_->say(QStringLiteral("Echoes lost: %1").arg(names.join(QStringLiteral(", "))));
}

QString WatchWindow::announced() const {
    return announcement_->said();
}

void WatchWindow::pauseOrResume() {
    if (watch_->running())
        watch_->pause();
    else
        watch_->resume();
    showState();
    graph_->update();
}

void WatchWindow::stopWatch() {
    watch_->stop();
    showState();
    graph_->update();
}

void WatchWindow::showState() {
    const bool stopped = watch_->stopped();
    const bool running = watch_->running();
    pause_.setText(running || stopped ? QStringLiteral("&Pause") : QStringLiteral("&Resume"));
    pause_.setEnabled(!stopped);
    stop_.setEnabled(!stopped);
    interval_.setEnabled(!stopped);
    const bool anySample = watch_->roundsSent() > 0;
    copy_.setEnabled(!watch_->hosts().empty());
    saveCsv_.setEnabled(anySample);
    savePng_.setEnabled(anySample);
    QString state;
    if (!watch_->whyNot().isEmpty())
        state = QStringLiteral("Nothing to watch: %1").arg(watch_->whyNot());
    else if (running)
        state = QStringLiteral("Watching");
    else if (stopped && anySample)
        state = QStringLiteral("Stopped");
    else if (anySample)
        state = QStringLiteral("Paused");
    status_.setText(state);
}

QString WatchWindow::legendText() const {
    TextTable rows{legendHeader()};
    for (const QStringList& row : legendRows(watch_->hosts()))
        rows.push_back(row);
    return tableCopyText(rows);
}

QByteArray WatchWindow::graphPng() const {
    const qreal scale = graph_->devicePixelRatioF();
    QImage image(graph_->size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    graph_->paint(painter, graph_->rect(), graph_->shownNowMs());
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString WatchWindow::saveFailedText(const QString& path) {
    return QStringLiteral("Could not save the watch to %1").arg(path);
}

} // namespace fathomer
