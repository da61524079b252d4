#pragma once

#include "platform/net/ip_address.h"

#include <QString>

namespace fathomer {

// Whether the resolver reads `host` (a host alone, see hostToResolve) as an
// address written out rather than a name: digits and dots, not ending in a
// dot, or an IPv6 address. gethostbyname answers such a name from its
// own characters, right or wrong, and asks no name service, so its look-up
// takes no time.
inline bool writtenAsAddress(const QString& host) {
    if (host.contains(QLatin1Char(':')))
        return IpAddress::parse(host).has_value();
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (host.isEmpty() || !digit(host.front()) || host.back() == QLatin1Char('.'))
        return false;
    for (const QChar c : host)
        if (!digit(c) && c != QLatin1Char('.'))
            return false;
    return true;
}

} // namespace fathomer
