#include "platform/icmp/icmp6_decode.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"

#include <time.h> // linux/errqueue.h uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace fathomer::icmp6 {

namespace {

using icmp::be16;
using icmp::kHeaderSize;
using icmp::Verdict;

// Extension headers a quoted packet may carry before its ICMPv6 part.
constexpr uint8_t kHopByHop = 0;
constexpr uint8_t kRouting = 43;
constexpr uint8_t kFragment = 44;
constexpr uint8_t kDestinationOptions = 60;
// More than any packet of ours carries; a longer chain is not ours.
constexpr int kMostExtensionHeaders = 8;

Address addressAt(std::span<const uint8_t> bytes, size_t at) {
    Address a;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + a.size()), a.begin());
    return a;
}

bool isErrorType(uint8_t type) {
    return type >= kDestUnreachable && type <= kParameterProblem;
}

// The quoted packet an error is about: where it went, and its ICMPv6 part,
// when it is a first (or only) fragment of an ICMPv6 packet.
struct QuotedPacket {
    Address destination;
    std::span<const uint8_t> icmp;
};

std::optional<QuotedPacket> quotedPacket(std::span<const uint8_t> bytes) {
    if (bytes.size() < kIpv6HeaderSize || bytes[0] >> 4 != 6)
        return std::nullopt;
    uint8_t next = bytes[6];
    size_t at = kIpv6HeaderSize;
    for (int i = 0; i < kMostExtensionHeaders && next != kNextHeaderIcmpv6; ++i) {
        if (at + 8 > bytes.size())
            return std::nullopt;
        if (next == kFragment) {
            // A later fragment does not hold the ICMPv6 header.
            if ((be16(bytes, at + 2) & 0xfff8) != 0)
                return std::nullopt;
            next = bytes[at];
            at += 8;
        } else if (next == kHopByHop || next == kRouting || next == kDestinationOptions) {
            next = bytes[at];
            at += (static_cast<size_t>(bytes[at + 1]) + 1) * 8;
        } else {
            return std::nullopt;
        }
    }
    if (next != kNextHeaderIcmpv6 || at > bytes.size())
        return std::nullopt;
    return QuotedPacket{addressAt(bytes, 24), bytes.subspan(at)};
}

Outcome reply(std::span<const uint8_t> message, const Address& from, const Expected& expected) {
    if (!answers(message, from, expected))
        return {};
    return {Verdict::Reply, ipstatus::kSuccess, from,
            static_cast<int>(message.size() - kHeaderSize)};
}

bool quotesOurRequest(std::span<const uint8_t> echo, const Expected& expected) {
    return icmp::quotesRequest(echo, kEchoRequest, expected.identifier, expected.sequence,
                               expected.payload);
}

} // namespace

int32_t statusForError(uint8_t type, uint8_t code) {
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0: // no route to destination
        case 6: // reject route to destination
            return ipstatus::kDestNetUnreachable;
        case 1: // communication administratively prohibited
        case 2: // beyond the scope of the source address
        case 3: // address unreachable
        case 5: // source address failed ingress or egress policy
            return ipstatus::kDestHostUnreachable;
        case 4:
            return ipstatus::kDestPortUnreachable;
        default:
            return ipstatus::kGeneralFailure;
        }
    case kPacketTooBig:
        return ipstatus::kPacketTooBig;
    case kTimeExceeded:
        if (code == 0)
            return ipstatus::kTtlExpiredTransit;
        if (code == 1)
            return ipstatus::kTtlExpiredReassembly;
        return ipstatus::kGeneralFailure;
    case kParameterProblem:
        // An unrecognized next header is IPv6's protocol unreachable.
        return code == 1 ? ipstatus::kDestProtUnreachable : ipstatus::kParameterProblem;
    default:
        return ipstatus::kGeneralFailure;
    }
}

bool answers(std::span<const uint8_t> message, const Address& from, const Expected& expected) {
    // A reply from anywhere else is someone's forgery or another host's
    // answer, however well it copies ours.
    return from == expected.destination &&
           icmp::echoesRequest(message, kEchoReply, expected.identifier, expected.sequence,
                               expected.payload);
}

std::optional<icmp::RequestKey> messageKey(std::span<const uint8_t> message, bool errorQueue) {
    if (message.size() < kHeaderSize)
        return std::nullopt;
    std::span<const uint8_t> echo = message;
    uint8_t type = errorQueue ? kEchoRequest : kEchoReply;
    if (!errorQueue && isErrorType(message[0])) {
        const auto quoted = quotedPacket(message.subspan(kHeaderSize));
        if (!quoted)
            return std::nullopt;
        echo = quoted->icmp;
        type = kEchoRequest;
    }
    if (echo.size() < kHeaderSize || echo[0] != type)
        return std::nullopt;
    return icmp::RequestKey{be16(echo, 4), be16(echo, 6)};
}

Outcome decodeMessage(std::span<const uint8_t> message, const Address& from,
                      const Expected& expected) {
    if (message.size() < kHeaderSize)
        return {};
    if (message[0] == kEchoReply)
        return reply(message, from, expected);
    if (!isErrorType(message[0]))
        return {};
    const auto quoted = quotedPacket(message.subspan(kHeaderSize));
    if (!quoted || quoted->destination != expected.destination ||
        !quotesOurRequest(quoted->icmp, expected))
        return {};
    return {Verdict::Error, statusForError(message[0], message[1]), from, 0};
}

Outcome decodeErrorQueue(std::span<const uint8_t> control, const Address& quotedDestination,
                         std::span<const uint8_t> quoted, const Expected& expected) {
    const auto ee = icmp::extendedError(control, AF_INET6);
    if (!ee)
        return {};
    if (ee->origin == SO_EE_ORIGIN_LOCAL)
        return {Verdict::LocalError, 0, {}, 0};
    // Redirects and other informational messages are no answer.
    if (ee->origin != SO_EE_ORIGIN_ICMP6 || !isErrorType(ee->type) ||
        quotedDestination != expected.destination || !quotesOurRequest(quoted, expected))
        return {};
    Outcome out{Verdict::Error, statusForError(ee->type, ee->code), {}, 0};
    if (!ee->offender.empty())
        out.from = addressAt(ee->offender, 0);
    return out;
}

} // namespace fathomer::icmp6
