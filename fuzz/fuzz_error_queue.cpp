// Fuzzes the reading of a datagram ICMP socket's error queue through
// decodeErrorQueue: the IP_RECVERR control data (struct sock_extended_err,
// then the offender's address) and the quoted request read with it.
//
// Input: a control byte, a length byte, that many bytes (taken modulo 41,
// so short, exact and long ones all occur) of control data, the address the
// quoted request went to (4 bytes), then the quoted ICMP message. The control
// byte's bits:
//   0     make the error's origin ICMP
//   1     make the offender's family AF_INET
//   2     the request we wait for comes from the input, before the control
//         data (see request.h); otherwise it is the one the quote shows
//   3-5   then one thing of that request is changed (see request.h)

#include "check.h"
#include "input.h"
#include "outcomes.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "request.h"

#include <time.h> // linux/errqueue.h uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cstring>
#include <vector>

using namespace fathomer::icmp;
using namespace fuzzing;

namespace {

using Span = std::span<const uint8_t>;
using fathomer::icmp::Address;

constexpr uint8_t kOriginIcmp = 1 << 0;
constexpr uint8_t kFamilyInet = 1 << 1;

constexpr size_t kErrSize = sizeof(sock_extended_err);
constexpr size_t kFamilyAt = kErrSize + offsetof(sockaddr_in, sin_family);
constexpr size_t kAddressAt = kErrSize + offsetof(sockaddr_in, sin_addr);
constexpr size_t kOffenderEnd = kErrSize + sizeof(sockaddr_in);
constexpr size_t kLongestControl = kOffenderEnd + 8;

Request requestOf(Span quotedDestination, Span quoted) {
    Request r;
    std::memcpy(&r.destination, quotedDestination.data(), quotedDestination.size());
    if (quoted.size() >= kHeaderSize) {
        r.identifier = be16(quoted, 4);
        r.sequence = be16(quoted, 6);
    }
    const Span data = from(quoted, kHeaderSize);
    r.payload.assign(data.begin(), data.end());
    return r;
}

void fixUp(std::vector<uint8_t>& control, uint8_t bits) {
    if (bits & kOriginIcmp && control.size() >= kErrSize)
        control[offsetof(sock_extended_err, ee_origin)] = SO_EE_ORIGIN_ICMP;
    if (bits & kFamilyInet && control.size() >= kFamilyAt + sizeof(sa_family_t)) {
        const sa_family_t family = AF_INET;
        std::memcpy(control.data() + kFamilyAt, &family, sizeof family);
    }
}

void checkOutcome(Span control, Address quotedDestination, Span quoted, const Expected& expected) {
    const Outcome out = decodeErrorQueue(control, quotedDestination, quoted, expected);
    checkNotOursIsEmpty(out);
    check(out.verdict != Verdict::Reply, "the error queue holds no replies");
    if (control.size() < kErrSize) {
        check(out.verdict == Verdict::NotOurs, "short control data is nobody's error");
        return;
    }
    sock_extended_err ee;
    std::memcpy(&ee, control.data(), sizeof ee);
    if (ee.ee_origin == SO_EE_ORIGIN_LOCAL)
        check(same(out, {Verdict::LocalError, 0, {}, 0}), "an error of the local stack is local");
    if (out.verdict != Verdict::Error)
        return;

    check(ee.ee_origin == SO_EE_ORIGIN_ICMP, "an ICMP error comes from ICMP");
    check(out.status == statusForError(ee.ee_type, ee.ee_code),
          "an error's status is the one for its type and code");
    check(isErrorStatus(out.status) && out.dataSize == 0,
          "an error has an error status and no data size");
    std::array<uint8_t, 4> offender{};
    if (control.size() >= kOffenderEnd) {
        sa_family_t family;
        std::memcpy(&family, control.data() + kFamilyAt, sizeof family);
        if (family == AF_INET)
            std::memcpy(offender.data(), control.data() + kAddressAt, offender.size());
    }
    check(isOurRequestHeader(quoted, expected), "an error quotes our request");
    check(std::memcmp(quotedDestination.data(), &expected.destination, 4) == 0,
          "an error is about a request to our destination");
    check(out.from == offender, "an error comes from the offender, when it is an IPv4 one");
    // Routers may quote no more than the header of the request.
    check(same(decodeErrorQueue(control, quotedDestination, quoted.first(kHeaderSize), expected),
               out),
          "a quote of the header alone is enough");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t bits = in.byte();
    RequestChoice choice(bits, in);
    const Span given = in.take(in.byte() % (kLongestControl + 1));
    std::vector<uint8_t> control(given.begin(), given.end());
    fixUp(control, bits);
    const Span destinationBytes = in.take(4);
    Address quotedDestination{};
    std::memcpy(quotedDestination.data(), destinationBytes.data(), destinationBytes.size());
    const std::vector<uint8_t> quoted(in.rest().begin(), in.rest().end());
    const Request request = choice.take([&] { return requestOf(destinationBytes, quoted); });
    checkOutcome(control, quotedDestination, quoted, request.expected());
    return 0;
}
