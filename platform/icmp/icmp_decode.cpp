#include "platform/icmp/icmp_decode.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"

#include <time.h> // linux/errqueue.h uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace fathomer::icmp {

namespace {

Address addressAt(std::span<const uint8_t> bytes, size_t at) {
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

Address destinationOf(const Expected& expected) {
    Address a;
    std::memcpy(a.data(), &expected.destination, a.size());
    return a;
}

struct IpHeader {
    size_t headerSize;  // with options
    uint16_t totalSize; // as the header states it
    uint16_t fragmentOffset;
    uint8_t protocol;
    Address source;
    Address destination;
};

// An IPv4 header at the start of `bytes`, if it is one that fits in them.
std::optional<IpHeader> ipHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kMinIpHeaderSize || bytes[0] >> 4 != 4)
        return std::nullopt;
    const size_t headerSize = static_cast<size_t>(bytes[0] & 0x0f) * 4;
    if (headerSize < kMinIpHeaderSize || headerSize > bytes.size())
        return std::nullopt;
    return IpHeader{
        headerSize, be16(bytes, 2),       static_cast<uint16_t>(be16(bytes, 6) & 0x1fff),
        bytes[9],   addressAt(bytes, 12), addressAt(bytes, 16)};
}

bool isErrorType(uint8_t type) {
    return type == kDestUnreachable || type == kSourceQuench || type == kTimeExceeded ||
           type == kParameterProblem;
}

Outcome reply(std::span<const uint8_t> message, Address from, const Expected& expected) {
    if (!answers(message, from, expected))
        return {};
    return {Verdict::Reply, ipstatus::kSuccess, from,
            static_cast<int>(message.size() - kHeaderSize)};
}

bool quotesOurRequest(std::span<const uint8_t> echo, const Expected& expected) {
    return quotesRequest(echo, kEchoRequest, expected.identifier, expected.sequence,
                         expected.payload);
}

} // namespace

bool answers(std::span<const uint8_t> message, Address from, const Expected& expected) {
    // A reply from anywhere else is someone's forgery or another host's
    // answer, however well it copies ours.
    if (from != destinationOf(expected))
        return false;
    return echoesRequest(message, kEchoReply, expected.identifier, expected.sequence,
                         expected.payload);
}

int32_t statusForError(uint8_t type, uint8_t code) {
    switch (type) {
    case kTimeExceeded:
        if (code == 0)
            return ipstatus::kTtlExpiredTransit;
        if (code == 1)
            return ipstatus::kTtlExpiredReassembly;
        return ipstatus::kGeneralFailure;
    case kDestUnreachable:
        switch (code) {
        case 0:  // net
        case 6:  // net unknown
        case 9:  // net administratively prohibited
        case 11: // net for type of service
            return ipstatus::kDestNetUnreachable;
        case 1:  // host
        case 7:  // host unknown
        case 10: // host administratively prohibited
        case 12: // host for type of service
        case 13: // communication administratively prohibited
            return ipstatus::kDestHostUnreachable;
        case 2:
            return ipstatus::kDestProtUnreachable;
        case 3:
            return ipstatus::kDestPortUnreachable;
        case 4:
            return ipstatus::kPacketTooBig;
        case 5:
            return ipstatus::kBadRoute;
        default:
            return ipstatus::kGeneralFailure;
        }
    case kParameterProblem:
        return ipstatus::kParameterProblem;
    case kSourceQuench:
        return ipstatus::kSourceQuench;
    default:
        return ipstatus::kGeneralFailure;
    }
}

namespace {

std::optional<RequestKey> keyOf(std::span<const uint8_t> header, uint8_t type) {
    if (header.size() < kHeaderSize || header[0] != type)
        return std::nullopt;
    return RequestKey{be16(header, 4), be16(header, 6)};
}

} // namespace

std::optional<RequestKey> rawPacketKey(std::span<const uint8_t> packet) {
    const auto ip = ipHeader(packet);
    if (!ip || ip->protocol != kProtocolIcmp)
        return std::nullopt;
    const auto message = packet.subspan(ip->headerSize);
    if (message.size() < kHeaderSize)
        return std::nullopt;
    if (message[0] == kEchoReply)
        return keyOf(message, kEchoReply);
    if (!isErrorType(message[0]))
        return std::nullopt;
    const auto quoted = message.subspan(kHeaderSize);
    const auto inner = ipHeader(quoted);
    if (!inner || inner->protocol != kProtocolIcmp)
        return std::nullopt;
    return keyOf(quoted.subspan(inner->headerSize), kEchoRequest);
}

std::optional<RequestKey> datagramKey(std::span<const uint8_t> message, bool errorQueue) {
    return keyOf(message, errorQueue ? kEchoRequest : kEchoReply);
}

Outcome decodeRawPacket(std::span<const uint8_t> packet, const Expected& expected) {
    const auto ip = ipHeader(packet);
    if (!ip || ip->protocol != kProtocolIcmp)
        return {};
    // A packet cut short cannot be checked, so it is nobody's answer.
    if (ip->totalSize < ip->headerSize || ip->totalSize > packet.size())
        return {};
    const auto message = packet.subspan(ip->headerSize, ip->totalSize - ip->headerSize);
    // The kernel checks the sum for datagram sockets; a raw socket gets
    // whatever arrived, so check it here.
    if (message.size() < kHeaderSize || checksum(message) != 0)
        return {};
    if (message[0] == kEchoReply)
        return reply(message, ip->source, expected);
    if (!isErrorType(message[0]))
        return {};

    // The error quotes the IP header of the packet it is about, then at
    // least the first 8 bytes after it. Its total length is not used: some
    // routers quote it in their own byte order.
    const auto quoted = message.subspan(kHeaderSize);
    const auto inner = ipHeader(quoted);
    if (!inner || inner->protocol != kProtocolIcmp || inner->fragmentOffset != 0 ||
        inner->destination != destinationOf(expected) ||
        !quotesOurRequest(quoted.subspan(inner->headerSize), expected))
        return {};
    return {Verdict::Error, statusForError(message[0], message[1]), ip->source, 0};
}

Outcome decodeDatagram(std::span<const uint8_t> message, Address from, const Expected& expected) {
    return reply(message, from, expected);
}

Outcome decodeErrorQueue(std::span<const uint8_t> extendedError, Address quotedDestination,
                         std::span<const uint8_t> quoted, const Expected& expected) {
    const auto ee = icmp::extendedError(extendedError, AF_INET);
    if (!ee)
        return {};
    if (ee->origin == SO_EE_ORIGIN_LOCAL)
        return {Verdict::LocalError, 0, {}, 0};
    // Redirects are advice to the sender, not an answer: the request went on
    // and its reply may still come.
    if (ee->origin != SO_EE_ORIGIN_ICMP || !isErrorType(ee->type) ||
        quotedDestination != destinationOf(expected) || !quotesOurRequest(quoted, expected))
        return {};
    Outcome out{Verdict::Error, statusForError(ee->type, ee->code), {}, 0};
    if (!ee->offender.empty())
        out.from = addressAt(ee->offender, 0);
    return out;
}

} // namespace fathomer::icmp
