#pragma once

// One watched host's echoes over time: each sample, and the figures of all of
// them so far.

#include <cstdint>
#include <optional>

namespace fathomer {

// One echo of a watch: when its round began and what it came to.
struct WatchSample {
    int64_t atMs = 0;        // the round's start, ms from the watch's start
    int64_t wallMs = 0;      // the same moment, ms since the Unix epoch (UTC)
    int32_t roundTripUs = 0; // the round trip in microseconds; kLost for none
    int32_t status = 0;      // the IP status of the answer, or of its absence

    static constexpr int32_t kLost = -1;
    bool lost() const { return roundTripUs == kLost; }
};

// The figures of a host's samples so far, kept as each comes, so that they
// cost the same after an hour as after a second. Times in microseconds.
class WatchStatistics {
public:
    void add(const WatchSample& sample);

    int sent() const { return sent_; }
    int answered() const { return answered_; }
    int lost() const { return sent_ - answered_; }
    // Per cent of the echoes sent that got no answer; 0 before any.
    double lossPercent() const;
    // The last sample's round trip; none when it was lost or there is none.
    std::optional<int64_t> lastUs() const { return last_; }
    // Over the answered samples; none before the first answer.
    std::optional<double> meanUs() const;
    std::optional<int64_t> minUs() const;
    std::optional<int64_t> maxUs() const;
    // The mean change from one answered round trip to the next (as mtr's
    // jitter): how unsteady the host is, whatever its mean. None before two.
    std::optional<double> jitterUs() const;

private:
    int sent_ = 0;
    int answered_ = 0;
    std::optional<int64_t> last_;
    std::optional<int64_t> previousAnswer_;
    int64_t sumUs_ = 0;
    int64_t minUs_ = 0;
    int64_t maxUs_ = 0;
    int64_t changeSumUs_ = 0;
    int changes_ = 0;
};

} // namespace fathomer
