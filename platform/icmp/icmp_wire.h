#pragma once

// The ICMP wire format as far as echoes need it: message types, the header,
// the Internet checksum and the request we send.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Whether `message` is an echo message of `type` carrying `identifier`,
// `sequence` and exactly `payload`: how a reply answers a request.
bool echoesRequest(std::span<const uint8_t> message, uint8_t type, uint16_t identifier,
                   uint16_t sequence, std::span<const uint8_t> payload);
// Whether `echo`, the ICMP part an error quotes, is the request of `type`
// with this identifier and sequence. Errors may quote as little as the
// header, so the data is compared with `payload` as far as it goes.
bool quotesRequest(std::span<const uint8_t> echo, uint8_t type, uint16_t identifier,
                   uint16_t sequence, std::span<const uint8_t> payload);

// What an error queue's IP_RECVERR or IPV6_RECVERR control data says:
// struct sock_extended_err, then the offender's socket address.
struct ExtendedError {
    uint8_t origin = 0; // SO_EE_ORIGIN_*
    uint8_t type = 0;   // of the ICMP or ICMPv6 error
    uint8_t code = 0;
    // The offender's address (4 or 16 bytes) when one of `family` follows;
    // empty otherwise.
    std::span<const uint8_t> offender;
};
// Nothing when `control` is too short to hold the record. `family` is
// AF_INET or AF_INET6.
std::optional<ExtendedError> extendedError(std::span<const uint8_t> control, int family);

// An echo request: the header, then the payload, with its checksum filled in.
// `type` is kEchoRequest, or ICMPv6's, whose checksum the kernel fills in
// (it covers a pseudo-header of addresses only the kernel knows).
std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequence,
                                 std::span<const uint8_t> payload, uint8_t type = kEchoRequest);

} // namespace fathomer::icmp
