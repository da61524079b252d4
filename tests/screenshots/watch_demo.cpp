// The Watch window over fakes, after a few minutes of three hosts with
// round trips of their own (one steady, one with spikes, one that loses
// echoes now and then), for screenshots and for reading by a screen reader.
// Nothing goes to the network.
//   watch_demo [--light] [--save PATH]   saves the window as a PNG and ends

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "forms/watch_window.h"
#include "support/watch_rig.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <map>
#include <mutex>

using namespace fathomer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fathomer-watch-demo"));
    const QStringList args = QApplication::arguments();
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    echo.measuresAhead = true;
    const IpAddress a(10, 0, 0, 1), b(10, 0, 0, 2), c(10, 0, 0, 3);
    sockets.hosts = {{QStringLiteral("mirror-a.example"), a},
                     {QStringLiteral("mirror-b.example"), b},
                     {QStringLiteral("game-eu.example"), c}};
    std::map<IpAddress, int> sent;
    std::mutex mutex;
    echo.responder = [&](const FakeEcho::Request& r) {
        const std::lock_guard lock(mutex);
        const int n = sent[r.destination]++;
        const double wobble = std::sin(n * 0.7) + std::sin(n * 0.31) * 0.6;
        double ms = 0;
        if (r.destination == a)
            ms = 23 + 1.5 * wobble;
        else if (r.destination == b)
            ms = 41 + 4 * wobble + (n % 37 == 5 ? 60 : 0);
        else if (n % 53 == 20 || n % 53 == 21)
            return FakeEcho::timeout();
        else
            ms = 58 + 8 * wobble;
        FakeEcho::Reply reply = FakeEcho::success(r.destination, static_cast<int>(std::lround(ms)));
        reply.answer.roundTripMicros = static_cast<int64_t>(ms * 1000);
        return reply;
    };
    testrig::HandWatchClock clock;
    WatchWindow window(toolkit, {sockets, echo},
                       {QStringLiteral("mirror-a.example"), QStringLiteral("mirror-b.example"),
                        QStringLiteral("game-eu.example")},
                       {}, &clock);
    window.lightBox().setChecked(args.contains(QStringLiteral("--light")));
    window.spanBox().setCurrentIndex(1); // 5 minutes
    window.show();
    window.start();
    // Four minutes of rounds, each let end before the next.
    for (int i = 0; i < 240; ++i) {
        clock.advance(1000);
        testrig::until([&] { return window.watch().hosts()[2].figures.sent() == i + 2; });
    }
    window.pauseButton().click();
    const qsizetype save = args.indexOf(QStringLiteral("--save"));
    if (save > 0 && save + 1 < args.size()) {
        QTimer::singleShot(300, [&] {
            window.grab().save(args[save + 1]);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
