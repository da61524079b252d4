#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace fathomer {

// Whole milliseconds left until `deadline`, rounded up so a wait never ends early.
inline int msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits in a local event loop, so the window's events keep flowing, calling
// `drain` each time `notifier` (a QSocketNotifier or QWinEventNotifier)
// fires, until `drain` returns true or `deadline` passes; returns whether it
// did.
template <class Notifier>
bool waitInEventLoop(Notifier& notifier, std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& drain) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool found = false;
    QObject::connect(&notifier, &Notifier::activated, &loop, [&] {
        if (found)
            return;
        if (drain()) {
            found = true;
            notifier.setEnabled(false);
            loop.quit();
        } else if (msUntil(deadline) == 0) {
            // What is never empty must not keep the wait past its end.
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

} // namespace fathomer
