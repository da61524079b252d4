// The ICMP decoders on crafted packets: replies, other programs' and earlier
// requests' answers, error reports from routers, and damaged input.

#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/ip_status.h"
#include "platform/icmp/round_trip.h"

#include <gtest/gtest.h>

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace fathomer;
using namespace fathomer::icmp;

namespace {

using Bytes = std::vector<uint8_t>;
using Address = std::array<uint8_t, 4>;

const Address kHost{198, 18, 2, 2};
const Address kRouter{198, 18, 1, 254};
const Address kUs{198, 18, 1, 1};
const std::string kPayload = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 7;

Bytes payload(const std::string& text = kPayload) {
    return Bytes(text.begin(), text.end());
}

uint32_t networkOrder(const Address& a) {
    uint32_t v;
    std::memcpy(&v, a.data(), 4);
    return v;
}

struct Fixture {
    Bytes data = payload();
    Expected expected{networkOrder(kHost), kId, kSeq, data};
};

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// An ICMP message: type, code, the four bytes after the checksum, the body.
Bytes message(uint8_t type, uint8_t code, uint16_t word1, uint16_t word2, const Bytes& body) {
    Bytes m(kHeaderSize);
    m[0] = type;
    m[1] = code;
    put16(m, 4, word1);
    put16(m, 6, word2);
    m.insert(m.end(), body.begin(), body.end());
    put16(m, 2, checksum(m));
    return m;
}

Bytes echo(uint8_t type, uint16_t id, uint16_t seq, const Bytes& data) {
    return message(type, 0, id, seq, data);
}

struct Ip {
    Address source = kHost;
    Address destination = kUs;
    uint8_t protocol = kProtocolIcmp;
    int optionWords = 0;
    int version = 4;
    int fragmentOffset = 0;
};

Bytes ip(const Ip& h, const Bytes& body) {
    const size_t headerSize = kMinIpHeaderSize + 4 * h.optionWords;
    Bytes p(headerSize);
    p[0] = static_cast<uint8_t>(h.version << 4 | headerSize / 4);
    put16(p, 2, static_cast<uint16_t>(headerSize + body.size()));
    put16(p, 6, static_cast<uint16_t>(h.fragmentOffset));
    p[8] = 64;
    p[9] = h.protocol;
    std::copy(h.source.begin(), h.source.end(), p.begin() + 12);
    std::copy(h.destination.begin(), h.destination.end(), p.begin() + 16);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

Bytes ourRequest() {
    return echo(kEchoRequest, kId, kSeq, payload());
}

// The request as a router quotes it: its IP header, then `keep` bytes of ICMP.
Bytes quoted(const Bytes& request = ourRequest(), size_t keep = SIZE_MAX, Ip h = {}) {
    h.source = kUs;
    h.destination = kHost;
    Bytes p = ip(h, request);
    const size_t headerSize = kMinIpHeaderSize + 4 * h.optionWords;
    if (keep != SIZE_MAX)
        p.resize(headerSize + keep);
    return p;
}

Bytes routerSays(uint8_t type, uint8_t code, const Bytes& quote) {
    return ip({.source = kRouter}, message(type, code, 0, 0, quote));
}

std::string describe(const Outcome& o) {
    const char* names[] = {"NotOurs", "Reply", "Error", "LocalError"};
    return std::string(names[static_cast<int>(o.verdict)]) + " status " + std::to_string(o.status) +
           " from " + std::to_string(o.from[0]) + "." + std::to_string(o.from[1]) + "." +
           std::to_string(o.from[2]) + "." + std::to_string(o.from[3]) + " size " +
           std::to_string(o.dataSize);
}

Outcome reply(Address from, int size) {
    return {Verdict::Reply, ipstatus::kSuccess, from, size};
}
Outcome error(Address from, int32_t status) {
    return {Verdict::Error, status, from, 0};
}
const Outcome kNotOurs{};

bool same(const Outcome& a, const Outcome& b) {
    return a.verdict == b.verdict && a.status == b.status && a.from == b.from &&
           a.dataSize == b.dataSize;
}

} // namespace

TEST(Checksum, KnownSumsAndOurRequests) {
    // RFC 1071's worked example sums to 0xddf2.
    EXPECT_EQ(checksum(Bytes{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0x220d);
    EXPECT_EQ(checksum(Bytes{}), 0xffff);
    EXPECT_EQ(checksum(Bytes{0x01}), 0xfeff) << "an odd byte is padded with a zero";
    for (const std::string& data : {kPayload, kPayload + "j", std::string()}) {
        const Bytes request = echoRequest(kId, kSeq, payload(data));
        ASSERT_EQ(request.size(), kHeaderSize + data.size());
        EXPECT_EQ(request[0], kEchoRequest);
        EXPECT_EQ(be16(request, 4), kId);
        EXPECT_EQ(be16(request, 6), kSeq);
        EXPECT_EQ(checksum(request), 0) << data.size() << " data bytes";
    }
}

TEST(DecodeRaw, EchoReplies) {
    Fixture f;
    Bytes corrupted = ip({}, echo(kEchoReply, kId, kSeq, payload()));
    corrupted.back() ^= 0x01;
    Bytes padded = ip({}, echo(kEchoReply, kId, kSeq, payload()));
    padded.insert(padded.end(), {0, 0, 0, 0}); // beyond the stated total length
    Bytes odd = payload(kPayload + "j");

    const struct {
        const char* name;
        Bytes packet;
        Outcome want;
    } cases[] = {
        {"our reply", ip({}, echo(kEchoReply, kId, kSeq, payload())), reply(kHost, 32)},
        {"a copy from another address",
         ip({.source = kRouter}, echo(kEchoReply, kId, kSeq, payload())), kNotOurs},
        {"with IP options", ip({.optionWords = 2}, echo(kEchoReply, kId, kSeq, payload())),
         reply(kHost, 32)},
        {"link padding after the packet", padded, reply(kHost, 32)},
        {"another program's reply", ip({}, echo(kEchoReply, kId + 1, kSeq, payload())), kNotOurs},
        {"an earlier request's reply", ip({}, echo(kEchoReply, kId, kSeq - 1, payload())),
         kNotOurs},
        {"other data",
         ip({}, echo(kEchoReply, kId, kSeq, payload("abcdefghijklmnopqrstuvwabcdefghX"))),
         kNotOurs},
        {"data cut short", ip({}, echo(kEchoReply, kId, kSeq, payload(kPayload.substr(0, 31)))),
         kNotOurs},
        {"more data than sent", ip({}, echo(kEchoReply, kId, kSeq, odd)), kNotOurs},
        {"bad checksum", corrupted, kNotOurs},
        {"our own request looped back", ip({}, ourRequest()), kNotOurs},
        {"not ICMP", ip({.protocol = 17}, echo(kEchoReply, kId, kSeq, payload())), kNotOurs},
        {"not IPv4", ip({.version = 6}, echo(kEchoReply, kId, kSeq, payload())), kNotOurs},
    };
    for (const auto& c : cases) {
        const Outcome got = decodeRawPacket(c.packet, f.expected);
        EXPECT_TRUE(same(got, c.want)) << c.name << ": " << describe(got);
    }

    Fixture oddSize;
    oddSize.data = odd;
    oddSize.expected.payload = oddSize.data;
    EXPECT_TRUE(same(decodeRawPacket(ip({}, echo(kEchoReply, kId, kSeq, odd)), oddSize.expected),
                     reply(kHost, 33)));
}

TEST(DecodeRaw, ErrorsQuotingOurRequestOrAnothers) {
    Fixture f;
    Bytes extended = quoted(); // RFC 4884: the quote padded, extensions after it
    extended.resize(128 + 8, 0);
    Bytes otherData = ourRequest();
    otherData[kHeaderSize] = 'X';
    const struct {
        const char* name;
        Bytes packet;
        Outcome want;
    } cases[] = {
        {"time exceeded quoting ours", routerSays(kTimeExceeded, 0, quoted()),
         error(kRouter, ipstatus::kTtlExpiredTransit)},
        {"reassembly time exceeded", routerSays(kTimeExceeded, 1, quoted()),
         error(kRouter, ipstatus::kTtlExpiredReassembly)},
        {"quoting only the ICMP header", routerSays(kTimeExceeded, 0, quoted(ourRequest(), 8)),
         error(kRouter, ipstatus::kTtlExpiredTransit)},
        {"quote with IP options",
         routerSays(kTimeExceeded, 0, quoted(ourRequest(), SIZE_MAX, {.optionWords = 3})),
         error(kRouter, ipstatus::kTtlExpiredTransit)},
        {"quote padded with extensions", routerSays(kTimeExceeded, 0, extended),
         error(kRouter, ipstatus::kTtlExpiredTransit)},
        {"source quench", routerSays(kSourceQuench, 0, quoted()),
         error(kRouter, ipstatus::kSourceQuench)},
        {"parameter problem", routerSays(kParameterProblem, 0, quoted()),
         error(kRouter, ipstatus::kParameterProblem)},
        {"another program's probe",
         routerSays(kTimeExceeded, 0, quoted(echo(kEchoRequest, kId + 1, kSeq, payload()))),
         kNotOurs},
        {"an earlier request",
         routerSays(kTimeExceeded, 0, quoted(echo(kEchoRequest, kId, kSeq - 1, payload()))),
         kNotOurs},
        {"same numbers, other data", routerSays(kTimeExceeded, 0, quoted(otherData)), kNotOurs},
        {"a probe to another host",
         routerSays(kTimeExceeded, 0, ip({.source = kUs, .destination = kRouter}, ourRequest())),
         kNotOurs},
        {"a quoted UDP probe",
         routerSays(kTimeExceeded, 0, quoted(ourRequest(), SIZE_MAX, {.protocol = 17})), kNotOurs},
        {"a quoted reply",
         routerSays(kTimeExceeded, 0, quoted(echo(kEchoReply, kId, kSeq, payload()))), kNotOurs},
        {"a later fragment",
         routerSays(kTimeExceeded, 0, quoted(ourRequest(), SIZE_MAX, {.fragmentOffset = 5})),
         kNotOurs},
        {"quote too short for the echo header",
         routerSays(kTimeExceeded, 0, quoted(ourRequest(), 4)), kNotOurs},
        {"quote without IP header", routerSays(kTimeExceeded, 0, ourRequest()), kNotOurs},
        {"quoted IPv6",
         routerSays(kTimeExceeded, 0, quoted(ourRequest(), SIZE_MAX, {.version = 6})), kNotOurs},
        {"a redirect is no answer", routerSays(kRedirect, 1, quoted()), kNotOurs},
        {"an unknown type", routerSays(42, 0, quoted()), kNotOurs},
    };
    for (const auto& c : cases) {
        const Outcome got = decodeRawPacket(c.packet, f.expected);
        EXPECT_TRUE(same(got, c.want)) << c.name << ": " << describe(got);
    }
}

TEST(DecodeRaw, EachUnreachableCodeToItsStatus) {
    const int32_t want[] = {
        ipstatus::kDestNetUnreachable,  ipstatus::kDestHostUnreachable,
        ipstatus::kDestProtUnreachable, ipstatus::kDestPortUnreachable,
        ipstatus::kPacketTooBig,        ipstatus::kBadRoute,
        ipstatus::kDestNetUnreachable,  ipstatus::kDestHostUnreachable,
        ipstatus::kGeneralFailure,      ipstatus::kDestNetUnreachable,
        ipstatus::kDestHostUnreachable, ipstatus::kDestNetUnreachable,
        ipstatus::kDestHostUnreachable, ipstatus::kDestHostUnreachable,
        ipstatus::kGeneralFailure,      ipstatus::kGeneralFailure,
    };
    Fixture f;
    for (uint8_t code = 0; code < std::size(want); ++code) {
        EXPECT_EQ(statusForError(kDestUnreachable, code), want[code]) << "code " << int(code);
        const Outcome got =
            decodeRawPacket(routerSays(kDestUnreachable, code, quoted()), f.expected);
        EXPECT_TRUE(same(got, error(kRouter, want[code])))
            << "code " << int(code) << ": " << describe(got);
    }
    EXPECT_EQ(statusForError(kTimeExceeded, 2), ipstatus::kGeneralFailure);
    EXPECT_EQ(statusForError(kParameterProblem, 1), ipstatus::kParameterProblem);
}

TEST(DecodeRaw, DamagedHeadersAndEveryTruncation) {
    Fixture f;
    const Bytes good = ip({}, echo(kEchoReply, kId, kSeq, payload()));
    Bytes shortIhl = good;
    shortIhl[0] = 0x44;
    Bytes longIhl = good;
    longIhl[0] = 0x4f; // 60 bytes of header: more than the packet's length before the data
    Bytes tooLong = good;
    put16(tooLong, 2, static_cast<uint16_t>(good.size() + 1));
    Bytes belowHeader = good;
    put16(belowHeader, 2, 10);
    for (const auto& [name, packet] : {std::pair{"header length below 5", shortIhl},
                                       {"total length beyond what was read", tooLong},
                                       {"total length inside the header", belowHeader}}) {
        EXPECT_TRUE(same(decodeRawPacket(packet, f.expected), kNotOurs)) << name;
    }
    // A 60-byte header leaves the ICMP part misread: never ours, never out of bounds.
    EXPECT_EQ(decodeRawPacket(Bytes(longIhl.begin(), longIhl.begin() + 40), f.expected).verdict,
              Verdict::NotOurs);

    // Every prefix of a reply and of an error quoting us, as a cut read would leave them.
    const Bytes err = routerSays(kDestUnreachable, 1, quoted());
    for (const Bytes& whole : {good, err})
        for (size_t n = 0; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + n);
            cut.shrink_to_fit();
            EXPECT_EQ(decodeRawPacket(cut, f.expected).verdict, Verdict::NotOurs) << n << " bytes";
        }
}

TEST(DecodeDatagram, OnlyOurReply) {
    Fixture f;
    const struct {
        const char* name;
        Bytes message;
        Outcome want;
    } cases[] = {
        {"our reply", echo(kEchoReply, kId, kSeq, payload()), reply(kHost, 32)},
        {"an earlier request's", echo(kEchoReply, kId, kSeq - 1, payload()), kNotOurs},
        {"other data", echo(kEchoReply, kId, kSeq, payload(kPayload.substr(1) + "X")), kNotOurs},
        {"not a reply", ourRequest(), kNotOurs},
        {"shorter than a header", Bytes{0, 0, 0, 0, 0x12, 0x34, 0}, kNotOurs},
        {"nothing", Bytes{}, kNotOurs},
    };
    for (const auto& c : cases) {
        const Outcome got = decodeDatagram(c.message, kHost, f.expected);
        EXPECT_TRUE(same(got, c.want)) << c.name << ": " << describe(got);
    }
    EXPECT_TRUE(
        same(decodeDatagram(echo(kEchoReply, kId, kSeq, payload()), kRouter, f.expected), kNotOurs))
        << "our reply, but sent from another address";
}

namespace {

// IP_RECVERR control data: the extended error, then the offender's address.
Bytes extendedError(uint8_t origin, uint8_t type, uint8_t code, sa_family_t family = AF_INET,
                    Address offender = kRouter) {
    sock_extended_err ee{};
    ee.ee_errno = EHOSTUNREACH;
    ee.ee_origin = origin;
    ee.ee_type = type;
    ee.ee_code = code;
    sockaddr_in sin{};
    sin.sin_family = family;
    std::memcpy(&sin.sin_addr, offender.data(), 4);
    Bytes out(sizeof ee + sizeof sin);
    std::memcpy(out.data(), &ee, sizeof ee);
    std::memcpy(out.data() + sizeof ee, &sin, sizeof sin);
    return out;
}

} // namespace

TEST(DecodeErrorQueue, IcmpErrorsLocalErrorsAndOthersProbes) {
    Fixture f;
    const Bytes ours = ourRequest();
    const Bytes headerOnly(ours.begin(), ours.begin() + kHeaderSize);
    Bytes withoutOffender = extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0);
    withoutOffender.resize(sizeof(sock_extended_err));
    Bytes otherData = ours;
    otherData.back() = 'X';
    const struct {
        const char* name;
        Bytes extended;
        Bytes quote;
        Outcome want;
        Address quotedDestination = kHost;
    } cases[] = {
        {"time exceeded quoting ours", extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0), ours,
         error(kRouter, ipstatus::kTtlExpiredTransit)},
        {"host unreachable from ourselves",
         extendedError(SO_EE_ORIGIN_ICMP, kDestUnreachable, 1, AF_INET, kUs), ours,
         error(kUs, ipstatus::kDestHostUnreachable)},
        {"admin prohibited", extendedError(SO_EE_ORIGIN_ICMP, kDestUnreachable, 13), ours,
         error(kRouter, ipstatus::kDestHostUnreachable)},
        {"port unreachable", extendedError(SO_EE_ORIGIN_ICMP, kDestUnreachable, 3), ours,
         error(kRouter, ipstatus::kDestPortUnreachable)},
        {"header-only quote", extendedError(SO_EE_ORIGIN_ICMP, kParameterProblem, 0), headerOnly,
         error(kRouter, ipstatus::kParameterProblem)},
        {"no offender given", withoutOffender, ours, error({}, ipstatus::kTtlExpiredTransit)},
        {"offender of another family",
         extendedError(SO_EE_ORIGIN_ICMP, kSourceQuench, 0, AF_UNSPEC), ours,
         error({}, ipstatus::kSourceQuench)},
        {"local stack",
         extendedError(SO_EE_ORIGIN_LOCAL, 0, 0, AF_UNSPEC),
         Bytes{},
         {Verdict::LocalError, 0, {}, 0}},
        {"an earlier request", extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0),
         echo(kEchoRequest, kId, kSeq - 1, payload()), kNotOurs},
        {"another identifier", extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0),
         echo(kEchoRequest, kId ^ 1, kSeq, payload()), kNotOurs},
        {"same numbers, other data", extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0), otherData,
         kNotOurs},
        {"a redirect", extendedError(SO_EE_ORIGIN_ICMP, kRedirect, 1), ours, kNotOurs},
        {"a timestamp report", extendedError(SO_EE_ORIGIN_TIMESTAMPING, 0, 0), ours, kNotOurs},
        {"quote shorter than a header", extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0),
         Bytes(ours.begin(), ours.begin() + 7), kNotOurs},
        {"control data cut short", Bytes(10, 0), ours, kNotOurs},
        {"our numbers, but a request to another host",
         extendedError(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0), ours, kNotOurs, kRouter},
    };
    for (const auto& c : cases) {
        const Outcome got = decodeErrorQueue(c.extended, c.quotedDestination, c.quote, f.expected);
        EXPECT_TRUE(same(got, c.want)) << c.name << ": " << describe(got);
    }
}

