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
// prober does, with `queued` runs waiting; the moments of the starts.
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

std::vector<long long> times(long long at, int count) {
    return std::vector<long long>(static_cast<size_t>(count), at);
}

std::vector<long long> operator+(std::vector<long long> a, const std::vector<long long>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// One start every 500 us, at most four at once; each case wakes as a loaded
// machine may, and the starts are due where they were, however late the
// wake-ups that made them.
TEST(StartPace, StartsAreDueAtExactStepsWhateverTheWakeUps) {
    struct Case {
        const char* what;
        std::vector<long long> wakes;
        std::vector<long long> starts;
        long long nextDue;
    };
    const Case cases[] = {
        {"the first four at once, then one a step",
         {0, 499, 500, 999, 1000, 1500},
         times(0, 4) + std::vector<long long>{500, 1000, 1500},
         2000},
        {"each wake-up 60 us late: no start drifts",
         {0, 560, 1060, 1560, 2060},
         times(0, 4) + std::vector<long long>{560, 1060, 1560, 2060},
         2500},
        {"one wake-up 1.3 ms late: what it owes at once, the next on time",
         {0, 1800, 2000},
         times(0, 4) + times(1800, 3) + std::vector<long long>{2000},
         2500},
        {"a stall of 10 ms: four at most at once, and the steps go on from there",
         {0, 10'000, 10'499, 10'500},
         times(0, 4) + times(10'000, 4) + std::vector<long long>{10'500},
         11'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartPace pace(500us, 4);
        EXPECT_EQ(startsAt(pace, c.wakes), c.starts);
        EXPECT_EQ(pace.due(), at(c.nextDue));
    }
}

TEST(StartPace, ASpellWithNothingToStartSavesUpNoMoreThanTheBurst) {
    StartPace pace(500us, 4);
    EXPECT_EQ(startsAt(pace, {0}, 2), times(0, 2));
    // Nothing waits from 0 to 60 ms; then many runs come.
    EXPECT_EQ(startsAt(pace, {60'000, 60'100, 60'500}),
              times(60'000, 4) + std::vector<long long>{60'500});
    // One start at a time, with room to save up only that one.
    StartPace strict(500us, 1);
    EXPECT_EQ(startsAt(strict, {0, 400, 700, 1000, 1500}), (std::vector<long long>{0, 700, 1500}));
}

// Before any start a start is due at once, and the wait to it, which the
// prober takes as now minus the moment due, is no wait at all rather than
// the overflow of a subtraction from the far past.
TEST(StartPace, BeforeTheFirstStartOneIsDueAtOnce) {
    const StartPace pace(500us, 4);
    EXPECT_LE(pace.due(), at(0));
    EXPECT_GE(at(0) - pace.due(), Clock::duration::zero());
}
