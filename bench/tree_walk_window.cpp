// The main window with a long history, for bench/tree_walk.py to time how
// long an assistive tool's walk of the accessibility tree keeps it from
// answering:
//
//   tree_walk_window ROWS
//
// shows the window over fake services with ROWS history rows and waits for
// lines on its standard input: "start" begins a span, "stop" ends it and
// prints, on one line of JSON, the span's wall time, the process's CPU time
// in it (every thread) and the longest its event loop went without running
// a timer that asks every 10 ms; "fill" clears the history and adds the
// ROWS rows again; "ping" presses Ping all links on a page of
// 100 hosts measured ahead in bursts (as tests/screen_reader/window.cpp
// does), "sort" sorts the history fastest first, "clear" presses Clear All
// and "quit" ends the program. Nothing goes to the network.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"
#include "support/loop_watch.h"
#include "support/process_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using testrig::cpuMs;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tree_walk_window ROWS\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fathomer-tree-walk-window"));
    using namespace fathomer;
    RecordingToolkit toolkit;
    toolkit.processQtEvents = true;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    std::string page = "<html><body>\n";
    constexpr int kWalkHosts = 100;
    for (int i = 0; i < kWalkHosts; ++i) {
        const std::string host = "w" + std::to_string(i) + ".example";
        sockets.hosts.insert(QString::fromStdString(host), {10, 1, 0, static_cast<uint8_t>(i + 1)});
        page += "<a href=\"http://" + host + "/pub/\">" + host + "</a>\n";
    }
    transfer.result = {true, page + "</body></html>\n", {}};
    echo.measuresAhead = true;
    echo.proberMicrosPerMs = 1000;
    echo.responder = [](const FakeEcho::Request& q) {
        const int host = q.destination.v4Bytes()[3] - 1;
        return FakeEcho::success(q.destination, std::max(1, (host / 5 + 1) * 120 - host));
    };
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    const auto fill = [&form, rows] {
        for (int i = 0; i < rows; ++i) {
            form.List1.addItem(QStringLiteral("h%1.example").arg(i));
            form.List2.addItem(QString::number(10 + i % 290));
        }
    };
    fill();
    form.show();

    std::unique_ptr<testrig::LoopWatch> watch;
    QElapsedTimer wall;
    double cpuAtStart = 0;
    std::string line;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        line.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
            const std::string command = line.substr(0, end);
            if (command == "start") {
                watch = std::make_unique<testrig::LoopWatch>();
                watch->start();
                cpuAtStart = cpuMs();
                wall.start();
            } else if (command == "stop" && watch) {
                watch->stop();
                std::printf("{\"wall_ms\": %.1f, \"cpu_ms\": %.1f, \"longest_stall_ms\": %lld, "
                            "\"rows\": %d}\n",
                            static_cast<double>(wall.nsecsElapsed()) / 1e6, cpuMs() - cpuAtStart,
                            static_cast<long long>(watch->longestStallMs()), form.List1.count());
                std::fflush(stdout);
            } else if (command == "ping") {
                form.Text8.setText(QStringLiteral("http://page.example/"));
                QTimer::singleShot(0, &form, [&form] { form.Command5_Click(); });
            } else if (command == "sort") {
                form.history().sortFastestFirst();
            } else if (command == "clear") {
                form.Command2_Click();
            } else if (command == "fill") {
                form.Command2_Click();
                fill();
            } else if (command == "quit") {
                std::_Exit(0);
            }
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
