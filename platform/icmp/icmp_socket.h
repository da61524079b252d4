#pragma once

// Opening an ICMP socket: the unprivileged datagram kind where the system
// allows it, the raw kind otherwise, and what to tell the user when neither
// can be had.

#include "platform/icmp/unique_fd.h"
#include "platform/net/ip_address.h"

#include <QString>

#include <optional>

namespace fathomer {

enum class IcmpSocketKind {
    Automatic, // datagram where permitted, raw otherwise
    Datagram,  // SOCK_DGRAM: allowed by net.ipv4.ping_group_range (for IPv6 as well)
    Raw,       // SOCK_RAW: needs root or CAP_NET_RAW
};

struct IcmpSocket {
    UniqueFd fd;
    IcmpSocketKind kind; // Datagram or Raw
    AddressFamily family = AddressFamily::V4;
};

// Opens an ICMP (or, for IPv6, ICMPv6) socket of the wanted kind, or says why
// not in `whyNot`.
std::optional<IcmpSocket> openIcmpSocket(IcmpSocketKind wanted, QString& whyNot,
                                         AddressFamily family = AddressFamily::V4);

// The cause and its remedy in words a user can act on. `datagramError` and
// `rawError` are the errno values of the attempts (0: not tried); `program`
// is this program's path, for the capability remedy.
QString icmpRefusal(IcmpSocketKind wanted, int datagramError, int rawError, const QString& program);

} // namespace fathomer
