#include "operations/host_result.h"

#include "probe/probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fathomer {

namespace {

double toTheMicrosecond(double ms) {
    return std::round(ms * 1000.0) / 1000.0;
}

// A figure's sort key: its value, or past every value when there is none.
double keyOf(const std::optional<double>& figure) {
    return figure.value_or(std::numeric_limits<double>::infinity());
}

} // namespace

const char* probeName(ProbeKind kind) {
    return kind == ProbeKind::Tcp ? "tcp" : "icmp";
}

bool HostResult::measured() const {
    switch (status) {
    case HostStatus::Measured:
    case HostStatus::NoAnswer:
    case HostStatus::Refused:
    case HostStatus::Unreachable:
        return true;
    default:
        return false;
    }
}

HostFigures figuresOf(const HostResult& host) {
    HostFigures f;
    f.sent = static_cast<int>(host.samples.size());
    std::vector<double> answered;
    double jumps = 0;
    for (const std::optional<double>& sample : host.samples) {
        if (!sample)
            continue;
        if (!answered.empty())
            jumps += std::abs(*sample - answered.back());
        answered.push_back(*sample);
    }
    f.received = static_cast<int>(answered.size());
    if (f.sent > 0)
        f.lossPercent = 100.0 * (f.sent - f.received) / f.sent;
    if (answered.empty())
        return f;
    double sum = 0;
    for (const double sample : answered)
        sum += sample;
    f.mean = toTheMicrosecond(sum / static_cast<double>(answered.size()));
    if (answered.size() >= 2)
        f.jitter = toTheMicrosecond(jumps / static_cast<double>(answered.size() - 1));
    std::sort(answered.begin(), answered.end());
    f.min = answered.front();
    f.max = answered.back();
    const size_t middle = answered.size() / 2;
    f.median = answered.size() % 2
                   ? answered[middle]
                   : toTheMicrosecond((answered[middle - 1] + answered[middle]) / 2);
    return f;
}

double exactMean(const HostResult& host) {
    if (host.samples.empty())
        return host.average;
    double sum = 0;
    for (const std::optional<double>& sample : host.samples)
        sum += sample.value_or(kLostSample);
    return sum / static_cast<double>(host.samples.size());
}

bool byAverage(const HostResult& a, const HostResult& b) {
    if (a.average != b.average)
        return a.average < b.average;
    return exactMean(a) < exactMean(b);
}

bool byMedian(const HostResult& a, const HostResult& b) {
    return keyOf(figuresOf(a).median) < keyOf(figuresOf(b).median);
}

bool byMean(const HostResult& a, const HostResult& b) {
    return keyOf(figuresOf(a).mean) < keyOf(figuresOf(b).mean);
}

bool byLoss(const HostResult& a, const HostResult& b) {
    const double lossA = figuresOf(a).lossPercent, lossB = figuresOf(b).lossPercent;
    return lossA != lossB ? lossA < lossB : byAverage(a, b);
}

std::vector<HostResult> ranked(std::vector<HostResult> hosts, const RankOrder& order) {
    std::stable_sort(hosts.begin(), hosts.end(), [&](const HostResult& a, const HostResult& b) {
        if (a.measured() != b.measured())
            return a.measured();
        return a.measured() && order.before(a, b);
    });
    return hosts;
}

} // namespace fathomer
