#pragma once

// When the first rows of a ranking by average are known before every host
// has been measured: --top n answers as soon as they are.

#include <vector>

namespace fathomer {

// A host of the walk as far as its measurement has got, in the walk's order.
struct HostSoFar {
    bool done = false;     // its average is known
    bool ranked = true;    // false: it could not be measured, and gets no row
    int average = 0;       // once done, as the history writes it
    long long endedMs = 0; // not done: the samples of its echoes ended so far (3000 a lost one)
    std::vector<double> waitingMs; // not done: how long each echo out has waited so far
    int echoes = 5;                // in its run, which its average is over
};

// The least average a host not yet done can still end with: its samples so
// far, and the time each echo out has already waited, over the run's echoes. An answer read a
// moment after it came would make a wait look longer than its round trip, so each wait counts a
// margin less.
int leastAverage(const HostSoFar& host);

// Whether the first `n` rows of the ranking by average (equal averages by
// their exact means) are known: `n` hosts are done, and no host still being
// measured, or not yet begun, can end ahead of the n-th.
bool firstRowsKnown(const std::vector<HostSoFar>& hosts, int n);

} // namespace fathomer
