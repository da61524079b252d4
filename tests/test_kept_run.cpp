// What the work ahead keeps of each host, in its compact forms, is given
// back exactly as it was noted: every field of every outcome, whether it
// fits the compact form or is kept whole, and every look-up's answer.

#include "ahead/kept_resolution.h"
#include "ahead/kept_run.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using namespace fathomer;

namespace {

const IpAddress kDestination(198, 18, 0, 7);

auto fieldsOf(const EchoOutcome& o) {
    const EchoAnswer& a = o.answer;
    return std::tuple(o.replies, a.address, a.status, a.roundTripTime, a.dataSize,
                      a.roundTripMicros, a.refused, a.sendError);
}

EchoOutcome answered(int64_t micros, int32_t status = 0, const IpAddress& from = kDestination) {
    EchoOutcome o;
    o.replies = 1;
    o.answer.address = from;
    o.answer.status = status;
    o.answer.roundTripTime = static_cast<int32_t>(micros / 1000);
    o.answer.dataSize = 32;
    o.answer.roundTripMicros = micros;
    return o;
}

} // namespace

TEST(KeptRun, EveryOutcomeComesBackAsItWasNoted) {
    EchoOutcome lost; // a timeout: no reply, nothing filled in
    EchoOutcome notSent;
    notSent.answer.sendError = 105; // ENOBUFS
    EchoOutcome refusedHandshake = answered(1234);
    refusedHandshake.answer.refused = true;
    EchoOutcome millisecondsOnly = answered(0);
    millisecondsOnly.answer.roundTripMicros = -1;
    millisecondsOnly.answer.roundTripTime = 17;
    EchoOutcome emptyEcho = answered(250);
    emptyEcho.answer.dataSize = 0;
    EchoOutcome oddReplies = answered(10);
    oddReplies.replies = 2;
    EchoOutcome hugeError = notSent;
    hugeError.answer.sendError = std::numeric_limits<int>::max();
    const std::vector<EchoOutcome> table{
        answered(10'083),
        lost,
        notSent,
        refusedHandshake,
        millisecondsOnly,
        emptyEcho,
        answered(2'699'999),
        // An error from a router on the way: its sender is not the host, and
        // the outcome is kept whole.
        answered(4'000, 11003, IpAddress(198, 18, 0, 1)),
        answered(4'000, 11050, IpAddress::v6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})),
        // Figures beyond the compact form's range, kept whole too.
        answered(int64_t{1} << 40),
        answered(5'000, 70'000),
        oddReplies,
        hugeError,
        answered(20'000),
    };
    KeptRun run;
    run.begin(static_cast<int>(table.size()));
    for (size_t k = 0; k < table.size(); ++k)
        run.noteOutcome(static_cast<int>(k), table[k], kDestination);
    ASSERT_EQ(run.told(), static_cast<int>(table.size()));
    const KeptRun copy = run; // what a view of the work ahead holds
    for (size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(fieldsOf(run.outcome(static_cast<int>(k), kDestination)), fieldsOf(table[k]));
        EXPECT_EQ(fieldsOf(copy.outcome(static_cast<int>(k), kDestination)), fieldsOf(table[k]));
    }
}

TEST(KeptRun, KeepsEachEchoOnceAndInOrder) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    KeptRun run;
    run.begin(3);
    run.noteSent(1, t0); // not the next to leave: ignored
    run.noteSent(0, t0);
    run.noteSent(0, t0 + std::chrono::seconds(1)); // told twice: ignored
    run.noteSent(1, t0 + std::chrono::nanoseconds(1'000'123));
    run.noteOutcome(1, answered(2'000), kDestination);
    run.noteOutcome(0, answered(1'000), kDestination);
    run.noteSent(2, t0 + std::chrono::milliseconds(2));
    run.noteSent(3, t0 + std::chrono::milliseconds(3)); // beyond the run
    EXPECT_EQ(run.sent(), 3);
    EXPECT_EQ(run.told(), 1);
    // An echo's outcome takes the place of its send time; those still
    // awaited keep theirs to the nanosecond.
    EXPECT_EQ(run.outcome(0, kDestination).answer.roundTripMicros, 1'000);
    EXPECT_EQ(run.sentAt(1), t0 + std::chrono::nanoseconds(1'000'123));
    EXPECT_EQ(run.sentAt(2), t0 + std::chrono::milliseconds(2));

    // An echo the system would not send is told before any send of it: the
    // send noted after keeps clear of its outcome.
    KeptRun refused;
    refused.begin(2);
    EchoOutcome notSent;
    notSent.answer.sendError = 1; // EPERM
    refused.noteOutcome(0, notSent, kDestination);
    refused.noteSent(0, t0);
    EXPECT_EQ(refused.outcome(0, kDestination).answer.sendError, 1);
    EXPECT_EQ(refused.sent(), 1);
}

TEST(KeptResolution, EveryAnswerComesBackAsItWasKept) {
    const std::vector<std::optional<Resolution>> table{
        std::nullopt,
        Resolution{true, kDestination, 0, {}, false},
        Resolution{
            true, IpAddress::v6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), 0, {}, false},
        Resolution{false, {}, 11001, QStringLiteral("Name or service not known"), false},
        Resolution{false, {}, 10055, QStringLiteral("Cannot allocate memory"), true},
        // An address found with words beside it, or an empty detail that is
        // not a null one: kept whole all the same.
        Resolution{true, kDestination, 0, QStringLiteral("cached"), false},
        Resolution{true, kDestination, 0, QLatin1String(""), false},
    };
    for (size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE(k);
        KeptResolution kept;
        kept.keep(Resolution{true, IpAddress(1, 2, 3, 4), 0, {}, false}); // kept again below
        kept.keep(table[k]);
        const std::optional<Resolution> back = kept.get();
        ASSERT_EQ(back.has_value(), table[k].has_value());
        if (!back)
            continue;
        EXPECT_EQ(std::tuple(back->ok, back->address, back->error, back->detail,
                             back->detail.isNull(), back->outOfResources),
                  std::tuple(table[k]->ok, table[k]->address, table[k]->error, table[k]->detail,
                             table[k]->detail.isNull(), table[k]->outOfResources));
        EXPECT_EQ(kept.address(), table[k]->ok ? table[k]->address : IpAddress());
    }
}
