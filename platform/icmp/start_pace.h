#pragma once

#include <algorithm>
#include <chrono>

namespace fathomer {

// When runs may begin: each start is due a fixed step after the one before it
// was due, not after it was made, so a wake-up that comes late costs the
// starts after it nothing: what is owed is started at once on waking. What
// can be owed is bounded, so a long stall (the thread not scheduled, the
// machine suspended) ends in a short burst, not in one start for every step
// missed; and a spell with nothing to start owes nothing, so the first runs
// after it do not come in a burst either.
class StartPace {
public:
    using Clock = std::chrono::steady_clock;

    // The starts made at once after a late wake-up are at most those due in
    // `catchUp` before it, and the one due at it.
    StartPace(Clock::duration step, Clock::duration catchUp) : step_(step), catchUp_(catchUp) {}

    // When the next start is due; at or before now, it may be made (so
    // before the first start).
    Clock::time_point due() const { return due_; }

    // Counts a start at `now` if one is due; false if not yet.
    bool take(Clock::time_point now) {
        if (due_ == kNone)
            due_ = now; // the first start sets the steps going
        if (now < due_)
            return false;
        due_ = std::max(due_, now - catchUp_) + step_;
        return true;
    }

    // Nothing was waiting to start at `now`: a run queued later is owed no
    // start before it.
    void idle(Clock::time_point now) {
        if (due_ != kNone)
            due_ = std::max(due_, now);
    }

private:
    const Clock::duration step_;
    const Clock::duration catchUp_;
    static constexpr Clock::time_point kNone = Clock::time_point::min();
    Clock::time_point due_ = kNone; // no start made yet
};

} // namespace fathomer
