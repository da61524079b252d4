#include "app/command_line.h"
#include "app/qt_set_up.h"
#include "app/watch_command.h"
#include "app/window_module.h"
#include "operations/trace_run.h"
#include "platform/console/console_toolkit.h"
#include "platform/process/process.h"
#include "platform/system/backends.h"
#include "platform/system/one_heap.h"
#include "platform/transfer/curl_transfer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

int runRank(char* program, const fathomer::RankRequest& request, fathomer::FamilyChoice family) {
    // Before any thread starts, so that the run's end is heard on its own.
    fathomer::holdInterrupts();
    // What Qt has to say about its set-up is not for a script's reader, but
    // what ends the run is (the system out of descriptors, say).
    fathomer::endOnFatal(nullptr);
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
    fathomer::endOnFatal(nullptr);
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    fathomer::ConsoleToolkit console(stderr, false);
    fathomer::SystemSockets sockets(family);
    fathomer::SystemEcho echo;
    return fathomer::traceToConsole(host, format, {console, sockets, echo}, stdout);
}

// Ends a run without a window once its output is out: what is left to do
// at a program's exit (joining the signals' thread, Qt's and the C++
// library's statics) is nothing a script reading the ranking waits for, and
// took longer than a millisecond. Sanitized builds end the ordinary way, so
// that their leak check sees the whole run.
int endRunNow(int status) {
#if !defined(__SANITIZE_ADDRESS__)
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
#endif
    return status;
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
    fathomer::useOneHeap();
    const bool outputOpen = fathomer::openStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (fathomer::asksToWatch(arguments))
        return fathomer::runWatchCommand(argv[0], arguments, outputOpen,
                                         [&] { return fathomer::openWindows(argc, argv); });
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
        return endRunNow(runRank(argv[0], line.rank, line.family));
    case Mode::Trace:
        return runTrace(argv[0], line.host, line.traceFormat, line.family);
    case Mode::Window:
        break;
    }
    // Said before the window's libraries are loaded, which cannot help.
    if (!fathomer::displayGiven()) {
        std::fputs(fathomer::kDisplayNeeded, stderr);
        return 1;
    }
    return fathomer::openWindows(argc, argv);
}
