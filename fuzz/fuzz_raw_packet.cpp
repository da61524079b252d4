// Fuzzes what a raw ICMP socket reads (an IPv4 header, then an echo reply,
// an error quoting a request, or anything else) through decodeRawPacket, and
// the bare ICMP message through decodeDatagram, as sent from the address the
// request went to and from another.
//
// Input: a control byte, then the packet. Its bits:
//   0     fill in the ICMP checksum, so that the decoder looks past it
//   1     set the IP total length to the packet's size
//   2     the request we wait for comes from the input, before the packet:
//         destination (4 bytes), identifier, sequence (2 each), payload
//         length (1) and payload; otherwise it is the one the packet itself
//         answers or quotes, so that many inputs match it
//   3-5   then one thing of that request is changed: 1 one payload byte
//         more, 2 one less, 3 the sequence, 4 the identifier, 5 the
//         destination

#include "check.h"
#include "input.h"
#include "outcomes.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"
#include "request.h"

#include <cstring>
#include <vector>

using namespace fathomer::icmp;
using namespace fuzzing;

namespace {

using Bytes = std::vector<uint8_t>;
using Span = std::span<const uint8_t>;
using fathomer::icmp::Address;

constexpr uint8_t kFixChecksum = 1 << 0;
constexpr uint8_t kFixLength = 1 << 1;

size_t headerSizeOf(Span ip) {
    return ip.empty() ? 0 : static_cast<size_t>(ip[0] & 0x0f) * 4;
}

// The packet up to the length its IP header states, where it has one.
Span statedPart(Span packet) {
    return packet.size() < 4 ? packet
                             : packet.first(std::min<size_t>(packet.size(), be16(packet, 2)));
}

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// The request that `packet`, read leniently, answers: for an echo reply the
// one it echoes, sent to where the reply comes from; for anything else the
// one it quotes.
Request requestOf(Span packet) {
    Request r;
    const Span message = from(statedPart(packet), headerSizeOf(packet));
    Span echo = message;
    if (!message.empty() && message[0] == kEchoReply) {
        if (packet.size() >= kMinIpHeaderSize)
            std::memcpy(&r.destination, packet.data() + 12, 4);
    } else if (!message.empty()) {
        const Span quoted = from(message, kHeaderSize);
        if (quoted.size() >= kMinIpHeaderSize)
            std::memcpy(&r.destination, quoted.data() + 16, 4);
        echo = from(quoted, headerSizeOf(quoted));
    }
    if (echo.size() >= kHeaderSize) {
        r.identifier = be16(echo, 4);
        r.sequence = be16(echo, 6);
    }
    const Span data = from(echo, kHeaderSize);
    r.payload.assign(data.begin(), data.end());
    return r;
}

void fixUp(Bytes& packet, uint8_t control) {
    if (control & kFixLength && packet.size() >= 4)
        put16(packet, 2, static_cast<uint16_t>(std::min<size_t>(packet.size(), 0xffff)));
    if (control & kFixChecksum) {
        const size_t start = headerSizeOf(packet);
        const size_t end = statedPart(packet).size();
        if (start + 4 <= end) {
            put16(packet, start + 2, 0);
            put16(packet, start + 2, checksum(Span(packet).subspan(start, end - start)));
        }
    }
}

Address sourceOf(Span packet) {
    return {packet[12], packet[13], packet[14], packet[15]};
}

Address destinationOf(const Expected& expected) {
    Address a;
    std::memcpy(a.data(), &expected.destination, a.size());
    return a;
}

void checkRaw(Span packet, const Expected& expected) {
    const Outcome out = decodeRawPacket(packet, expected);
    checkNotOursIsEmpty(out);
    check(out.verdict != Verdict::LocalError, "only the error queue reports local errors");
    if (out.verdict == Verdict::Reply || out.verdict == Verdict::Error) {
        check(packet.size() >= kMinIpHeaderSize, "an answer has a whole IP header");
        const size_t at = headerSizeOf(packet);
        check(at + kHeaderSize <= packet.size(), "an answer has a whole ICMP header");
        check(out.from == sourceOf(packet), "an answer comes from the packet's source");
        if (out.verdict == Verdict::Reply) {
            check(packet[at] == kEchoReply, "a reply is an echo reply");
            check(out.status == fathomer::ipstatus::kSuccess, "a reply has success status");
            check(out.from == destinationOf(expected),
                  "a reply comes from the address the echo went to");
            check(out.dataSize == static_cast<int>(expected.payload.size()),
                  "a reply echoes the whole payload");
            const Span message = statedPart(packet).subspan(at);
            check(same(decodeDatagram(message, out.from, expected), out),
                  "the datagram decoder agrees on the same message");
        } else {
            check(out.status == statusForError(packet[at], packet[at + 1]),
                  "an error's status is the one for its type and code");
            check(isErrorStatus(out.status), "an error has an error status");
            check(out.dataSize == 0, "an error has no data size");
            const Span quoted = from(packet, at + kHeaderSize);
            check(quoted.size() >= kMinIpHeaderSize &&
                      std::memcmp(quoted.data() + 16, &expected.destination, 4) == 0,
                  "an error quotes a packet to our destination");
            check(isOurRequestHeader(from(quoted, headerSizeOf(quoted)), expected),
                  "an error quotes our request");
        }
    }
    // Bytes after the length the header states are no part of the packet.
    const Span stated = statedPart(packet);
    if (stated.size() < packet.size())
        check(same(decodeRawPacket(stated, expected), out),
              "bytes past the stated length change nothing");
}

void checkDatagram(Span message, const Expected& expected) {
    // A copy of the reply sent by anyone else is nobody's answer.
    Address elsewhere = destinationOf(expected);
    elsewhere[3] ^= 1;
    check(decodeDatagram(message, elsewhere, expected).verdict == Verdict::NotOurs,
          "a reply from another address is not ours");
    const Address from = destinationOf(expected);
    const Outcome out = decodeDatagram(message, from, expected);
    checkNotOursIsEmpty(out);
    check(out.verdict == Verdict::NotOurs || out.verdict == Verdict::Reply,
          "the normal queue holds replies only");
    if (out.verdict == Verdict::Reply) {
        check(message.size() >= kHeaderSize && message[0] == kEchoReply,
              "a reply is an echo reply");
        check(be16(message, 4) == expected.identifier && be16(message, 6) == expected.sequence,
              "a reply carries our identifier and sequence");
        check(answers(message, from, expected), "a reply answers by the one rule");
        check(out.from == from && out.status == fathomer::ipstatus::kSuccess &&
                  out.dataSize == static_cast<int>(message.size() - kHeaderSize),
              "a reply is from its sender, with success status and its data size");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t control = in.byte();
    RequestChoice choice(control, in);
    Bytes packet(in.rest().begin(), in.rest().end());
    fixUp(packet, control);
    const Request request = choice.take([&] { return requestOf(packet); });
    const Expected expected = request.expected();
    checkRaw(packet, expected);
    // The same bytes as a datagram socket would read them: the ICMP message alone.
    checkDatagram(from(statedPart(packet), headerSizeOf(packet)), expected);
    return 0;
}
