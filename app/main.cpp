#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/sockets.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/curl_transfer.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(fathomer::kAppTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(fathomer::kVersionMajor)
                                            .arg(fathomer::kVersionMinor)
                                            .arg(fathomer::kVersionRevision));
    // The installed desktop entry, so the desktop shows its name and icon.
    QApplication::setDesktopFileName(QStringLiteral("org.example.Fathomer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/fathomer.svg")));

    fathomer::QtToolkit toolkit;
    fathomer::PosixSockets sockets;
    fathomer::LinuxEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::Services services{toolkit, sockets, echo, transfer};

    fathomer::Form1 form(services);
    form.show();
    return app.exec();
}
