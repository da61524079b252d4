#pragma once

// What holds for every decoder outcome, whatever the bytes were.

#include "check.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"

#include <algorithm>
#include <array>
#include <span>

namespace fuzzing {

using fathomer::icmp::Outcome;
using fathomer::icmp::Verdict;

inline bool same(const Outcome& a, const Outcome& b) {
    return a.verdict == b.verdict && a.status == b.status && a.from == b.from &&
           a.dataSize == b.dataSize;
}

// The codes an ICMP error can be reported with; never success.
inline bool isErrorStatus(int32_t status) {
    using namespace fathomer::ipstatus;
    constexpr std::array codes{kDestNetUnreachable,  kDestHostUnreachable,  kDestProtUnreachable,
                               kDestPortUnreachable, kPacketTooBig,         kBadRoute,
                               kTtlExpiredTransit,   kTtlExpiredReassembly, kParameterProblem,
                               kSourceQuench,        kGeneralFailure};
    return std::find(codes.begin(), codes.end(), status) != codes.end();
}

// Whether `echo` starts with the header of the request we wait for.
inline bool isOurRequestHeader(std::span<const uint8_t> echo,
                               const fathomer::icmp::Expected& expected) {
    using namespace fathomer::icmp;
    return echo.size() >= kHeaderSize && echo[0] == kEchoRequest &&
           be16(echo, 4) == expected.identifier && be16(echo, 6) == expected.sequence;
}

// An answer that is not ours carries nothing a caller could take for one.
inline void checkNotOursIsEmpty(const Outcome& out) {
    if (out.verdict == Verdict::NotOurs)
        check(same(out, Outcome{}), "a NotOurs outcome carries no status, sender or size");
}

} // namespace fuzzing
