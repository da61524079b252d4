// One Ping all links through the real main window, as a whole process of its
// own, for bench/simulated.py to time beside other programs:
//
//   walk_window PAGE|URL [--one-by-one] [--history FILE]
//
// serves the page PAGE over HTTP from 127.0.0.1 (or, given a URL, fetches it
// from there: the page is then held by another process, as it is for a user
// and for `fathomer --rank URL`, and the peak is the window's alone), presses Ping all links with
// the real transfer, resolver and ICMP sockets, and once the window is idle
// again prints, on one line of JSON, the span from the press to the idle
// window (wall and CPU time of every thread) and the process's peak memory,
// with the rows the history got and the time the page's transfer takes
// alone. --one-by-one measures nothing ahead; --history writes the history's
// rows to FILE, a host, a tab and its average a line, in their order.
// The window's own toolkit pumps its events and shows the progress; message
// boxes are counted, not shown.

#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/resolver/socket_service.h"
#include "platform/system/one_heap.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"
#include "support/process_cpu.h"

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using testrig::cpuMs;

long peakKb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The program's own toolkit, but for the boxes: a box would wait for a user.
class CountingBoxes final : public fathomer::Toolkit {
public:
    size_t boxes = 0;

    fathomer::BoxAnswer messageBox(const QString&, const QString&, const QString&) override {
        ++boxes;
        return fathomer::BoxAnswer::Ok;
    }
    void pumpEvents() override { own_.pumpEvents(); }
    [[noreturn]] void endProgram() override { own_.endProgram(); }
    bool startProgram(const QString& program, const QStringList& arguments) override {
        return own_.startProgram(program, arguments);
    }
    bool fileExists(const QString& path) override { return own_.fileExists(path); }
    void askSavePath(const QString& title, const QString& suggested, const QString& filter,
                     std::function<void(const QString& path)> chosen) override {
        own_.askSavePath(title, suggested, filter, std::move(chosen));
    }
    void showProgress(int done, int found) override { own_.showProgress(done, found); }
    void clearProgress() override { own_.clearProgress(); }

private:
    fathomer::QtToolkit own_;
};

} // namespace

int main(int argc, char** argv) {
    // As the program does.
    fathomer::useOneHeap();
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_window PAGE|URL [--one-by-one] [--history FILE]\n");
        return 2;
    }
    bool oneByOne = false;
    const char* historyFile = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-by-one") == 0)
            oneByOne = true;
        else if (std::strcmp(argv[i], "--history") == 0 && i + 1 < argc)
            historyFile = argv[++i];
    }
    const std::string source = argv[1];
    const bool fetched = source.starts_with("http://") || source.starts_with("https://");

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace fathomer;
    testnet::HttpServer server;
    if (!fetched) {
        // Read straight into the one copy the server keeps.
        std::ifstream file(source, std::ios::binary);
        std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        server.route("/mirrors.html", testnet::HttpServer::page(std::move(page)));
    }

    CountingBoxes toolkit;
    PosixSockets sockets;
    LinuxEcho echo;
    CurlTransfer transfer{TransferLimits{.useProxy = false}};
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    form.show();
    if (oneByOne)
        form.aheadBounds.hostsInFlight = 0;
    form.Text8.setText(fetched ? QString::fromStdString(source) : server.url("/mirrors.html"));
    QCoreApplication::processEvents();

    // The page's transfer alone, for the floor a run cannot go below.
    const auto fetchStarted = std::chrono::steady_clock::now();
    CurlTransfer{TransferLimits{.useProxy = false}}.OpenURL(form.Text8.text());
    const double transferMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fetchStarted)
            .count();

    const double cpuBefore = cpuMs();
    const auto started = std::chrono::steady_clock::now();
    form.Command5_Click();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const double cpu = cpuMs() - cpuBefore;

    if (historyFile) {
        std::ofstream history(historyFile);
        for (int i = 0; i < form.List1.count(); ++i)
            history << form.List1.itemText(i).toStdString() << '\t'
                    << form.List2.itemText(i).toStdString() << '\n';
    }
    int lost = 0;
    for (int i = 0; i < form.List2.count(); ++i)
        lost += form.List2.itemText(i) == QStringLiteral("3000");
    std::printf("{\"wall_ms\": %.1f, \"cpu_ms\": %.1f, \"peak_kb\": %ld, \"rows\": %d, "
                "\"silent_rows\": %d, \"boxes\": %zu, \"transfer_ms\": %.1f}\n",
                wallMs, cpu, peakKb(), form.List1.count(), lost, toolkit.boxes, transferMs);
    return 0;
}
