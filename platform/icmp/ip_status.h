#pragma once

#include <cstdint>

namespace fathomer {

// IP status codes reported for an echo, as the ICMP helper library numbers them.
namespace ipstatus {
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kDestNetUnreachable = 11002;
inline constexpr int32_t kDestHostUnreachable = 11003;
inline constexpr int32_t kDestProtUnreachable = 11004;
inline constexpr int32_t kDestPortUnreachable = 11005;
inline constexpr int32_t kNoResources = 11006;
inline constexpr int32_t kPacketTooBig = 11009;
inline constexpr int32_t kBadRoute = 11012;
inline constexpr int32_t kTtlExpiredTransit = 11013;
inline constexpr int32_t kTtlExpiredReassembly = 11014;
inline constexpr int32_t kParameterProblem = 11015;
inline constexpr int32_t kSourceQuench = 11016;
inline constexpr int32_t kBadDestination = 11018;
inline constexpr int32_t kGeneralFailure = 11050;
} // namespace ipstatus

} // namespace fathomer
