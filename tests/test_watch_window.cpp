// The Watch window: opened from the history's menu, on loopback with the
// real sockets and over the fakes; the graph as drawn (by its pixels, at
// scale 1 and 2, on a dark and a light background); the legend as a screen
// reader reads it; losses announced at most every 10 s; its buttons.

#include "forms/watch_window.h"
#include "operations/watch_report.h"
#include "support/history_menu_rig.h"
#include "support/real_form_rig.h"
#include "support/watch_rig.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fathomer;
using testrig::HandWatchClock;
using testrig::until;

namespace {

const IpAddress kA(192, 0, 2, 1);
const IpAddress kB(192, 0, 2, 2);

// A Watch window over the fakes on a clock moved by hand.
struct WindowRig {
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    HandWatchClock clock;
    std::unique_ptr<WatchWindow> window;

    explicit WindowRig(std::function<FakeEcho::Reply(const FakeEcho::Request&)> responder) {
        sockets.hosts = {{QStringLiteral("a.example"), kA}, {QStringLiteral("b.example"), kB}};
        echo.measuresAhead = true;
        echo.responder = std::move(responder);
        window = std::make_unique<WatchWindow>(
            toolkit, RunServices{sockets, echo},
            QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}, WatchSettings{},
            &clock);
        window->resize(720, 520);
        window->show();
        EXPECT_TRUE(window->start());
        settle(1);
    }
    // Moves the clock on by whole seconds and waits for each round to end.
    void advance(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            settle(window->watch().roundsSent());
        }
    }
    void settle(int rounds) {
        until([&] {
            for (const WatchedHost& h : window->watch().hosts())
                if (h.figures.sent() < rounds)
                    return false;
            return true;
        });
        // The window shows a change within 100 ms, and says one as it paints.
        QDeadlineTimer shown(250);
        while (!shown.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

FakeEcho::Reply steady(const FakeEcho::Request& r) {
    return FakeEcho::success(r.destination, r.destination == kA ? 20 : 60);
}

// How many pixels of `image` within `area` are near `colour`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60)
                ++n;
        }
    return n;
}

// How many pixels of `image` are of `colour`'s hue, however faint: an
// antialiased line a few pixels long blends into its background.
int pixelsOfHue(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y).toHsv();
            const int apart = std::abs(c.hsvHue() - colour.toHsv().hsvHue());
            if (c.hsvSaturationF() > 0.4 && c.valueF() > 0.25 && std::min(apart, 360 - apart) < 15)
                ++n;
        }
    return n;
}