TEST(RoundTrip, NearestWholeMillisecondAndNeverNegative) {
    const struct {
        timespec sent, received;
        int32_t ms;
    } cases[] = {
        {{100, 0}, {100, 20'600'000}, 21}, // 20.6 ms
        {{100, 0}, {100, 20'400'000}, 20}, // 20.4 ms
        {{100, 0}, {100, 20'500'000}, 20}, // a half goes to the even neighbour
        {{100, 0}, {100, 21'500'000}, 22},
        {{100, 0}, {100, 20'500'001}, 21},         // just past the half
        {{100, 0}, {100, 40'000}, 0},              // loopback: 0.04 ms
        {{100, 0}, {100, 500'000}, 0},             // half a millisecond
        {{100, 999'000'000}, {101, 1'600'000}, 3}, // across a second: 2.6 ms
        {{100, 500}, {100, 500}, 0},               // no time at all
        {{100, 5'000'000}, {100, 1'000'000}, 0},   // the clock stepped back
        {{101, 0}, {100, 0}, 0},
        {{100, 0}, {102, 699'600'000}, 2700}, // the longest wait
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundTripMs(c.sent, c.received), c.ms)
            << c.sent.tv_sec << "." << c.sent.tv_nsec << " -> " << c.received.tv_sec << "."
            << c.received.tv_nsec;
}
