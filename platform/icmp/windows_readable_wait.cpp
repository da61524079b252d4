// On Windows what is waited for is a wake-up's event (windows_wakeup.cpp):
// "readable" is "signalled".
#include "platform/icmp/readable_wait.h"

#include "platform/icmp/event_loop_wait.h"

#include "platform/system/windows_api.h"

#include <QCoreApplication>
#include <QThread>
#include <QWinEventNotifier>

#include <io.h>

#include <algorithm>

namespace fathomer {

namespace {

using Clock = std::chrono::steady_clock;

HANDLE eventOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool waitNotified(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    QWinEventNotifier notifier(eventOf(fd));
    return waitInEventLoop(notifier, deadline, drain);
}

bool waitInThread(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    for (;;) {
        const int left = msUntil(deadline);
        if (left == 0)
            return false;
        if (::WaitForSingleObject(eventOf(fd), static_cast<DWORD>(left)) == WAIT_OBJECT_0 &&
            drain())
            return true;
    }
}

} // namespace

bool waitReadable(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    if (drain())
        return true;
    if (msUntil(deadline) == 0)
        return false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return waitNotified(fd, deadline, drain);
    return waitInThread(fd, deadline, drain);
}

bool waitReadable(int fd, Clock::time_point deadline, std::chrono::microseconds quiet,
                  const std::function<bool()>& drain) {
    if (drain())
        return true;
    if (waitInThread(fd, std::min(deadline, Clock::now() + quiet), drain))
        return true;
    return waitReadable(fd, deadline, drain);
}

} // namespace fathomer