// The relative luminance contrast of two colours (WCAG 2).
double contrast(const QColor& a, const QColor& b) {
    const auto lum = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(WatchWindow, OpensFromTheHistorysMenuForTheRowsSelectedOrTheRowUnderThePointer) {
    testrig::HistoryRig rig;
    rig.sockets.hosts.insert(QStringLiteral("a.example"), kA);
    rig.sockets.hosts.insert(QStringLiteral("b.example"), kB);
    rig.echo.measuresAhead = true;
    rig.echo.answerFromDestination(9);
    HistoryRows rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back({i == 0   ? QStringLiteral("a.example")
                        : i == 1 ? QStringLiteral("b.example")
                                 : QStringLiteral("h%1").arg(i),
                        QStringLiteral("9")});
    rig.seed(rows);
    const auto windows = [&] { return rig.f.findChildren<WatchWindow*>(); };

    // None selected: the row under the pointer.
    ASSERT_TRUE(rig.choose(rig.rightClick(rig.f.List1, 1), "Watch selected hosts…"));
    ASSERT_EQ(windows().size(), 1);
    WatchWindow& one = *windows().front();
    EXPECT_TRUE(one.isVisible());
    ASSERT_EQ(one.watch().hosts().size(), 1u);
    EXPECT_EQ(one.watch().hosts()[0].name, "b.example");
    EXPECT_TRUE(until([&] { return one.watch().hosts()[0].figures.answered() >= 1; }));
    one.close();
    EXPECT_TRUE(until([&] { return windows().isEmpty(); })); // it goes when closed

    // Rows selected: all of them, wherever the pointer is; more than ten: none.
    rig.f.List1.selectionModel()->select(rig.f.List1.model()->index(0, 0),
                                         QItemSelectionModel::Select);
    rig.f.List1.selectionModel()->select(rig.f.List1.model()->index(1, 0),
                                         QItemSelectionModel::Select);
    ASSERT_TRUE(rig.choose(rig.rightClick(rig.f.List1, 5), "Watch selected hosts…"));
    ASSERT_EQ(windows().size(), 1);
    QStringList names;
    for (const WatchedHost& h : windows().front()->watch().hosts())
        names << h.name;
    EXPECT_EQ(names, QStringList({"a.example", "b.example"}));
    delete windows().front();

    rig.f.List1.selectAll();
    QMenu& menu = rig.rightClick(rig.f.List1, 0);
    EXPECT_FALSE(rig.entry(menu, "Watch selected hosts…")->isEnabled());
    menu.hide();
}

TEST(WatchWindow, WatchesLoopbackHostsOpenedFromTheMenuWithTheRealSockets) {
    testrig::RealFormRig rig;
    rig.form.show();
    rig.form.List1.addItem(QStringLiteral("127.0.0.1"));
    rig.form.List2.addItem(QStringLiteral("0"));
    rig.form.List1.addItem(QStringLiteral("::1"));
    rig.form.List2.addItem(QStringLiteral("0"));
    rig.form.List1.selectAll();
    QCoreApplication::processEvents();
    const QRect row = rig.form.List1.visualRect(rig.form.List1.model()->index(0, 0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(),
                            rig.form.List1.viewport()->mapToGlobal(row.center()));
    QCoreApplication::sendEvent(rig.form.List1.viewport(), &click);
    QMenu& menu = rig.form.historyMenu().menu();
    ASSERT_TRUE(testrig::HistoryRig::choose(menu, "Watch selected hosts…"));
    ASSERT_EQ(rig.form.findChildren<WatchWindow*>().size(), 1);
    WatchWindow* window = rig.form.findChildren<WatchWindow*>().front();
    if (!window->watch().whyNot().isEmpty())
        GTEST_SKIP() << "ICMP echoes are not permitted here: "
                     << window->watch().whyNot().toStdString();
    window->intervalBox().setValue(0.2);
    ASSERT_TRUE(until([&] {
        for (const WatchedHost& h : window->watch().hosts())
            if (h.figures.answered() < 3)
                return false;
        return true;
    }));
    const std::vector<QStringList> rows = legendRows(window->watch().hosts());
    for (const QStringList& row : rows) {
        EXPECT_EQ(row[1], "0 ms") << row.join(' ').toStdString();
        EXPECT_EQ(row[6], "0 %") << row.join(' ').toStdString();
    }
    window->stopButton().click();
    EXPECT_FALSE(window->stopButton().isEnabled());
    EXPECT_EQ(window->statusLabel().text(), "Stopped");
    // Drawn as Save as PNG draws it: each host's line, in its colour (a
    // second of 0 ms at the end of a minute, a few pixels on the axis).
    const QImage drawn = QImage::fromData(window->graphPng(), "PNG");
    ASSERT_FALSE(drawn.isNull());
    for (int host = 0; host < 2; ++host)
        EXPECT_GT(pixelsOfHue(drawn, WatchGraph::hostColour(host, Qt::black)), 0) << host;
}

TEST(WatchWindow, DrawsEachHostsLineAndItsLossesAtScaleOneAndTwoOnEitherBackground) {
    std::atomic<int> toB{0};
    WindowRig rig([&](const FakeEcho::Request& r) {
        // b loses its fourth and fifth echoes.
        if (r.destination == kB && (++toB == 4 || toB == 5))
            return FakeEcho::timeout();
        return steady(r);
    });
    rig.advance(9); // ten rounds, 0 to 9 s
    WatchGraph& graph = rig.window->graph();
    ASSERT_EQ(graph.span().count(), 1);

    for (const bool light : {false, true}) {
        rig.window->lightBox().setChecked(light);
        const QColor base = graph.palette().color(QPalette::Base);
        EXPECT_EQ(base, light ? QColor(Qt::white) : QColor(Qt::black));
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(light ? "light" : "dark") + " at scale " +
                         std::to_string(scale));
            QImage image(graph.size() * scale, QImage::Format_RGB32);
            image.setDevicePixelRatio(scale);
            QPainter painter(&image);
            // Now is 9 s: the span's last nine seconds lie at its right edge.
            graph.paint(painter, graph.rect(), 9000);
            painter.end();
            const QColor a = WatchGraph::hostColour(0, base);
            const QColor b = WatchGraph::hostColour(1, base);
            EXPECT_GE(contrast(a, base), 3.0);
            EXPECT_GE(contrast(b, base), 3.0);
            EXPECT_GE(contrast(graph.palette().color(QPalette::Text), base), 7.0);
            // The background is the palette's.
            EXPECT_EQ(image.pixelColor(2 * scale, 2 * scale), base);

            // Each line lies in the right part of the plot (the last 9 of 60
            // s), a at a third of b's height above the axis (20 ms of 60).
            const int w = image.width(), h = image.height();
            const QRect recent(w * 80 / 100, 0, w * 20 / 100, h);
            EXPECT_GT(pixelsNear(image, recent, a), 20 * scale);
            EXPECT_GT(pixelsNear(image, recent, b), 20 * scale);
            EXPECT_EQ(pixelsNear(image, QRect(0, 0, w * 80 / 100, h), a), 0);
            // Above the time axis, where the lines are (its marks are below).
            const auto rowOf = [&](const QColor& c) {
                int best = -1, most = 0;
                for (int y = 0; y < h * 85 / 100; ++y) {
                    const int n = pixelsNear(image, QRect(recent.left(), y, recent.width(), 1), c);
                    if (n > most)
                        most = n, best = y;
                }
                return best;
            };
            const int rowA = rowOf(a), rowB = rowOf(b);
            ASSERT_GT(rowA, rowB); // a is nearer the axis, further down
            // b's two losses: its line is broken and marked under the axis,
            // below both lines, between them.
            const int lossMarks =
                pixelsNear(image, QRect(recent.left(), rowA + 4 * scale, recent.width(), h / 5), b);
            EXPECT_GT(lossMarks, 4 * scale);
        }
    }
}

