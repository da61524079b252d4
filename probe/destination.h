#pragma once

#include "platform/net/ip_address.h"

namespace fathomer {

// Whether `destination` can be one host's address. Not "this network"
// (0.0.0.0/8), a multicast group (224.0.0.0/4), or the reserved block with
// the broadcast address (240.0.0.0/4); for IPv6 not the unspecified address
// (::) or a multicast group (ff00::/8). An echo to one of those is refused by
// the system, or answered, if at all, by members that each have an address
// of their own, so it is never sent.
bool isHostAddress(const IpAddress& destination);

} // namespace fathomer
