#pragma once

#include "fakes/fake_echo.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

namespace fathomer {

// The prober FakeEcho offers: a discrete-event run of the echoes on a
// thread of its own. Its clock moves from one outcome to the next (or, with
// a scale, in step with real time), so a test sees runs overlap and end in
// any order without waiting for real timeouts.
class FakeProber final : public EchoProber {
public:
    FakeProber(FakeEcho& owner, std::chrono::microseconds pace, Listener listener);
    ~FakeProber() override;

    void start(uint64_t run, EchoRun what) override;
    bool hurry(uint64_t run) override;
    // Its own clock: ms from its opening, as a time since the epoch.
    std::chrono::steady_clock::time_point now() const override;

private:
    struct Run {
        uint64_t id;
        EchoRun what;
        double startMs = 0;
        bool begun = false;
        bool hurried = false;
        int told = 0;
        std::vector<EchoOutcome> answered;             // by echo, from its send on
        std::vector<std::optional<EchoOutcome>> ended; // by echo, from its end on
    };
    struct Event {
        double atMs;
        uint64_t order; // ties go in the order they were made
        size_t run;
        int echo;
        bool sends; // the echo goes out; otherwise it ends
        bool operator>(const Event& o) const {
            return atMs != o.atMs ? atMs > o.atMs : order > o.order;
        }
    };

    struct Sent {
        uint64_t run;
        int echo;
        double atMs;
    };

    void loop();
    // Tells the echoes sent since it last did, without the lock.
    void tellSent(std::unique_lock<std::mutex>& lock);
    double clockMs() const; // with a scale, the real time passed
    static std::chrono::steady_clock::time_point at(double ms);
    double nowMs() const;
    void push(double atMs, size_t run, int echo, bool sends);
    void send(size_t index, int echo);
    // Tells what is next in the run's order, with the lock let go meanwhile.
    void tell(std::unique_lock<std::mutex>& lock, size_t index);

    FakeEcho& owner_;
    const double paceMs_;
    Listener listener_;
    const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Run> runs_; // stays where it is as runs are added
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
    uint64_t order_ = 0;
    double nowMs_ = 0;
    double toldMs_ = 0;      // the clock as far as the listener has been told
    std::vector<Sent> sent_; // echoes sent and not yet told
    double lastStartMs_ = -1e9;
    std::thread thread_;
};

} // namespace fathomer
