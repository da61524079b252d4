#include "platform/process/process.h"

#include "platform/system/windows_api.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <io.h>

#include <atomic>
#include <cstdio>

namespace fathomer {

namespace {

std::function<void()> interruptedCall;
std::atomic<bool> interruptedOnce{false};

// Runs on a thread of the system's own: the call is handed to the event loop.
BOOL WINAPI consoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interruptedOnce.exchange(true) || !interruptedCall)
        return FALSE; // the second one ends the program, the system's way
    QMetaObject::invokeMethod(QCoreApplication::instance(), interruptedCall, Qt::QueuedConnection);
    return TRUE;
}

std::function<void()> interruptedHere;

// Runs on a thread of the system's own, and calls there: the event loop's
// thread may be busy.
BOOL WINAPI consoleControlHere(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interruptedOnce.exchange(true) || !interruptedHere)
        return FALSE; // the second one ends the program, the system's way
    interruptedHere();
    return TRUE;
}

bool handed(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

bool openStandardStreams() {
    // A window program started from a console gets no streams unless they
    // were redirected; it writes to that console then.
    if (!handed(STD_OUTPUT_HANDLE) || !handed(STD_ERROR_HANDLE)) {
        if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
            if (!handed(STD_OUTPUT_HANDLE))
                std::freopen("CONOUT$", "w", stdout);
            if (!handed(STD_ERROR_HANDLE))
                std::freopen("CONOUT$", "w", stderr);
        }
    }
    if (!handed(STD_INPUT_HANDLE))
        std::freopen("NUL", "r", stdin);
    if (::_fileno(stderr) < 0)
        std::freopen("NUL", "w", stderr);
    return ::_fileno(stdout) >= 0;
}

bool isTerminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

void onInterrupt(std::function<void()> then) {
    interruptedCall = std::move(then);
    ::SetConsoleCtrlHandler(consoleControl, TRUE);
}

void holdInterrupts() {
    // The console's control handler runs on a thread of its own already.
}

void onInterruptFromAnyThread(std::function<void()> then) {
    interruptedHere = std::move(then);
    ::SetConsoleCtrlHandler(consoleControlHere, TRUE);
}

} // namespace fathomer
