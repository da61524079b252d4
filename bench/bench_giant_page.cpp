// Ping all links over hostile input through the shown main window on the
// offscreen platform, each case in a process of its own:
//
//   --page MIB   a page of "http://" and then MIB MiB without a delimiter,
//                served from 127.0.0.1 by a child process: the process's
//                peak resident memory, before and during the operation, and
//                the longest the window's event loop went without running a
//                10 ms timer.
//   --tiny MIB   a page of MIB MiB of distinct tiny links to loopback hosts
//                (http://127.A.B.C/), served the same way, Stop once 20,000
//                hosts are shown: the same figures, what the work ahead
//                holds while the walk shows the first hosts.
//   --url CHARS  a URL of CHARS characters to a closed port, whose failure
//                box is shown by the real toolkit and closed as soon as it is
//                up: the longest stall of the event loop, the box included.
//
// Prints one line: CASE SIZE BASE_MIB PEAK_MIB LONGEST_STALL_MS BOX_CHARS

#include "fakes/fake_echo.h"
#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"
#include "support/loop_watch.h"
#include "support/process_memory.h"
#include "support/tiny_links.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace fathomer;

// A field of /proc/self/status, in MiB.
double statusMiB(const std::string& field) {
    return static_cast<double>(testrig::statusBytes(field)) / (1 << 20);
}

template <class Toolkit> struct Window {
    Toolkit toolkit;
    PosixSockets sockets;
    FakeEcho echo;
    CurlTransfer transfer{TransferLimits{.useProxy = false}};
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};
    Window() { form.show(); }
};

constexpr int kTinyHostsShown = 20'000;

int giantPage(int argc, char** argv, size_t mib, bool tiny) {
    // The server lives in a process of its own, so its copy of the page is
    // not counted here.
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    uint16_t port = 0;
    const pid_t server = ::fork();
    if (server == 0) {
        testnet::HttpServer http;
        http.route("/giant",
                   testnet::HttpServer::page(tiny ? testrig::pageOfTinyLinks(mib << 20)
                                                  : "http://" + std::string(mib << 20, 'x')));
        port = http.port();
        [[maybe_unused]] ssize_t n = ::write(ready[1], &port, sizeof port);
        ::pause();
        _exit(0);
    }
    if (::read(ready[0], &port, sizeof port) != sizeof port)
        return 1;

    QApplication app(argc, argv);
    Window<RecordingToolkit> w;
    w.toolkit.processQtEvents = true;
    if (tiny) {
        w.echo.measuresAhead = true;
        w.echo.answerFromDestination(1);
        w.toolkit.onPump = [&w] {
            if (w.form.List1.count() == kTinyHostsShown && !w.form.probe().stopRequested)
                w.form.Command6.click();
        };
    }
    QCoreApplication::processEvents();
    testrig::resetPeakMemory(); // the peak from here on
    const double base = statusMiB("VmRSS");
    testrig::LoopWatch watch;
    watch.start();
    w.form.Text8.setText(QStringLiteral("http://127.0.0.1:%1/giant").arg(port));
    w.form.Command5.click();
    watch.stop();
    const double peak = statusMiB("VmHWM");
    std::printf("%s %zu %.1f %.1f %lld %lld\n", tiny ? "tiny" : "page", mib, base, peak,
                static_cast<long long>(watch.longestStallMs()),
                static_cast<long long>(w.form.Text1.text().size()));
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return tiny ? (w.form.List1.count() > kTinyHostsShown ? 0 : 1)
                : (w.toolkit.boxes.size() == 1 ? 0 : 1);
}

int longUrl(int argc, char** argv, int chars) {
    QApplication app(argc, argv);
    const uint16_t closed = testnet::closedPort();
    Window<QtToolkit> w;
    QCoreApplication::processEvents();
    qsizetype shown = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text().size();
            box->accept();
        }
    });
    closer.start(5);
    testrig::resetPeakMemory();
    const double base = statusMiB("VmRSS");
    const QString start = QStringLiteral("http://127.0.0.1:%1/").arg(closed);
    w.form.Text8.setText(start + QString(chars - start.size(), QLatin1Char('a')));
    testrig::LoopWatch watch;
    watch.start();
    w.form.Command5.click();
    watch.stop();
    std::printf("url %d %.1f %.1f %lld %lld\n", chars, base, statusMiB("VmHWM"),
                static_cast<long long>(watch.longestStallMs()), static_cast<long long>(shown));
    return shown > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--page") == 0)
        return giantPage(argc, argv, static_cast<size_t>(std::atol(argv[2])), false);
    if (argc == 3 && std::strcmp(argv[1], "--tiny") == 0)
        return giantPage(argc, argv, static_cast<size_t>(std::atol(argv[2])), true);
    if (argc == 3 && std::strcmp(argv[1], "--url") == 0)
        return longUrl(argc, argv, std::atoi(argv[2]));
    std::fprintf(stderr, "usage: bench_giant_page --page MIB | --tiny MIB | --url CHARS\n");
    return 2;
}
