#include "operations/host_links.h"

#include "probe/destination.h"
#include "probe/probe.h"

namespace fathomer {

void HostLinks::take(const QString& host, std::string_view link) {
    QString url = QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
    url.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    links_.insert(host, url);
}

void HostLinks::noteRun(const Probe& p) {
    if (p.resolveFailed)
        return;
    if (!isHostAddress(p.destination))
        pinged_.insert(p.measuredHost, {std::nullopt, QStringLiteral("Ping sent it no echo: ") +
                                                          p.StatusText.trimmed()});
    else
        pinged_.insert(p.measuredHost, {p.destination, {}});
}

std::optional<IpAddress> HostLinks::pingedAt(const QString& host, QString* whyNot) const {
    const auto found = pinged_.constFind(host);
    if (found == pinged_.constEnd())
        return std::nullopt;
    if (whyNot)
        *whyNot = found->whyNot;
    return found->address;
}

} // namespace fathomer
