#pragma once

// A watch through the fakes: a resolver that knows a few names, a prober on
// a clock of its own, and a watch clock the test moves by hand.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "operations/watch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

namespace testrig {

// Moves only when told, firing the ticks that fall due on the way.
class HandWatchClock final : public fathomer::WatchClock {
public:
    int64_t steadyMs() const override { return now_; }
    int64_t wallMs() const override { return wallAtZero + now_; }
    void every(std::chrono::milliseconds interval, std::function<void()> tick) override {
        interval_ = interval.count();
        next_ = now_ + interval_;
        tick_ = std::move(tick);
        ticking_ = true;
    }
    void stop() override { ticking_ = false; }
    void advance(int64_t ms) {
        const int64_t end = now_ + ms;
        while (ticking_ && next_ <= end) {
            now_ = next_;
            next_ += interval_;
            tick_();
        }
        now_ = end;
    }
    // 2027-01-02T06:00:00Z
    int64_t wallAtZero = 1798869600000;

private:
    int64_t now_ = 0;
    int64_t interval_ = 0;
    int64_t next_ = 0;
    bool ticking_ = false;
    std::function<void()> tick_;
};

// Handles the watch's events until `done` holds, or for 10 s at most.
inline bool until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct WatchRig {
    fathomer::FakeSockets sockets;
    fathomer::FakeEcho echo;
    HandWatchClock clock;
    std::unique_ptr<fathomer::Watch> watch;
    int roundsEnded = 0;

    WatchRig() { echo.measuresAhead = true; }

    fathomer::Watch& make(const QStringList& hosts, fathomer::WatchSettings settings = {}) {
        watch = std::make_unique<fathomer::Watch>(fathomer::RunServices{sockets, echo}, clock,
                                                  hosts, settings);
        QObject::connect(watch.get(), &fathomer::Watch::roundEnded,
                         [this](int round, const auto&) { roundsEnded = round + 1; });
        return *watch;
    }
    // Moves the clock on and waits for every round sent so far to end.
    void advance(int64_t ms) {
        clock.advance(ms);
        until([this] { return roundsEnded == watch->roundsSent(); });
    }
};

} // namespace testrig
