#include "probe/destination.h"

#include <algorithm>

namespace fathomer {

bool isHostAddress(const IpAddress& destination) {
    if (destination.isV6()) {
        const auto& b = destination.v6Bytes();
        return b[0] != 0xff && std::any_of(b.begin(), b.end(), [](uint8_t x) { return x != 0; });
    }
    const uint8_t first = destination.v4Bytes()[0];
    return first != 0 && first < 224;
}

} // namespace fathomer
