#include "operations/watch_statistics.h"

#include <algorithm>
#include <cstdlib>

namespace fathomer {

void WatchStatistics::add(const WatchSample& sample) {
    ++sent_;
    if (sample.lost()) {
        last_.reset();
        return;
    }
    const int64_t us = sample.roundTripUs;
    last_ = us;
    if (answered_ == 0) {
        minUs_ = maxUs_ = us;
    } else {
        minUs_ = std::min(minUs_, us);
        maxUs_ = std::max(maxUs_, us);
    }
    ++answered_;
    sumUs_ += us;
    if (previousAnswer_) {
        changeSumUs_ += std::llabs(us - *previousAnswer_);
        ++changes_;
    }
    previousAnswer_ = us;
}

double WatchStatistics::lossPercent() const {
    return sent_ == 0 ? 0.0 : 100.0 * lost() / sent_;
}

std::optional<double> WatchStatistics::meanUs() const {
    if (answered_ == 0)
        return std::nullopt;
    return static_cast<double>(sumUs_) / answered_;
}

std::optional<int64_t> WatchStatistics::minUs() const {
    if (answered_ == 0)
        return std::nullopt;
    return minUs_;
}

std::optional<int64_t> WatchStatistics::maxUs() const {
    if (answered_ == 0)
        return std::nullopt;
    return maxUs_;
}

std::optional<double> WatchStatistics::jitterUs() const {
    if (changes_ == 0)
        return std::nullopt;
    return static_cast<double>(changeSumUs_) / changes_;
}

} // namespace fathomer
