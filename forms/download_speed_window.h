#pragma once

#include "forms/csv_saving.h"
#include "operations/download_speed.h"
#include "platform/toolkit/toolkit.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

namespace fathomer {

// The Download speed window: times a download from each of the history's
// best hosts and shows them fastest first, a bar for each rate, with the
// progress of the run, Stop, Copy and Save as CSV.
class DownloadSpeedWindow : public QWidget {
    Q_OBJECT
public:
    // The hosts to time, best first, for a count and a path (empty: each
    // host's own link).
    using Candidates = std::function<std::vector<SpeedHost>(int count, const QString& path)>;

    DownloadSpeedWindow(Toolkit& toolkit, Candidates candidates, const TransferLimits& limits,
                        const SpeedBounds& bounds, QWidget* parent = nullptr);

    // Column of each part of a row.
    enum Column { Host, Average, Connect, FirstByte, Rate, Columns };

    QLineEdit path;
    QSpinBox count;
    QPushButton measure{QStringLiteral("&Measure")};
    QPushButton stop{QStringLiteral("S&top")};
    QPushButton copy{QStringLiteral("&Copy")};
    QPushButton save{QStringLiteral("&Save as CSV...")};
    QProgressBar progress;
    QLabel status;
    QTreeWidget table;

    void startMeasuring();
    void stopMeasuring();
    void copyRows();
    void askWhereToSave();

    const DownloadSpeedStage& stage() const { return stage_; }
    static QString saveFailedText(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut();
    void fitColumns();
    void showRows(const SpeedRows& rows);
    void showState();

    Candidates candidates_;
    DownloadSpeedStage stage_;
    bool stopped_ = false;
    CsvSaving saving_;
};

} // namespace fathomer
