// The main window on the desktop with the program's own message boxes, over
// fake services, for an assistive technology client to read the boxes of a
// walk. Nothing goes to the network.
//   - The page http://boxes.example/ links the hosts b0.example ...
//     b59.example; every sixth one (b5, b11, ...) does not resolve, and its
//     turn opens a box. The others are b<N>.example at 10.2.0.N+1 and are
//     measured ahead of their turn in real time, a host's five echoes at
//     once, finishing in bursts of five, 60 ms apart: the walk shows a burst
//     of hosts, unpainted, and then a box may open.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"
#include "platform/qt/qt_toolkit.h"

#include <QApplication>

#include <algorithm>
#include <string>

using namespace fathomer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name the reader of tests/screen_reader/read.py looks for.
    QApplication::setApplicationName(QStringLiteral("fathomer-screen-reader-window"));
    QtToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    std::string page = "<html><body>\n";
    constexpr int kHosts = 60;
    for (int i = 0; i < kHosts; ++i) {
        const std::string host = "b" + std::to_string(i) + ".example";
        if (i % 6 != 5)
            sockets.hosts.insert(QString::fromStdString(host),
                                 {10, 2, 0, static_cast<uint8_t>(i + 1)});
        page += "<a href=\"http://" + host + "/\">" + host + "</a>\n";
    }
    sockets.lookupDetail = QStringLiteral("Name or service not known");
    transfer.result = {true, page + "</body></html>\n", {}};
    echo.measuresAhead = true;
    echo.proberMicrosPerMs = 1000;
    echo.responder = [](const FakeEcho::Request& q) {
        const int host = q.destination.v4Bytes()[3] - 1;
        return FakeEcho::success(q.destination, std::max(1, (host / 5 + 1) * 60 - host));
    };
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    form.show();
    return QApplication::exec();
}
