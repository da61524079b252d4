#pragma once

#include "platform/net/ip_address.h"
#include "platform/text/host_text.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fathomer {

class Probe;

// What a download from each host of the history needs: the link the host
// was taken from, as written on the page (with "&amp;" read as "&"), which
// is what it fetches, and the address its echoes went to, which is where it
// connects. A host measured again remembers its latest link and address.
//
// A walk of tens of thousands of hosts keeps one entry a host: the links'
// bytes lie one after another in one string, and the few reasons Ping gave
// for sending no echo in a table of their own.
class HostLinks {
public:
    void take(const QString& host, std::string_view link);
    // Empty for a host no walk took from a link.
    QString linkOf(const QString& host) const;

    // Notes where the run that `p` has just ended sent its echoes, if it
    // sent any: a host that did not resolve has no row, and one at an
    // address Ping refused is noted with the reason.
    void noteRun(const Probe& p);
    // Where `host` was pinged, the address its echoes went to; nothing for
    // a host that was not, `whyNot` then saying why when it is known.
    std::optional<IpAddress> pingedAt(const QString& host, QString* whyNot = nullptr) const;

private:
    enum class Pinged : uint8_t { No, At, Refused };
    struct Entry {
        size_t linkAt = 0; // the link's UTF-8 bytes in linkBytes_
        size_t linkLength = 0;
        IpAddress address;
        Pinged pinged = Pinged::No; // Refused: whyNot_ says why
    };
    std::string_view linkBytes(const Entry& e) const {
        return std::string_view(linkBytes_).substr(e.linkAt, e.linkLength);
    }

    QHash<QString, Entry> hosts_;
    std::string linkBytes_;
    QHash<QString, QString> whyNot_;
};

} // namespace fathomer
