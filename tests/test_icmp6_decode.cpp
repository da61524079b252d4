// The ICMPv6 decoder on crafted messages: replies, forged and foreign ones,
// error reports from routers (quoted by a raw socket or through a datagram
// socket's error queue) and damaged input.

#include "platform/icmp/icmp6_decode.h"
#include "platform/icmp/ip_status.h"

#include <gtest/gtest.h>

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fathomer;
using namespace fathomer::icmp6;
using icmp::Verdict;

namespace {

using Bytes = std::vector<uint8_t>;

Address address(uint8_t last, uint8_t group = 0x00) {
    Address a{0xfd, 0x00};
    a[13] = group;
    a[15] = last;
    return a;
}

const Address kHost = address(2);
const Address kRouter = address(1, 0xff);
const Address kUs = address(1);
const std::string kPayload = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 7;

Bytes payload(const std::string& text = kPayload) {
    return Bytes(text.begin(), text.end());
}

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

Bytes message(uint8_t type, uint8_t code, uint16_t word1, uint16_t word2, const Bytes& body) {
    Bytes m(8);
    m[0] = type;
    m[1] = code;
    put16(m, 4, word1);
    put16(m, 6, word2);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes echo(uint8_t type, uint16_t id = kId, uint16_t seq = kSeq, const Bytes& data = payload()) {
    return message(type, 0, id, seq, data);
}

// The IPv6 packet a router quotes: the header (next header `next`), the
// extension headers given, then the ICMPv6 part.
Bytes packet(const Bytes& icmp, const Address& to = kHost, uint8_t next = kNextHeaderIcmpv6,
             const Bytes& extensions = {}) {
    Bytes p(kIpv6HeaderSize);
    p[0] = 0x60;
    put16(p, 4, static_cast<uint16_t>(extensions.size() + icmp.size()));
    p[6] = next;
    p[7] = 1;
    std::copy(kUs.begin(), kUs.end(), p.begin() + 8);
    std::copy(to.begin(), to.end(), p.begin() + 24);
    p.insert(p.end(), extensions.begin(), extensions.end());
    p.insert(p.end(), icmp.begin(), icmp.end());
    return p;
}

Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes routerSays(uint8_t type, uint8_t code, const Bytes& quote) {
    return message(type, code, 0, 0, quote);
}

struct Fixture {
    Bytes data = payload();
    Expected expected{kHost, kId, kSeq, data};
};

bool same(const Outcome& a, const Outcome& b) {
    return a.verdict == b.verdict && a.status == b.status && a.from == b.from &&
           a.dataSize == b.dataSize;
}

const Outcome kNotOurs{};

// The IPV6_RECVERR control data of an error, with the offender.
Bytes extendedError(uint8_t origin, uint8_t type, uint8_t code, const Address& offender) {
    sock_extended_err ee{};
    ee.ee_origin = origin;
    ee.ee_type = type;
    ee.ee_code = code;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    std::memcpy(&from.sin6_addr, offender.data(), 16);
    Bytes out(sizeof ee + sizeof from);
    std::memcpy(out.data(), &ee, sizeof ee);
    std::memcpy(out.data() + sizeof ee, &from, sizeof from);
    return out;
}

} // namespace

TEST(Icmp6Decode, OnlyTheReplyToThisVeryRequestFromItsDestinationCounts) {
    Fixture f;
    const Outcome ours{Verdict::Reply, 0, kHost, 32};
    const struct {
        const char* what;
        Bytes message;
        Address from;
        Outcome outcome;
    } rows[] = {
        {"our reply", echo(kEchoReply), kHost, ours},
        {"a copy from another source", echo(kEchoReply), address(3), kNotOurs},
        {"another identifier", echo(kEchoReply, kId + 1), kHost, kNotOurs},
        {"another sequence", echo(kEchoReply, kId, kSeq - 1), kHost, kNotOurs},
        {"another payload",
         echo(kEchoReply, kId, kSeq, payload("abcdefghijklmnopqrstuvwabcdefghX")), kHost, kNotOurs},
        {"a payload cut short", echo(kEchoReply, kId, kSeq, payload("abc")), kHost, kNotOurs},
        {"our own request looped back", echo(kEchoRequest), kHost, kNotOurs},
        {"an IPv4 echo reply type", echo(0), kHost, kNotOurs},
        {"a header cut short", Bytes{kEchoReply, 0, 0, 0, 0x12}, kHost, kNotOurs},
        {"nothing", Bytes{}, kHost, kNotOurs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(same(decodeMessage(row.message, row.from, f.expected), row.outcome));
        EXPECT_EQ(answers(row.message, row.from, f.expected),
                  row.outcome.verdict == Verdict::Reply);
    }
}

TEST(Icmp6Decode, ARoutersErrorCountsOnlyWhenItQuotesOurRequestToOurDestination) {
    Fixture f;
    const Bytes fragmentFirst{kNextHeaderIcmpv6, 0, 0x00, 0x01, 0, 0, 0, 9}; // offset 0, more
    const Bytes fragmentLater{kNextHeaderIcmpv6, 0, 0x05, 0x01, 0, 0, 0, 9}; // offset 160
    const Bytes hopByHop{kNextHeaderIcmpv6, 0, 1, 4, 0, 0, 0, 0};
    const struct {
        const char* what;
        Bytes message;
        Outcome outcome;
    } rows[] = {
        {"hop limit exceeded",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest))),
         {Verdict::Error, ipstatus::kTtlExpiredTransit, kRouter, 0}},
        {"address unreachable",
         routerSays(kDestUnreachable, 3, packet(echo(kEchoRequest))),
         {Verdict::Error, ipstatus::kDestHostUnreachable, kRouter, 0}},
        {"a quote of the header alone",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest, kId, kSeq, {}))),
         {Verdict::Error, ipstatus::kTtlExpiredTransit, kRouter, 0}},
        {"past a first fragment's header",
         routerSays(kPacketTooBig, 0, packet(echo(kEchoRequest), kHost, 44, fragmentFirst)),
         {Verdict::Error, ipstatus::kPacketTooBig, kRouter, 0}},
        {"past a hop-by-hop header",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest), kHost, 0, hopByHop)),
         {Verdict::Error, ipstatus::kTtlExpiredTransit, kRouter, 0}},
        {"a later fragment",
         routerSays(kTimeExceeded, 1, packet(echo(kEchoRequest), kHost, 44, fragmentLater)),
         kNotOurs},
        {"a request to another host",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest), address(3))), kNotOurs},
        {"another program's request",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest, kId + 1))), kNotOurs},
        {"another payload",
         routerSays(kTimeExceeded, 0,
                    packet(echo(kEchoRequest, kId, kSeq, payload("abcdefghijklmnopqrstuvwXYZ")))),
         kNotOurs},
        {"a quote that is no ICMPv6",
         routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest), kHost, 17)), kNotOurs},
        {"a quote cut in the IPv6 header",
         routerSays(kTimeExceeded, 0, cut(packet(echo(kEchoRequest)), 30)), kNotOurs},
        {"an informational message", routerSays(137, 0, packet(echo(kEchoRequest))), kNotOurs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(same(decodeMessage(row.message, kRouter, f.expected), row.outcome));
    }
    EXPECT_EQ(messageKey(routerSays(kTimeExceeded, 0, packet(echo(kEchoRequest))), false)
                  .value_or(icmp::RequestKey{})
                  .sequence,
              kSeq);
}

