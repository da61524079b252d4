#pragma once

// What a run without a window found out about each host, and the orders it
// can rank them in.

#include "operations/status_words.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace fathomer {

// What a host was measured by: ICMP echoes, or TCP handshakes in their place.
enum class ProbeKind { Icmp, Tcp };
// Its name, as --probe takes it and JSON writes it.
const char* probeName(ProbeKind kind);

// One host of a rank run, in the order the walk measured it.
struct HostResult {
    QString host;    // as the walk read it from the page or the list
    QString address; // where its echoes went; empty when none could go
    // Measured, or a word for why nothing of it counts; `detail` says more.
    HostStatus status = HostStatus::Measured;
    // One per echo in the order they went: the round trip in ms, to the
    // microsecond, or nothing for an echo lost, failed or not sent.
    std::vector<std::optional<double>> samples;
    int average = 0; // as the history writes it: a lost echo counts 3000 ms
    QString detail;  // what more is known: the resolver's reason, the answers' status
    EchoTally tally; // how its echoes were answered
    ProbeKind probe = ProbeKind::Icmp;

    // Whether its echoes went, so that it has a row: answered or not.
    bool measured() const;
};

// The figures of a measured host's samples, over its answered round trips;
// empty where there are too few of them.
struct HostFigures {
    int sent = 0;
    int received = 0;
    double lossPercent = 0;
    // The mean of the answered round trips, to the microsecond.
    std::optional<double> mean;
    std::optional<double> min, median, max;
    // The mean absolute difference of consecutive answered round trips.
    std::optional<double> jitter;
};
HostFigures figuresOf(const HostResult& host);

// The mean of a host's round trips as they were timed, to the microsecond, a
// lost echo counting 3000 ms as in its average: what orders hosts whose
// whole-millisecond averages are equal. The average itself where there are
// no samples.
double exactMean(const HostResult& host);

// An order of the ranking: its name for --by, and whether host `a` goes
// before host `b`. Hosts neither goes before keep the order of the walk,
// and a host that could not be measured goes after every measured one.
struct RankOrder {
    const char* name;
    bool (*before)(const HostResult& a, const HostResult& b);
};

// By the whole-millisecond average, and where those are equal by the exact mean.
bool byAverage(const HostResult& a, const HostResult& b);
bool byMedian(const HostResult& a, const HostResult& b);
bool byMean(const HostResult& a, const HostResult& b);
bool byLoss(const HostResult& a, const HostResult& b);

// Every order there is; the first is the default, as the window ranks.
inline constexpr std::array kRankOrders{
    RankOrder{"average", byAverage},
    RankOrder{"median", byMedian},
    RankOrder{"loss", byLoss},
    RankOrder{"mean", byMean},
};

// `hosts` in `order`, the unmeasured last.
std::vector<HostResult> ranked(std::vector<HostResult> hosts, const RankOrder& order);

} // namespace fathomer
