#include "probe/destination.h"

#include <arpa/inet.h>

namespace fathomer {

bool isHostAddress(uint32_t destination) {
    const uint32_t first = ntohl(destination) >> 24;
    return first != 0 && first < 224;
}

} // namespace fathomer
