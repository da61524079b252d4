#include "platform/icmp/icmp_wire.h"

#include <time.h> // linux/errqueue.h uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace fathomer::icmp {

uint16_t checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += be16(bytes, i);
    if (i < bytes.size())
        sum += static_cast<uint32_t>(bytes[i]) << 8; // an odd byte is padded with a zero
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

namespace {

bool isEchoOf(std::span<const uint8_t> message, uint8_t type, uint16_t identifier,
              uint16_t sequence) {
    return message.size() >= kHeaderSize && message[0] == type && be16(message, 4) == identifier &&
           be16(message, 6) == sequence;
}

} // namespace

bool echoesRequest(std::span<const uint8_t> message, uint8_t type, uint16_t identifier,
                   uint16_t sequence, std::span<const uint8_t> payload) {
    if (!isEchoOf(message, type, identifier, sequence))
        return false;
    const auto data = message.subspan(kHeaderSize);
    return std::equal(data.begin(), data.end(), payload.begin(), payload.end());
}

bool quotesRequest(std::span<const uint8_t> echo, uint8_t type, uint16_t identifier,
                   uint16_t sequence, std::span<const uint8_t> payload) {
    if (!isEchoOf(echo, type, identifier, sequence))
        return false;
    const auto data = echo.subspan(kHeaderSize);
    const size_t n = std::min(data.size(), payload.size());
    return std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), payload.begin());
}

std::optional<ExtendedError> extendedError(std::span<const uint8_t> control, int family) {
    constexpr size_t kSize = sizeof(sock_extended_err);
    if (control.size() < kSize)
        return std::nullopt;
    sock_extended_err ee;
    std::memcpy(&ee, control.data(), sizeof ee);
    ExtendedError out{ee.ee_origin, ee.ee_type, ee.ee_code, {}};
    const bool v6 = family == AF_INET6;
    const size_t familyAt =
        kSize + (v6 ? offsetof(sockaddr_in6, sin6_family) : offsetof(sockaddr_in, sin_family));
    const size_t addressAt =
        kSize + (v6 ? offsetof(sockaddr_in6, sin6_addr) : offsetof(sockaddr_in, sin_addr));
    const size_t end = kSize + (v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    if (control.size() >= end) {
        sa_family_t offenderFamily;
        std::memcpy(&offenderFamily, control.data() + familyAt, sizeof offenderFamily);
        if (offenderFamily == family)
            out.offender = control.subspan(addressAt, v6 ? 16 : 4);
    }
    return out;
}

std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequence,
                                 std::span<const uint8_t> payload, uint8_t type) {
    std::vector<uint8_t> out(kHeaderSize + payload.size());
    out[0] = type;
    out[1] = 0;
    out[4] = static_cast<uint8_t>(identifier >> 8);
    out[5] = static_cast<uint8_t>(identifier);
    out[6] = static_cast<uint8_t>(sequence >> 8);
    out[7] = static_cast<uint8_t>(sequence);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    if (type == kEchoRequest) {
        const uint16_t sum = checksum(out);
        out[2] = static_cast<uint8_t>(sum >> 8);
        out[3] = static_cast<uint8_t>(sum);
    }
    return out;
}

} // namespace fathomer::icmp
