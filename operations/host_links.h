#pragma once

#include <QHash>
#include <QString>

#include <string_view>

namespace fathomer {

// No link longer than this is taken whole: longer ones are cut here, and
// the server says what it makes of them.
inline constexpr long kLongestLinkTaken = 2048;

// Length of the link at the start of `text` (its scheme included): up to the
// first blank, quote, angle bracket or control byte, and no more than
// kLongestLinkTaken bytes.
size_t linkLength(std::string_view text);

// Which link each host of Ping all links was taken from, as written on the
// page (with "&amp;" read as "&"): what a download from the host fetches. A
// host measured again remembers its latest link.
class HostLinks {
public:
    void take(const QString& host, std::string_view link);
    // Empty for a host no walk took from a link.
    QString linkOf(const QString& host) const { return links_.value(host); }

private:
    QHash<QString, QString> links_;
};

} // namespace fathomer