TEST(Icmp6Decode, TheErrorQueueNamesTheOffenderAndOnlyOurRequest) {
    Fixture f;
    const Bytes request = echo(kEchoRequest);
    const struct {
        const char* what;
        Bytes extended;
        Address quotedDestination;
        Bytes quote;
        Outcome outcome;
    } rows[] = {
        {"hop limit exceeded",
         extendedError(SO_EE_ORIGIN_ICMP6, kTimeExceeded, 0, kRouter),
         kHost,
         request,
         {Verdict::Error, ipstatus::kTtlExpiredTransit, kRouter, 0}},
        {"port unreachable",
         extendedError(SO_EE_ORIGIN_ICMP6, kDestUnreachable, 4, kHost),
         kHost,
         request,
         {Verdict::Error, ipstatus::kDestPortUnreachable, kHost, 0}},
        {"the local stack",
         extendedError(SO_EE_ORIGIN_LOCAL, 0, 0, kUs),
         kHost,
         request,
         {Verdict::LocalError, 0, {}, 0}},
        {"an IPv4 origin", extendedError(SO_EE_ORIGIN_ICMP, 11, 0, kRouter), kHost, request,
         kNotOurs},
        {"a request to another host", extendedError(SO_EE_ORIGIN_ICMP6, kTimeExceeded, 0, kRouter),
         address(3), request, kNotOurs},
        {"an earlier request", extendedError(SO_EE_ORIGIN_ICMP6, kTimeExceeded, 0, kRouter), kHost,
         echo(kEchoRequest, kId, kSeq - 1), kNotOurs},
        {"control data cut short", Bytes(4), kHost, request, kNotOurs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(
            same(decodeErrorQueue(row.extended, row.quotedDestination, row.quote, f.expected),
                 row.outcome));
    }
}

TEST(Icmp6Decode, ErrorsMapToTheStatusesOfTheirIpv4Kin) {
    const struct {
        uint8_t type, code;
        int32_t status;
    } rows[] = {
        {kDestUnreachable, 0, ipstatus::kDestNetUnreachable},
        {kDestUnreachable, 1, ipstatus::kDestHostUnreachable},
        {kDestUnreachable, 3, ipstatus::kDestHostUnreachable},
        {kDestUnreachable, 4, ipstatus::kDestPortUnreachable},
        {kDestUnreachable, 6, ipstatus::kDestNetUnreachable},
        {kDestUnreachable, 99, ipstatus::kGeneralFailure},
        {kPacketTooBig, 0, ipstatus::kPacketTooBig},
        {kTimeExceeded, 0, ipstatus::kTtlExpiredTransit},
        {kTimeExceeded, 1, ipstatus::kTtlExpiredReassembly},
        {kParameterProblem, 0, ipstatus::kParameterProblem},
        {kParameterProblem, 1, ipstatus::kDestProtUnreachable},
    };
    for (const auto& row : rows)
        EXPECT_EQ(statusForError(row.type, row.code), row.status)
            << int(row.type) << "/" << int(row.code);
}
