// The main window on the desktop, over fake services, for an assistive
// technology client to read: the host "target" is 10.0.0.1 and answers every
// echo in 7 ms. Nothing goes to the network.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"

#include <QApplication>

using namespace fathomer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fathomer-screen-reader-window"));
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
    echo.responder = [](const FakeEcho::Request&) { return FakeEcho::success({10, 0, 0, 1}, 7); };
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    form.show();
    return QApplication::exec();
}
