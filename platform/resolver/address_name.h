#pragma once

#include <QString>

namespace fathomer {

// Whether the resolver reads `name` as an address written out rather than a
// name: digits and dots, not ending in a dot. gethostbyname answers such a
// name from its own characters, right or wrong, and asks no name service, so
// its look-up takes no time.
inline bool writtenAsAddress(const QString& name) {
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (name.isEmpty() || !digit(name.front()) || name.back() == QLatin1Char('.'))
        return false;
    for (const QChar c : name)
        if (!digit(c) && c != QLatin1Char('.'))
            return false;
    return true;
}

} // namespace fathomer
