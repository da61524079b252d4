// The main window on the desktop, over fake services, for an assistive
// technology client to read. Nothing goes to the network.
//   - The host "target" is 10.0.0.1 and answers every echo in 7 ms.
//   - The page http://page.example/ links hosts h0.example ... h99.example
//     (h<N>.example is 10.1.N/250.N%250+1), measured ahead of their turn in
//     real time, a host's five echoes at once. They start a millisecond
//     apart, and each five finish together, 120 ms after the five before
//     (within the 2.7 s an echo may take): the walk goes in bursts and waits
//     between them, twenty times.
//   - With --history N, the history starts with N rows, old0.example ...
//     old<N-1>.example, the row i with an average of i % 300 + 1 ms.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace fathomer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fathomer-screen-reader-window"));
    RecordingToolkit toolkit;
    toolkit.processQtEvents = true; // a walk hands the window's events over as it goes
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
    std::string page = "<html><body>\n";
    constexpr int kWalkHosts = 100;
    for (int i = 0; i < kWalkHosts; ++i) {
        const std::string host = "h" + std::to_string(i) + ".example";
        sockets.hosts.insert(QString::fromStdString(host), {10, 1, static_cast<uint8_t>(i / 250),
                                                            static_cast<uint8_t>(i % 250 + 1)});
        page += "<a href=\"http://" + host + "/pub/\">" + host + "</a>\n";
    }
    transfer.result = {true, page + "</body></html>\n", {}};
    echo.measuresAhead = true;
    echo.proberMicrosPerMs = 1000;
    echo.responder = [](const FakeEcho::Request& q) {
        const auto from = q.destination.v4Bytes();
        if (from[0] == 10 && from[1] == 0)
            return FakeEcho::success(q.destination, 7);
        const int host = from[2] * 250 + from[3] - 1;
        return FakeEcho::success(q.destination, std::max(1, (host / 5 + 1) * 120 - host));
    };
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--history") == 0)
            for (int row = 0, rows = std::atoi(argv[i + 1]); row < rows; ++row) {
                form.List1.addItem(QStringLiteral("old%1.example").arg(row));
                form.List2.addItem(QString::number(row % 300 + 1));
            }
    form.show();
    return QApplication::exec();
}
