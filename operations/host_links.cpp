#include "operations/host_links.h"

#include "probe/destination.h"
#include "probe/probe.h"

namespace fathomer {

void HostLinks::take(const QString& host, std::string_view link) {
    std::string bytes(link);
    // "&amp;" is ASCII, so reading it as "&" before the bytes are decoded
    // gives the text that decoding first would.
    for (size_t at = bytes.find("&amp;"); at != std::string::npos; at = bytes.find("&amp;", at + 1))
        bytes.erase(at + 1, 4);
    Entry& e = hosts_[host];
    // The same page walked again gives the same links: nothing more is kept.
    if (linkBytes(e) == bytes)
        return;
    e.linkAt = linkBytes_.size();
    e.linkLength = bytes.size();
    linkBytes_ += bytes;
}

QString HostLinks::linkOf(const QString& host) const {
    const auto found = hosts_.constFind(host);
    if (found == hosts_.constEnd())
        return {};
    const std::string_view bytes = linkBytes(*found);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void HostLinks::noteRun(const Probe& p) {
    if (p.resolveFailed)
        return;
    Entry& e = hosts_[p.measuredHost];
    if (!isHostAddress(p.destination)) {
        e.pinged = Pinged::Refused;
        whyNot_.insert(p.measuredHost,
                       QStringLiteral("Ping sent it no echo: ") + p.StatusText.trimmed());
    } else {
        e.pinged = Pinged::At;
        e.address = p.destination;
        whyNot_.remove(p.measuredHost);
    }
}

std::optional<IpAddress> HostLinks::pingedAt(const QString& host, QString* whyNot) const {
    const auto found = hosts_.constFind(host);
    if (found == hosts_.constEnd() || found->pinged == Pinged::No)
        return std::nullopt;
    if (found->pinged == Pinged::Refused) {
        if (whyNot)
            *whyNot = whyNot_.value(host);
        return std::nullopt;
    }
    if (whyNot)
        whyNot->clear();
    return found->address;
}

} // namespace fathomer
