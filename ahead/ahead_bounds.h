#pragma once

#include <chrono>

namespace fathomer {

// How far Ping all links measures ahead of the host it shows: every bound of
// the work it does meanwhile, in one place. The pace is kept to what a common
// uplink carries, not what the simulated internet of bench/simulated.py takes
// (docs/benchmarks.md has both); the other bounds leave the pace alone to
// set the speed up to 16,384 hosts, and hold longer lists to what they allow.
struct AheadBounds {
    // Hosts being resolved or measured at once, those queued for their turn
    // in the pace among them. A silent host holds its place for one timeout
    // and the echoes' interval (2.8 s), an answering one for its round trips
    // (up to 0.4 s on the far side of the world): at the pace's 10,000 hosts
    // a second, a tenth of them silent, about 6,000 are in flight.
    // 0 measures nothing ahead: each host at its turn, one by one.
    int hostsInFlight = 16384;
    // Hosts measured, or being measured, before the walk has shown them: what
    // a Stop throws away at most, and what the results ahead hold in memory
    // (about 2 KiB a host for the whole process, measured). The walk waits
    // on a silent host for 2.8 s, in which the pace could begin 28,000
    // others: this bound holds the pace to about 5,900 hosts a second on the
    // longest pages, and lets every host of a page of 16,384 go at the full
    // pace.
    int hostsAhead = 16384;
    // Name look-ups under way at once; a name is looked up once an operation.
    int lookUpsAtOnce = 16;
    // The least time between two hosts' first echoes, past the first ones
    // the prober starts at once (platform/icmp/linux_prober.cpp), so a long
    // list does not go on in a burst: at most 10,000 hosts a second, 50,000
    // echoes of 60 bytes, 24 Mbit/s. The simulated internet answers five
    // times that on time, but an uplink that cannot carry it queues and
    // drops echoes, and a dropped echo counts 3000 ms: 20 us would buy half
    // a second at 10,000 hosts and rank hosts by the uplink's queue. A
    // ranking's --pace and the window's settings file set it for a network
    // known to take more.
    std::chrono::microseconds startPace{100};
    // The time between the sends of a host's five echoes, each of which has
    // its own timeout: a silent host costs one timeout, not five in a row.
    std::chrono::microseconds echoInterval{20'000};
};

} // namespace fathomer
