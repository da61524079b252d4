#pragma once

#include <chrono>

namespace fathomer {

// How far Ping all links measures ahead of the host it shows: every bound of
// the work it does meanwhile, in one place.
struct AheadBounds {
    // Hosts being resolved or measured at once. A silent host holds its
    // place for five whole timeouts (13.5 s), so a list with silent hosts
    // needs many. 0 measures nothing ahead: each host at its turn, one by one.
    int hostsInFlight = 256;
    // Hosts measured, or being measured, before the walk has shown them: what
    // a Stop throws away at most, and what the results ahead hold in memory.
    int hostsAhead = 4096;
    // Name look-ups under way at once; a name is looked up once an operation.
    int lookUpsAtOnce = 8;
    // The least time between two hosts' first echoes, so a long list does
    // not start with a burst.
    std::chrono::microseconds startPace{1000};
};

} // namespace fathomer