TEST(WatchWindow, TheLegendReadsRowByRowAndLossesAreAnnouncedAtMostEveryTenSeconds) {
    std::atomic<bool> aSilent{false}, bSilent{false};
    WindowRig rig([&](const FakeEcho::Request& r) {
        if ((r.destination == kA && aSilent) || (r.destination == kB && bSilent))
            return FakeEcho::timeout();
        return steady(r);
    });
    rig.advance(2);
    QAccessibleInterface* legend = QAccessible::queryAccessibleInterface(&rig.window->legendView());
    ASSERT_TRUE(legend && legend->tableInterface());
    EXPECT_EQ(legend->text(QAccessible::Name), "Legend");
    QAccessibleTableInterface* table = legend->tableInterface();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name),
              "a.example: last 20 ms, mean 20 ms, min 20 ms, max 20 ms, jitter 0 ms, loss 0 %");
    EXPECT_EQ(table->cellAt(1, 6)->text(QAccessible::Name), "Loss 0 %");

    aSilent = true;
    rig.advance(1); // at 3 s a's losses begin: said at once
    EXPECT_EQ(rig.window->announced(), "Echoes lost: a.example");
    rig.advance(2);
    bSilent = true;
    rig.advance(1); // at 6 s b's begin: held back
    aSilent = false;
    rig.advance(6);
    EXPECT_EQ(rig.window->announced(), "Echoes lost: a.example"); // at 12 s, still
    rig.advance(1);                                               // 10 s after the first: said now
    EXPECT_EQ(rig.window->announced(), "Echoes lost: b.example");
    EXPECT_TRUE(table->cellAt(0, 0)->text(QAccessible::Name).startsWith("a.example: last 20 ms"));
}

TEST(WatchWindow, PausesResumesStopsCopiesAndSavesAsCsvAndPng) {
    WindowRig rig(steady);
    rig.advance(2);
    WatchWindow& w = *rig.window;
    EXPECT_EQ(w.pauseButton().text(), "&Pause");
    w.pauseButton().click();
    EXPECT_EQ(w.pauseButton().text(), "&Resume");
    EXPECT_EQ(w.statusLabel().text(), "Paused");
    rig.clock.advance(5000);
    EXPECT_EQ(w.watch().roundsSent(), 3);
    w.pauseButton().click();
    EXPECT_EQ(w.watch().roundsSent(), 4); // a round at once
    rig.settle(4);

    w.copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Host\tLast\tMean\tMin\tMax\tJitter\tLoss\n"
              "a.example\t20 ms\t20 ms\t20 ms\t20 ms\t0 ms\t0 %\n"
              "b.example\t60 ms\t60 ms\t60 ms\t60 ms\t0 ms\t0 %");

    QTemporaryDir dir;
    const QString csv = dir.filePath("w.csv"), png = dir.filePath("w.png");
    rig.toolkit.savePaths = {csv, png};
    w.saveCsvButton().click();
    w.savePngButton().click();
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), samplesCsv(w.watch()));
    EXPECT_EQ(rig.toolkit.saveAsks.at(1).title, "Save as PNG");
    const QImage image(png);
    EXPECT_EQ(image.size(), w.graph().size() * w.graph().devicePixelRatioF());

    w.stopButton().click();
    EXPECT_FALSE(w.pauseButton().isEnabled());
    EXPECT_FALSE(w.intervalBox().isEnabled());
    rig.clock.advance(5000);
    EXPECT_EQ(w.watch().roundsSent(), 4);
}
