#include "app/command_line.h"
#include "app/start_window.h"
#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/sockets.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/curl_transfer.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

int runWindow(char* program, const QString& host) {
    // Qt sees no arguments of ours: the command line is Fathomer's own.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(fathomer::kAppTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(fathomer::kVersionMajor)
                                            .arg(fathomer::kVersionMinor)
                                            .arg(fathomer::kVersionRevision));
    // The installed desktop entry, so the desktop shows its name and icon.
    QApplication::setDesktopFileName(QString::fromLatin1(fathomer::kDesktopId));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/fathomer.svg")));

    fathomer::QtToolkit toolkit;
    fathomer::PosixSockets sockets;
    fathomer::LinuxEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::Services services{toolkit, sockets, echo, transfer};

    fathomer::Form1 form(services);
    fathomer::showMainWindow(form, host);
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const fathomer::CommandLine line = fathomer::parseCommandLine(arguments);

    using Mode = fathomer::CommandLine::Mode;
    switch (line.mode) {
    case Mode::Help:
    case Mode::Version:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case Mode::Error:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return fathomer::kBadCommandLine;
    case Mode::Rank:
        std::fputs("fathomer: --rank is not built yet\n", stderr);
        return 1;
    case Mode::Window:
        break;
    }
    return runWindow(argv[0], line.host);
}
