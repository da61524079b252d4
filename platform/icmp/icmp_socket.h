#pragma once

// Opening an ICMP socket: the unprivileged datagram kind where the system
// allows it, the raw kind otherwise, and what to tell the user when neither
// can be had.

#include "platform/icmp/unique_fd.h"

#include <QString>

#include <optional>

namespace fathomer {

enum class IcmpSocketKind {
    Automatic, // datagram where permitted, raw otherwise
    Datagram,  // socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP): allowed by net.ipv4.ping_group_range
    Raw,       // socket(AF_INET, SOCK_RAW, IPPROTO_ICMP): needs root or CAP_NET_RAW
};

struct IcmpSocket {
    UniqueFd fd;
    IcmpSocketKind kind; // Datagram or Raw
};

// Opens a socket of the wanted kind, or says why not in `whyNot`.
std::optional<IcmpSocket> openIcmpSocket(IcmpSocketKind wanted, QString& whyNot);

// The cause and its remedy in words a user can act on. `datagramError` and
// `rawError` are the errno values of the attempts (0: not tried); `program`
// is this program's path, for the capability remedy.
QString icmpRefusal(IcmpSocketKind wanted, int datagramError, int rawError, const QString& program);

} // namespace fathomer
