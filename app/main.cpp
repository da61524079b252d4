#include "app/command_line.h"
#include "app/start_window.h"
#include "app/watch_command.h"
#include "forms/form1.h"
#include "operations/trace_run.h"
#include "platform/console/console_toolkit.h"
#include "platform/console/signal_watch.h"
#include "platform/icmp/linux_echo.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/resolver/socket_service.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/curl_transfer.h"

#include <QApplication>
#include <QCoreApplication>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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
    fathomer::PosixSockets sockets;
    fathomer::LinuxEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::Services services{toolkit, sockets, echo, transfer};

    fathomer::Form1 form(services);
    fathomer::showMainWindow(form, host);
    return app.exec();
}

int runRank(char* program, const fathomer::RankRequest& request, fathomer::FamilyChoice family) {
    // Before any thread starts, so that only the watch below hears them.
    fathomer::SignalWatch::blockInThisProcess();
    // What Qt has to say about its set-up is not for a script's reader, but
    // what ends the run is (the system out of descriptors, say).
    endOnFatal(nullptr);
    // No window and no widget: the event loop and timers are all a run needs.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);

    fathomer::ConsoleToolkit console(stderr, ::isatty(STDERR_FILENO) == 1);
    fathomer::PosixSockets sockets(family);
    fathomer::LinuxEcho echo;
    fathomer::CurlTransfer transfer;
    fathomer::RankRun run(request, {console, sockets, echo, transfer}, stdout);

    // The run ends where it is, whatever it is doing: its own thread may be
    // many levels down, or reading a list, or walking a page that never
    // waits. Only while downloads are timed is the ending left to the run's
    // thread, which waits with its events flowing then.
    const fathomer::SignalWatch watch([&run, &app](int) {
        if (const std::optional<int> status = run.interrupt())
            std::_Exit(*status);
        QMetaObject::invokeMethod(
            &app, [&run] { std::_Exit(run.interrupt().value_or(fathomer::kRankInterrupted)); },
            Qt::QueuedConnection);
    });
    if (!watch) {
        // Without the descriptors for it, a signal ends the run the default way.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
    }
    return run.run();
}

int runTrace(char* program, const QString& host, fathomer::RankFormat format,
             fathomer::FamilyChoice family) {
    endOnFatal(nullptr);
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    fathomer::ConsoleToolkit console(stderr, false);
    fathomer::PosixSockets sockets(family);
    fathomer::LinuxEcho echo;
    return fathomer::traceToConsole(host, format, {console, sockets, echo}, stdout);
}

// Opens /dev/null on any standard stream that was closed, so that no socket
// or file the program opens takes its number and is written to as that
// stream. Returns whether standard output was open.
bool openStandardStreams() {
    bool outputOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputOpen = false;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputOpen;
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
    const bool outputOpen = openStandardStreams();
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
