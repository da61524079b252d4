#pragma once

// Reading what an ICMPv6 socket received, by the same rules as for IPv4
// (icmp_decode.h): the echo reply to our request comes from the address the
// request went to and carries its identifier, sequence and the very payload;
// an error counts only when it quotes our request to that address. Pure
// functions over bytes from the network, so they can be tested and fuzzed
// apart from any socket. They never read past the spans they are given.
//
// Both kinds of ICMPv6 socket read the ICMPv6 message alone, without the IPv6
// header, and the kernel has checked its checksum: an ICMPv6 socket always
// has the checksum verified on receipt (RFC 3542), raw or not.

#include "platform/icmp/icmp_decode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fathomer::icmp6 {

using Address = std::array<uint8_t, 16>; // network byte order

// Message types (RFC 4443).
inline constexpr uint8_t kDestUnreachable = 1;
inline constexpr uint8_t kPacketTooBig = 2;
inline constexpr uint8_t kTimeExceeded = 3;
inline constexpr uint8_t kParameterProblem = 4;
inline constexpr uint8_t kEchoRequest = 128;
inline constexpr uint8_t kEchoReply = 129;

inline constexpr size_t kIpv6HeaderSize = 40;
inline constexpr uint8_t kNextHeaderIcmpv6 = 58;

// The request an answer has to belong to.
struct Expected {
    Address destination{};
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    std::span<const uint8_t> payload;
};

struct Outcome {
    icmp::Verdict verdict = icmp::Verdict::NotOurs;
    int32_t status = 0; // ipstatus code of a Reply or an Error
    Address from{};     // who sent the reply or the error
    int dataSize = 0;   // data bytes echoed back by a Reply
};

// The ipstatus code for an ICMPv6 error message of this type and code.
int32_t statusForError(uint8_t type, uint8_t code);

// Whether `message`, sent by `from`, is the echo reply to `expected`.
bool answers(std::span<const uint8_t> message, const Address& from, const Expected& expected);

// Which request a message names (see icmp::RequestKey): the one an echo
// reply carries, or the one an error quotes. `errorQueue` for what a
// datagram socket's error queue holds: the quoted request alone.
std::optional<icmp::RequestKey> messageKey(std::span<const uint8_t> message, bool errorQueue);

// A message of either socket's normal queue, sent by `from`: an echo reply
// or, on a raw socket, an error quoting the IPv6 packet it is about.
Outcome decodeMessage(std::span<const uint8_t> message, const Address& from,
                      const Expected& expected);

// A message from a datagram socket's error queue: `extendedError` is the
// IPV6_RECVERR control data (struct sock_extended_err, then the offender as
// a struct sockaddr_in6), `quoted` the request the error is about and
// `quotedDestination` where it went.
Outcome decodeErrorQueue(std::span<const uint8_t> extendedError, const Address& quotedDestination,
                         std::span<const uint8_t> quoted, const Expected& expected);

} // namespace fathomer::icmp6
