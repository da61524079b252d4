#pragma once

#include "forms/csv_saving.h"
#include "forms/watch_graph.h"
#include "forms/watch_legend.h"
#include "operations/watch.h"
#include "platform/toolkit/toolkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <memory>
#include <set>

namespace fathomer {

class Announcement;

// The Watch window: up to ten hosts watched over time, a line each in the
// graph over the last 1, 5 or 15 minutes and a row each in the legend, with
// Pause and Resume, Stop, Copy (the legend as a table), Save as CSV (every
// sample) and Save as PNG (the graph). A host that starts to lose echoes is
// said to a screen reader, at most once every 10 s for all hosts together.
class WatchWindow final : public QWidget {
    Q_OBJECT
public:
    // `clock` is the watch's, the system's unless given.
    WatchWindow(Toolkit& toolkit, RunServices services, const QStringList& hosts,
                WatchSettings settings = {}, WatchClock* clock = nullptr,
                QWidget* parent = nullptr);
    ~WatchWindow() override;

    // Resolves the hosts and sends the first round; false, and the reason
    // shown, when nothing can be watched.
    bool start();

    // The least time between two announcements of losses.
    static constexpr int64_t kAnnouncementGapMs = 10000;

    Watch& watch() { return *watch_; }
    WatchGraph& graph() { return *graph_; }
    QTableView& legendView() { return legendView_; }
    QPushButton& pauseButton() { return pause_; }
    QPushButton& stopButton() { return stop_; }
    QPushButton& copyButton() { return copy_; }
    QPushButton& saveCsvButton() { return saveCsv_; }
    QPushButton& savePngButton() { return savePng_; }
    QComboBox& spanBox() { return span_; }
    QDoubleSpinBox& intervalBox() { return interval_; }
    QCheckBox& lightBox() { return light_; }
    QLabel& statusLabel() { return status_; }
    // What was last said to a screen reader.
    QString announced() const;

    // The legend as Copy puts it on the clipboard: a header and a row a host,
    // cells a tab apart.
    QString legendText() const;
    // The graph as Save as PNG writes it, at the screen's scale.
    QByteArray graphPng() const;

    static QString saveFailedText(const QString& path);

private:
    void layOut();
    void useTheme(bool light);
    void refresh();
    void scheduleRefresh();
    void lossBegan(int host);
    void sayLosses();
    void pauseOrResume();
    void stopWatch();
    void showState();

    Toolkit& toolkit_;
    std::unique_ptr<WatchClock> ownClock_;
    WatchClock& clock_;
    std::unique_ptr<Watch> watch_;
    WatchGraph* graph_;
    WatchLegend legend_;
    QTableView legendView_;
    QLabel intervalLabel_{QStringLiteral("&Interval:")};
    QDoubleSpinBox interval_;
    QLabel spanLabel_{QStringLiteral("S&pan:")};
    QComboBox span_;
    QCheckBox light_{QStringLiteral("&Light background")};
    QLabel status_;
    QPushButton pause_{QStringLiteral("&Pause")};
    QPushButton stop_{QStringLiteral("S&top")};
    QPushButton copy_{QStringLiteral("&Copy")};
    QPushButton saveCsv_{QStringLiteral("Save as CS&V…")};
    QPushButton savePng_{QStringLiteral("Save as P&NG…")};
    QPushButton close_{QStringLiteral("Close")};
    Announcement* announcement_;
    bool refreshPending_ = false;
    std::set<int> lossesToSay_;
    int64_t lastSaidMs_ = INT64_MIN / 2;
    CsvSaving csv_;
    CsvSaving png_;
};

} // namespace fathomer
