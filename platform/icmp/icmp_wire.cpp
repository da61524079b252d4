#include "platform/icmp/icmp_wire.h"

#include <algorithm>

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

std::vector<uint8_t> echoRequest(uint16_t identifier, uint16_t sequence,
                                 std::span<const uint8_t> payload) {
    std::vector<uint8_t> out(kHeaderSize + payload.size());
    out[0] = kEchoRequest;
    out[1] = 0;
    out[4] = static_cast<uint8_t>(identifier >> 8);
    out[5] = static_cast<uint8_t>(identifier);
    out[6] = static_cast<uint8_t>(sequence >> 8);
    out[7] = static_cast<uint8_t>(sequence);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    const uint16_t sum = checksum(out);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return out;
}

} // namespace fathomer::icmp
