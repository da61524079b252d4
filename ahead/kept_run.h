#pragma once

#include "platform/icmp/echo.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace fathomer {

// A host's run of echoes measured ahead, as it is held until the walk shows
// it: each echo's outcome and when it left. Thousands of hosts are held at
// once, so an outcome is kept in 16 bytes rather than an EchoOutcome's 56
// (its sender is mostly the run's destination, which the holder keeps, or
// none at all) and made whole when read; the few that the compact form
// cannot hold exactly (an answer from another address, figures out of its
// range) are kept whole beside it. An echo's send time is kept until its
// outcome comes, in the outcome's place. One allocation holds the whole run.
class KeptRun {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    KeptRun() = default;
    KeptRun(const KeptRun& other);
    KeptRun& operator=(const KeptRun& other);
    KeptRun(KeptRun&&) noexcept = default;
    KeptRun& operator=(KeptRun&&) noexcept = default;

    // Makes room for a run of `echoes` (at most 65,535).
    void begin(int echoes);

    // Echo number `echo` left at `at`; kept only when it is the next to leave.
    void noteSent(int echo, TimePoint at);
    // Echo number `echo` of the run to `destination` came to `outcome`;
    // kept only when it is the next to end.
    void noteOutcome(int echo, const EchoOutcome& outcome, const IpAddress& destination);

    int sent() const { return sent_; }
    int told() const { return told_; }
    // The outcome of echo `k` (below told()) of the run to `destination`,
    // exactly as it was noted.
    EchoOutcome outcome(int k, const IpAddress& destination) const;
    // When echo `k` left, for an echo still awaited (from told() to sent()).
    TimePoint sentAt(int k) const;

private:
    // An outcome in 16 bytes; every field is set when it is made.
    struct Compact {
        int32_t roundTripMicros;
        int32_t roundTripTime;
        int16_t status;
        int16_t dataSize;
        int16_t sendError;
        uint8_t sender; // a Sender
        uint8_t flags;  // kReplied, kRefused, kWhole
    };
    // An echo's send time until its outcome comes, which then takes its
    // place: only the echoes still awaited are asked when they left.
    union Slot {
        TimePoint::rep sentAt = 0; // on the prober's clock
        Compact outcome;
    };
    enum Sender : uint8_t { kNoSender, kDestination };
    static constexpr uint8_t kReplied = 1, kRefused = 2, kWhole = 4;

    static bool compacts(const EchoOutcome& o, const IpAddress& destination, Compact& into);

    std::unique_ptr<Slot[]> slots_;
    // The outcomes kept whole, by echo number: mostly none.
    std::unique_ptr<std::vector<std::pair<int, EchoOutcome>>> whole_;
    uint16_t echoes_ = 0;
    uint16_t sent_ = 0;
    uint16_t told_ = 0;
};

} // namespace fathomer
