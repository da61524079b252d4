#pragma once

#include "platform/icmp/echo.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fathomer {

// Several probers as one, the runs dealt out in turn: each on a thread and a
// socket of its own, so that more echoes leave a second than one thread can
// send. Much of a send's cost is the kernel's own, and on one socket it is
// paid one echo after another. Each prober keeps a share of the pace, so the
// runs still begin no closer together than the pace as a whole; a run and
// its echoes stay with one prober, so its outcomes are told in order.
//
// What the probers tell reaches the listener from one of them at a time, a
// round of each at once: its sends, its outcomes, then its round's end.
class SplitProber final : public EchoProber {
public:
    // Opens one of the probers, with its pace and listener; null when it
    // cannot be had.
    using Open = std::function<std::unique_ptr<EchoProber>(std::chrono::microseconds pace,
                                                           EchoProber::Listener listener)>;

    // Up to `count` probers; opened() says how many could be.
    SplitProber(int count, std::chrono::microseconds pace, Listener listener, const Open& open);
    ~SplitProber() override;

    int opened() const { return static_cast<int>(lanes_.size()); }

    void start(uint64_t run, EchoRun what) override;
    bool hurry(uint64_t run) override;

private:
    // One prober and what it told since its last round ended, on its thread.
    struct Lane {
        std::vector<Told> told;
        std::vector<Sent> sent;
        std::unique_ptr<EchoProber> prober;
    };
    void roundEnded(Lane& lane, std::chrono::steady_clock::time_point next);

    const Listener listener_;
    std::mutex telling_; // one prober tells the listener at a time
    std::atomic<uint64_t> dealt_{0};
    // Last, so that the probers' threads end before what they tell into.
    std::vector<std::unique_ptr<Lane>> lanes_;
};

} // namespace fathomer
