#include "platform/icmp/readable_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace fathomer {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, rounded up so the wait never ends early.
int msUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool waitInEventLoop(int fd, Clock::time_point deadline, const std::function<bool()>& drain) {
    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool found = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        if (found)
            return;
        if (drain()) {
            found = true;
            notifier.setEnabled(false);
            loop.quit();
        } else if (msUntil(deadline) == 0) {
            // A socket that is never empty must not keep the wait past its end.
            notifier.setEnabled(false);
            loop.quit();
        }
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // A timer may fire a little early; wait on to the deadline itself.
        const int left = msUntil(deadline);
        if (left > 0)
            timer.start(left);
        else
            loop.quit();
    });
    timer.start(msUntil(deadline));
    loop.exec();
    return found;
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
        return waitInEventLoop(fd, deadline, drain);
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
