// Fuzzes what an ICMPv6 socket reads through the ICMPv6 decoder: a message
// of the normal queue (an echo reply, or on a raw socket an error quoting
// the IPv6 packet it is about) through decodeMessage and messageKey, and the
// same bytes as a datagram socket's error queue hands them over, with
// IPV6_RECVERR control data, through decodeErrorQueue.
//
// Input: a control byte, a length byte, that many bytes (modulo 61) of
// control data, then the message. The control byte's bits:
//   0     make the control data's origin ICMPv6 and its offender AF_INET6
//   1     the request we wait for comes from the input, before the control
//         data: destination (16 bytes), identifier, sequence (2 each),
//         payload length (1) and payload; otherwise it is the one the message
//         answers or quotes, so that many inputs match it
//   2-4   then one thing of that request is changed: 1 one payload byte
//         more, 2 one less, 3 the sequence, 4 the identifier, 5 the
//         destination

#include "check.h"
#include "input.h"
#include "platform/icmp/icmp6_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"
#include "request.h"

#include <time.h> // linux/errqueue.h uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace fathomer::icmp6;
using fathomer::icmp::be16;
using fathomer::icmp::kHeaderSize;
using fathomer::icmp::Verdict;
using namespace fuzzing;

namespace {

using Span = std::span<const uint8_t>;

constexpr uint8_t kFixOrigin = 1 << 0;
constexpr uint8_t kRequestFromInputV6 = 1 << 1;
constexpr int kChangeShiftV6 = 2;
constexpr size_t kLongestControl = sizeof(sock_extended_err) + sizeof(sockaddr_in6) + 8;

// Where the replies come from when the request is made from the message.
constexpr Address kSender{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
constexpr Address kRouter{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 1};

struct Request6 {
    Address destination{};
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    std::vector<uint8_t> payload;
    Expected expected() const { return {destination, identifier, sequence, payload}; }
};

Request6 fromInput(Input& in) {
    Request6 r;
    const Span d = in.take(16);
    std::copy(d.begin(), d.end(), r.destination.begin());
    r.identifier = in.be16();
    r.sequence = in.be16();
    const Span p = in.take(in.byte());
    r.payload.assign(p.begin(), p.end());
    return r;
}

// The request the message answers (a reply from kSender) or quotes (an
// error's IPv6 packet without extension headers), read leniently.
Request6 madeFrom(Span message) {
    Request6 r;
    Span echo = message;
    if (!message.empty() && message[0] == kEchoReply) {
        r.destination = kSender;
    } else {
        const Span packet = from(message, kHeaderSize);
        if (packet.size() >= kIpv6HeaderSize)
            std::copy(packet.begin() + 24, packet.begin() + 40, r.destination.begin());
        echo = from(packet, kIpv6HeaderSize);
    }
    if (echo.size() >= kHeaderSize) {
        r.identifier = be16(echo, 4);
        r.sequence = be16(echo, 6);
    }
    const Span data = from(echo, kHeaderSize);
    r.payload.assign(data.begin(), data.end());
    return r;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.verdict == b.verdict && a.status == b.status && a.from == b.from &&
           a.dataSize == b.dataSize;
}

bool isErrorStatus(int32_t status) {
    namespace ip = fathomer::ipstatus;
    return status == ip::kDestNetUnreachable || status == ip::kDestHostUnreachable ||
           status == ip::kDestProtUnreachable || status == ip::kDestPortUnreachable ||
           status == ip::kPacketTooBig || status == ip::kTtlExpiredTransit ||
           status == ip::kTtlExpiredReassembly || status == ip::kParameterProblem ||
           status == ip::kGeneralFailure;
}

void checkEmptyWhenNotOurs(const Outcome& out) {
    if (out.verdict == Verdict::NotOurs)
        check(same(out, Outcome{}), "a NotOurs outcome carries no status, sender or size");
}

void checkMessage(Span message, const Expected& expected) {
    Address elsewhere = expected.destination;
    elsewhere[0] ^= 0x80;
    const Outcome out = decodeMessage(message, expected.destination, expected);
    checkEmptyWhenNotOurs(out);
    check(out.verdict != Verdict::LocalError, "only the error queue reports local errors");
    const auto key = messageKey(message, false);
    if (out.verdict == Verdict::Reply) {
        check(message[0] == kEchoReply && out.status == 0, "a reply is a successful echo reply");
        check(out.from == expected.destination, "a reply comes from where the echo went");
        check(out.dataSize == static_cast<int>(expected.payload.size()) &&
                  message.size() == kHeaderSize + expected.payload.size(),
              "a reply echoes the whole payload and nothing more");
        check(answers(message, expected.destination, expected), "a reply answers by the one rule");
        check(decodeMessage(message, elsewhere, expected).verdict == Verdict::NotOurs,
              "a copy of the reply from another address is not ours");
    }
    const Outcome fromRouter = decodeMessage(message, kRouter, expected);
    checkEmptyWhenNotOurs(fromRouter);
    if (fromRouter.verdict == Verdict::Error) {
        check(message[0] >= kDestUnreachable && message[0] <= kParameterProblem,
              "an error is an ICMPv6 error message");
        check(fromRouter.status == statusForError(message[0], message[1]) &&
                  isErrorStatus(fromRouter.status) && fromRouter.dataSize == 0,
              "an error has its type's and code's error status and no data size");
        check(fromRouter.from == kRouter, "an error comes from its sender");
        const Span packet = from(message, kHeaderSize);
        check(
            packet.size() >= kIpv6HeaderSize &&
                std::equal(packet.begin() + 24, packet.begin() + 40, expected.destination.begin()),
            "an error quotes a packet to our destination");
    }
    if (out.verdict != Verdict::NotOurs || fromRouter.verdict != Verdict::NotOurs)
        check(key && key->identifier == expected.identifier && key->sequence == expected.sequence,
              "what is ours names our request");
}

void checkErrorQueue(Span control, Span quoted, const Expected& expected) {
    const Outcome out = decodeErrorQueue(control, expected.destination, quoted, expected);
    checkEmptyWhenNotOurs(out);
    check(out.verdict != Verdict::Reply, "the error queue holds no replies");
    Address elsewhere = expected.destination;
    elsewhere[15] ^= 1;
    if (out.verdict != Verdict::Error)
        return;
    sock_extended_err ee;
    check(control.size() >= sizeof ee, "an error has whole control data");
    std::memcpy(&ee, control.data(), sizeof ee);
    check(ee.ee_origin == SO_EE_ORIGIN_ICMP6, "an ICMPv6 error comes from ICMPv6");
    check(out.status == statusForError(ee.ee_type, ee.ee_code) && isErrorStatus(out.status),
          "an error's status is the one for its type and code");
    check(decodeErrorQueue(control, elsewhere, quoted, expected).verdict == Verdict::NotOurs,
          "an error about a request elsewhere is not ours");
    check(same(decodeErrorQueue(control, expected.destination, quoted.first(kHeaderSize), expected),
               out),
          "a quote of the header alone is enough");
    const auto key = messageKey(quoted, true);
    check(key && key->identifier == expected.identifier && key->sequence == expected.sequence,
          "an error names our request");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t bits = in.byte();
    Request6 request;
    if (bits & kRequestFromInputV6)
        request = fromInput(in);
    const Span given = in.take(in.byte() % (kLongestControl + 1));
    std::vector<uint8_t> control(given.begin(), given.end());
    if (bits & kFixOrigin && control.size() >= sizeof(sock_extended_err)) {
        control[offsetof(sock_extended_err, ee_origin)] = SO_EE_ORIGIN_ICMP6;
        const size_t familyAt = sizeof(sock_extended_err) + offsetof(sockaddr_in6, sin6_family);
        if (control.size() >= familyAt + sizeof(sa_family_t)) {
            const sa_family_t family = AF_INET6;
            std::memcpy(control.data() + familyAt, &family, sizeof family);
        }
    }
    const std::vector<uint8_t> message(in.rest().begin(), in.rest().end());
    if (!(bits & kRequestFromInputV6))
        request = madeFrom(message);
    change(request, bits >> kChangeShiftV6 & 7);
    const Expected expected = request.expected();
    checkMessage(message, expected);
    checkErrorQueue(control, message, expected);
    return 0;
}
