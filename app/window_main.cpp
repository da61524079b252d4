#include "app/window_main.h"

#include "app/command_line.h"
#include "app/qt_set_up.h"
#include "app/start_window.h"
#include "app/watch_command.h"
#include "forms/form1.h"
#include "forms/watch_window.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/system/backends.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/curl_transfer.h"

#include <QApplication>

namespace fathomer {

namespace {

constexpr const char* kWatchDisplayNeeded =
    "fathomer: the Watch window needs a display that can be reached; fathomer --watch --count "
    "N needs none\n";

// Qt sees no arguments of ours: the command line is Fathomer's own.
struct WindowApplication {
    explicit WindowApplication(char* program) : argv{program, nullptr}, app(argc, argv) {
        QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
        QApplication::setApplicationVersion(versionText());
        // The installed desktop entry, so the desktop shows its name and icon.
        QApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    }
    int argc = 1;
    char* argv[2];
    QApplication app;
};

int runMainWindow(char* program, const QString& host) {
    endOnFatal(kDisplayNeeded);
    WindowApplication window(program);
    QtToolkit toolkit;
    SystemSockets sockets;
    SystemEcho echo;
    CurlTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};

    Form1 form(services);
    showMainWindow(form, host);
    return window.app.exec();
}

int runWatchWindow(char* program, const WatchLine& line) {
    endOnFatal(kWatchDisplayNeeded);
    WindowApplication window(program);
    QtToolkit toolkit;
    SystemSockets sockets(line.family);
    SystemEcho echo;
    WatchWindow watch(toolkit, {sockets, echo}, line.hosts, line.settings);
    watch.show();
    watch.start();
    return window.app.exec();
}

} // namespace

int runWindows(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (asksToWatch(arguments))
        return runWatchWindow(argv[0], parseWatchLine(arguments));
    return runMainWindow(argv[0], parseCommandLine(arguments).host);
}

} // namespace fathomer
