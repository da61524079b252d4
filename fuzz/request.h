#pragma once

// The request a decoder target waits for, as its input chooses it: read from
// the input, or made by the target from the packet so that many inputs
// answer it, then maybe changed in one thing so that near misses are tried.

#include "input.h"
#include "platform/icmp/icmp_decode.h"

#include <array>
#include <cstring>
#include <vector>

namespace fuzzing {

struct Request {
    uint32_t destination = 0;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    std::vector<uint8_t> payload;

    fathomer::icmp::Expected expected() const {
        return {destination, identifier, sequence, payload};
    }
};

// Destination (4 bytes), identifier, sequence (2 each), payload length (1)
// and payload.
inline Request requestFromInput(Input& in) {
    Request r;
    const auto destination = in.take(4);
    std::memcpy(&r.destination, destination.data(), destination.size());
    r.identifier = in.be16();
    r.sequence = in.be16();
    const auto payload = in.take(in.byte());
    r.payload.assign(payload.begin(), payload.end());
    return r;
}

// Another destination: one bit of it flipped.
inline void flipOneBit(uint32_t& destination) {
    destination ^= 1;
}
template <size_t N> void flipOneBit(std::array<uint8_t, N>& destination) {
    destination[N - 1] ^= 1;
}

// 1 one payload byte more, 2 one less, 3 another sequence, 4 another
// identifier, 5 another destination; anything else changes nothing. For the
// requests of every decoder target, of either family.
template <class AnyRequest> void change(AnyRequest& r, int what) {
    switch (what) {
    case 1:
        r.payload.push_back('x');
        break;
    case 2:
        if (!r.payload.empty())
            r.payload.pop_back();
        break;
    case 3:
        ++r.sequence;
        break;
    case 4:
        ++r.identifier;
        break;
    case 5:
        flipOneBit(r.destination);
        break;
    default:
        break;
    }
}

// The control byte's bits both decoder targets give the same meaning.
inline constexpr uint8_t kRequestFromInput = 1 << 2;
inline constexpr int kChangeShift = 3; // and the two bits above: what change() changes

// The request as the control byte chooses it. Made right after the control
// byte is read, as a request from the input comes next; the one made from
// the bytes is asked for once they are complete.
class RequestChoice {
public:
    RequestChoice(uint8_t control, Input& in) : control_(control) {
        if (control & kRequestFromInput)
            request_ = requestFromInput(in);
    }
    template <class MadeFromBytes> Request take(MadeFromBytes made) {
        if (!(control_ & kRequestFromInput))
            request_ = made();
        change(request_, control_ >> kChangeShift & 7);
        return request_;
    }

private:
    uint8_t control_;
    Request request_;
};

} // namespace fuzzing
