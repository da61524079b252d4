#include "operations/watch_clock.h"

#include <QDateTime>

namespace fathomer {

SystemWatchClock::SystemWatchClock() {
    // A coarse timer may be late by 5 % of its interval, which at 0.2 s is
    // a round's skew that a graph shows.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (tick_)
            tick_();
    });
}

int64_t SystemWatchClock::steadyMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemWatchClock::wallMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

void SystemWatchClock::every(std::chrono::milliseconds interval, std::function<void()> tick) {
    tick_ = std::move(tick);
    timer_.start(interval);
}

void SystemWatchClock::stop() {
    // The tick itself may be what stops the clock: it is kept until replaced.
    timer_.stop();
}

} // namespace fathomer
