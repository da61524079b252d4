// The Download speed window as a new user first sees it: the main window's
// colours and fonts, every heading whole, nothing counted before Measure,
// and a reason too long for its cell whole on hover and to a screen reader.

#include "fakes/fake_toolkit.h"
#include "forms/download_speed_window.h"
#include "forms/fonts.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

const QString kLongReason = QStringLiteral(
    "no echo went to an address of it, so there is none to time, and no transfer was tried");

struct LookRig {
    RecordingToolkit toolkit;
    DownloadSpeedWindow window{
        toolkit,
        [](int, const QString&) {
            return std::vector<SpeedHost>{
                {QStringLiteral("far-away-mirror.example"), QStringLiteral("3000"),
                 QStringLiteral("http://far-away-mirror.example/"), std::nullopt, kLongReason}};
        },
        TransferLimits{}, SpeedBounds{}};
    LookRig() {
        window.resize(480, 300);
        window.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(DownloadSpeedLook, LooksLikeTheMainWindowAndCountsNothingBeforeMeasure) {
    LookRig rig;
    DownloadSpeedWindow& w = rig.window;
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(128, 0, 0));
    EXPECT_EQ(w.palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(w.font().family(), arial(8.25).family());
    EXPECT_EQ(w.font().pointSizeF(), 8.25);
    EXPECT_EQ(w.table.palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w.table.palette().color(QPalette::Text), QColor(Qt::white));

    // Before Measure: no count anywhere.
    EXPECT_FALSE(w.progress.isTextVisible());
    EXPECT_FALSE(w.status.text().contains(QRegularExpression(QStringLiteral("\\d"))))
        << w.status.text().toStdString();

    // Every heading whole, at the window's own width (the Rate column, last,
    // takes what is left).
    const QFontMetrics fm(w.table.header()->font());
    for (int c = DownloadSpeedWindow::Host; c < DownloadSpeedWindow::Rate; ++c) {
        const QString heading = w.table.headerItem()->text(c);
        EXPECT_GE(w.table.columnWidth(c), fm.horizontalAdvance(heading) + 8)
            << heading.toStdString();
    }

    w.measure.click();
    EXPECT_TRUE(w.progress.isTextVisible());
    EXPECT_EQ(w.progress.text(), "1 of 1");
}

TEST(DownloadSpeedLook, AReasonTooLongForItsCellIsWholeOnHoverAndToAScreenReader) {
    LookRig rig;
    DownloadSpeedWindow& w = rig.window;
    w.measure.click();
    ASSERT_EQ(w.table.topLevelItemCount(), 1);
    const QModelIndex cell = w.table.model()->index(0, DownloadSpeedWindow::Rate);
    const QRect rect = w.table.visualRect(cell);
    ASSERT_LT(rect.width(), QFontMetrics(w.table.font()).horizontalAdvance(kLongReason))
        << "the reason fits: the test shows nothing";

    QHelpEvent hover(QEvent::ToolTip, rect.center(),
                     w.table.viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(w.table.viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), kLongReason);
    QToolTip::hideText();

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&w.table);
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(
        table->tableInterface()->cellAt(0, DownloadSpeedWindow::Rate)->text(QAccessible::Name),
        kLongReason);
}
