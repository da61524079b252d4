#pragma once

#include <algorithm>
#include <chrono>

namespace fathomer {

// When runs may begin: one start a step, in the manner of a token bucket.
// Each start is due a fixed step after the one before it was due, not after
// it was made, so a wake-up that comes late costs the starts after it
// nothing: what is owed is started at once on waking. What can be owed is
// bounded by the bucket: a spell with nothing to start, or a stall (the
// thread not scheduled, the machine suspended), saves up `burst` starts at
// most, made at once when runs come; the bucket is full at the first start,
// so a short list goes out at once and a long one at the step after its
// first `burst` hosts.
class StartPace {
public:
    using Clock = std::chrono::steady_clock;

    // One start a `step`, at most `burst` (at least 1) at once.
    StartPace(Clock::duration step, int burst)
        : step_(step), saved_(step * (std::max(burst, 1) - 1)) {}

    // When the next start is due; at or before now, it may be made. Before
    // the first start that is the clock's epoch, which lies before any now
    // and, unlike the "none yet" mark, can be subtracted from it.
    Clock::time_point due() const { return due_ == kNone ? Clock::time_point{} : due_; }

    // Counts a start at `now` if one is due; false if not yet.
    bool take(Clock::time_point now) {
        if (due_ == kNone)
            due_ = now - saved_; // the bucket is full at first
        if (now < due_)
            return false;
        due_ = std::max(due_, now - saved_) + step_;
        return true;
    }

private:
    static constexpr Clock::time_point kNone = Clock::time_point::min();
    const Clock::duration step_;
    const Clock::duration saved_;   // the most that can be owed, as time
    Clock::time_point due_ = kNone; // no start made yet
};

} // namespace fathomer
