#include "platform/icmp/start_pace.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fathomer;
using namespace std::chrono_literals;

namespace {

using Clock = StartPace::Clock;

// A clock of its own: microseconds from an arbitrary moment.
Clock::time_point at(long long us) {
    return Clock::time_point(std::chrono::seconds(1000)) + std::chrono::microseconds(us);
}

// Wakes at each of `wakes` (microseconds) and starts what is due, as the
// prober does; the moments of the starts, with `queued` runs waiting.
std::vector<long long> startsAt(StartPace& pace, const std::vector<long long>& wakes,
                                int queued = 1000) {
    std::vector<long long> starts;
    for (long long wake : wakes)
        while (queued > 0 && pace.take(at(wake))) {
            starts.push_back(wake);
            --queued;
        }
    return starts;
}

} // namespace

TEST(StartPace, StartsAreDueAtExactStepsFromTheFirst) {
    StartPace pace(500us, 4ms);
    EXPECT_EQ(startsAt(pace, {0, 499, 500, 999, 1000, 1500}),
              (std::vector<long long>{0, 500, 1000, 1500}));
    EXPECT_EQ(pace.due(), at(2000));
}

TEST(StartPace, ALateWakeUpMakesUpWhatItOwesAndShiftsNoLaterStart) {
    struct Case {
        const char* what;
        std::vector<long long> wakes;
        std::vector<long long> starts;
        long long nextDue;
    };
    const Case cases[] = {
        // Each wake-up a little late, as a loaded machine wakes: the steps
        // stay where they were due, none drifts by the lateness.
        {"late by 60 us each time", {0, 560, 1060, 1560, 2060}, {0, 560, 1060, 1560, 2060}, 2500},
        // 1.3 ms late: the two starts owed go at once, the next is due on time.
        {"one late wake-up", {0, 1800, 2000}, {0, 1800, 1800, 1800, 2000}, 2500},
        // 10 ms stalled: at most the starts due in the last 4 ms, and the one
        // due now, go at once; the steps go on from there.
        {"a stall past the bound",
         {0, 10'000, 10'499, 10'500},
         {0, 10'000, 10'000, 10'000, 10'000, 10'000, 10'000, 10'000, 10'000, 10'000, 10'500},
         11'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartPace pace(500us, 4ms);
        EXPECT_EQ(startsAt(pace, c.wakes), c.starts);
        EXPECT_EQ(pace.due(), at(c.nextDue));
    }
}

TEST(StartPace, NothingIsOwedForASpellWithNothingToStart) {
    StartPace pace(500us, 4ms);
    EXPECT_EQ(startsAt(pace, {0, 500}, 2), (std::vector<long long>{0, 500}));
    // Nothing waits from 500 us to 60 ms; then runs come.
    pace.idle(at(60'000));
    EXPECT_EQ(startsAt(pace, {60'000, 60'100, 60'500}), (std::vector<long long>{60'000, 60'500}));
}
