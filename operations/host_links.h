#pragma once

#include "platform/net/ip_address.h"
#include "platform/text/host_text.h"

#include <QHash>
#include <QString>

#include <optional>
#include <string_view>

namespace fathomer {

class Probe;

// What a download from each host of the history needs: the link the host
// was taken from, as written on the page (with "&amp;" read as "&"), which
// is what it fetches, and the address its echoes went to, which is where it
// connects. A host measured again remembers its latest link and address.
class HostLinks {
public:
    void take(const QString& host, std::string_view link);
    // Empty for a host no walk took from a link.
    QString linkOf(const QString& host) const { return links_.value(host); }

    // Notes where the run that `p` has just ended sent its echoes, if it
    // sent any: a host that did not resolve has no row, and one at an
    // address Ping refused is noted with the reason.
    void noteRun(const Probe& p);
    // Where `host` was pinged, the address its echoes went to; nothing for
    // a host that was not, `whyNot` then saying why when it is known.
    std::optional<IpAddress> pingedAt(const QString& host, QString* whyNot = nullptr) const;

private:
    struct Pinged {
        std::optional<IpAddress> address;
        QString whyNot; // without an address
    };
    QHash<QString, QString> links_;
    QHash<QString, Pinged> pinged_;
};

} // namespace fathomer
