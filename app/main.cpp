#include "app/command_line.h"
#include "app/start_window.h"
#include "app/watch_command.h"
#include "forms/form1.h"
#include "operations/trace_run.h"
#include "platform/console/console_toolkit.h"
#include "platform/process/process.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/system/backends.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/curl_transfer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kDisplayNeeded =
    "fathomer: the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY "
    "are not set, or the display could not be reached); fathomer --rank URL needs none\n";

// Qt's set-up ends the program where it cannot go on (no display, no
// platform plugin): with a message of the program's own and exit status 1,
// instead of an abort.
void endOnFatal(const char* hint) {
    static const char* saidHint = nullptr;
    saidHint = hint;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg || (type == QtCriticalMsg && !saidHint))
            std::fprintf(stderr, "fathomer: %s\n", text.toLocal8Bit().constData());
        if (type != QtFatalMsg)
            return;
        if (saidHint)
            std::fputs(saidHint, stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    });
}

bool displayGiven() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

int runWindow(char* program, const QString& host) {
    if (!displayGiven()) {
        std::fputs(kDisplayNeeded, stderr);
        return 1;
    }
    endOnFatal(kDisplayNeeded);
    // Qt sees no arguments of ours: the command line is Fathomer's own.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(fathomer::kAppTitle));
    QApplication::setApplicationVersion(fathomer::versionText());
    // The installed desktop entry, so the desktop shows its name and icon.
    QApplication::setDesktopFileName(QString::fromLatin1(fathomer::kDesktopId));

    fathomer::QtToolkit toolkit;
    fathomer::SystemSockets sockets;
    fathomer::SystemEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::Services services{toolkit, sockets, echo, transfer};

    fathomer::Form1 form(services);
    fathomer::showMainWindow(form, host);
    return app.exec();
}

int runRank(char* program, const fathomer::RankRequest& request, fathomer::FamilyChoice family) {
    // Before any thread starts, so that the run's end is heard on its own.
    fathomer::holdInterrupts();
    // What Qt has to say about its set-up is not for a script's reader, but
    // what ends the run is (the system out of descriptors, say).
    endOnFatal(nullptr);
    // No window and no widget: the event loop and timers are all a run needs.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);

    fathomer::ConsoleToolkit console(stderr, fathomer::isTerminal(stderr));
    fathomer::SystemSockets sockets(family);
    fathomer::SystemEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::RankRun run(request, {console, sockets, echo, transfer}, stdout);

    // The run ends where it is, whatever it is doing: its own thread may be
    // many levels down, or reading a list, or walking a page that never
    // waits. Only while downloads are timed is the ending left to the run's
    // thread, which waits with its events flowing then.
    // A signal after the run has ended finds no run to end: the run goes
    // only once no signal's thread is ending it.
    static std::mutex ending;
    static bool running = true;
    fathomer::onInterruptFromAnyThread([&run, &app] {
        const std::lock_guard hold(ending);
        if (running && !run.interrupt())
            QMetaObject::invokeMethod(
                &app, [&run] { run.interrupt(); }, Qt::QueuedConnection);
    });
    const int status = run.run();
    const std::lock_guard hold(ending);
    running = false;
    return status;
}

int runTrace(char* program, const QString& host, fathomer::RankFormat format,
             fathomer::FamilyChoice family) {
    endOnFatal(nullptr);
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    fathomer::ConsoleToolkit console(stderr, false);
    fathomer::SystemSockets sockets(family);
    fathomer::SystemEcho echo;
    return fathomer::traceToConsole(host, format, {console, sockets, echo}, stdout);
}

// Writes `text` to standard output whole, or says on standard error why it
// could not (a closed stream, a full disk) and returns false.
bool writeOut(bool outputOpen, const QString& text) {
    errno = outputOpen ? 0 : EBADF;
    if (outputOpen && std::fputs(text.toLocal8Bit().constData(), stdout) >= 0 &&
        std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "fathomer: Could not write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool outputOpen = fathomer::openStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (fathomer::asksToWatch(arguments))
        return fathomer::runWatchCommand(argv[0], arguments, outputOpen);
    const fathomer::CommandLine line = fathomer::parseCommandLine(arguments);

    using Mode = fathomer::CommandLine::Mode;
    switch (line.mode) {
    case Mode::Help:
    case Mode::Version:
        return writeOut(outputOpen, line.text) ? 0 : 1;
    case Mode::Error:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return fathomer::kBadCommandLine;
    case Mode::Rank:
        // A ranking with nowhere to go is not worth the measuring.
        if (!outputOpen) {
            std::fprintf(stderr, "fathomer: Could not write the ranking: %s\n",
                         std::strerror(EBADF));
            return fathomer::kRankFailed;
        }
        return runRank(argv[0], line.rank, line.family);
    case Mode::Trace:
        return runTrace(argv[0], line.host, line.traceFormat, line.family);
    case Mode::Window:
        break;
    }
    return runWindow(argv[0], line.host);
}
