#pragma once

// The ICMP wire format as far as echoes need it: message types, the header,
// the Internet checksum and the request we send.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fathomer::icmp {

// Message types (RFC 792).
inline constexpr uint8_t kEchoReply = 0;
inline constexpr uint8_t kDestUnreachable = 3;
inline constexpr uint8_t kSourceQuench = 4;
inline constexpr uint8_t kRedirect = 5;
inline constexpr uint8_t kEchoRequest = 8;
inline constexpr uint8_t kTimeExceeded = 11;
inline constexpr uint8_t kParameterProblem = 12;

// type, code, checksum, identifier, sequence
inline constexpr size_t kHeaderSize = 8;
// The smallest IPv4 header, without options.
inline constexpr size_t kMinIpHeaderSize = 20;
inline constexpr uint8_t kProtocolIcmp = 1;

// Big-endian 16-bit field at `at`; the caller has checked the size.
inline uint16_t be16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The Internet checksum (RFC 1071). Over a message that carries its own
// checksum it comes out 0 when the message is intact.
uint16_t checksum(std::span<const uint8_t> bytes);

// An echo request: the header, then the payload, with its checksum filled in.
std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequence,
                                 std::span<const uint8_t> payload);

} // namespace fathomer::icmp
