#include "platform/icmp/readable_wait.h"

#include "platform/icmp/event_loop_wait.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace fathomer {

namespace {

using Clock = std::chrono::steady_clock;

bool waitNotified(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    return waitInEventLoop(notifier, deadline, drain);
}

bool waitInPoll(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        // To the microsecond: the quiet part of a wait is shorter than a
        // millisecond; a whole one rounds up, so the wait never ends early.
        const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
        const timespec t{static_cast<time_t>(us / 1'000'000),
                         static_cast<long>(us % 1'000'000) * 1000};
        pollfd p{fd, POLLIN, 0};
        const int n = ::ppoll(&p, 1, &t, nullptr);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0 && drain())
            return true;
    }
}

} // namespace

bool waitReadable(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    // Whatever is already waiting is read before any wait.
    if (drain())
        return true;
    if (msUntil(deadline) == 0)
        return false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return waitNotified(fd, deadline, drain);
    return waitInPoll(fd, deadline, drain);
}

bool waitReadable(int fd, Clock::time_point deadline, std::chrono::microseconds quiet,
                  const std::function<bool()>& drain) {
    if (drain())
        return true;
    if (waitInPoll(fd, std::min(deadline, Clock::now() + quiet), drain))
        return true;
    return waitReadable(fd, deadline, drain);
}

} // namespace fathomer
