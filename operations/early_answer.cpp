#include "operations/early_answer.h"

#include "probe/vb_text.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace fathomer {

namespace {

// The most an answer may wait on its way to being told, on a loaded machine.
constexpr double kTellingMarginMs = 5;

} // namespace

int leastAverage(const HostSoFar& host) {
    long long sum = host.endedMs;
    for (const double waited : host.waitingMs)
        sum += static_cast<long long>(std::max(0.0, std::floor(waited - kTellingMarginMs)));
    return static_cast<int>(meanHalfEven(sum, host.echoes));
}

bool firstRowsKnown(const std::vector<HostSoFar>& hosts, int n) {
    std::vector<size_t> done;
    for (size_t i = 0; i < hosts.size(); ++i)
        if (hosts[i].done && hosts[i].ranked)
            done.push_back(i);
    if (n < 1 || done.size() < static_cast<size_t>(n))
        return false;
    std::stable_sort(done.begin(), done.end(),
                     [&](size_t a, size_t b) { return hosts[a].average < hosts[b].average; });
    const size_t nth = done[static_cast<size_t>(n) - 1];
    const int nthAverage = hosts[nth].average;
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].done || !hosts[i].ranked)
            continue;
        // One that can end with the n-th's average may still go ahead of it
        // by its exact mean.
        if (leastAverage(hosts[i]) <= nthAverage)
            return false;
    }
    return true;
}

} // namespace fathomer
