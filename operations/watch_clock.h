#pragma once

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace fathomer {

// What a watch keeps time by: a steady clock for its rounds and the time of
// day each round is stamped with. Tests give one they move by hand.
class WatchClock {
public:
    virtual ~WatchClock() = default;
    // Steady ms, from any origin.
    virtual int64_t steadyMs() const = 0;
    // Ms since the Unix epoch (UTC).
    virtual int64_t wallMs() const = 0;
    // Calls `tick` every `interval` from now on (the first one after one
    // interval), until stop(); a second call replaces the first.
    virtual void every(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

// The system's clocks, and a precise timer on the thread's event loop.
class SystemWatchClock final : public WatchClock {
public:
    SystemWatchClock();
    int64_t steadyMs() const override;
    int64_t wallMs() const override;
    void every(std::chrono::milliseconds interval, std::function<void()> tick) override;
    void stop() override;

private:
    QTimer timer_;
    std::function<void()> tick_;
};

} // namespace fathomer
