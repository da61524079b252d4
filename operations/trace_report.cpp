#include "operations/trace_report.h"

#include "operations/rank_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fathomer {

namespace {

// The round trip of the probe that was answered: the hop's last.
std::optional<double> answeredTrip(const TraceHop& hop) {
    for (auto at = hop.samples.rbegin(); at != hop.samples.rend(); ++at)
        if (*at)
            return *at;
    return std::nullopt;
}

QJsonValue orNull(const std::optional<double>& figure) {
    return figure ? QJsonValue(*figure) : QJsonValue(QJsonValue::Null);
}

} // namespace

QByteArray traceText(const TraceRoute& route) {
    QByteArray out;
    for (const TraceHop& hop : route.hops) {
        const std::optional<double> trip = answeredTrip(hop);
        out += QByteArray::number(hop.hop) + '\t' +
               (hop.address.isEmpty() ? QByteArray("*") : hop.address.toUtf8()) + '\t' +
               (trip ? QByteArray::number(*trip, 'f', 3) : QByteArray("*")) + '\n';
    }
    return out;
}

QByteArray traceJson(const TraceRoute& route) {
    QJsonArray hops;
    for (const TraceHop& hop : route.hops) {
        QJsonObject o;
        o[QStringLiteral("hop")] = hop.hop;
        o[QStringLiteral("address")] =
            hop.address.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(hop.address);
        o[QStringLiteral("round_trip")] = orNull(answeredTrip(hop));
        QJsonArray samples;
        for (const std::optional<double>& sample : hop.samples)
            samples.append(orNull(sample));
        o[QStringLiteral("samples")] = samples;
        hops.append(o);
    }
    QJsonObject document;
    document[QStringLiteral("host")] = route.host;
    document[QStringLiteral("address")] =
        route.address.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(route.address);
    document[QStringLiteral("reached")] = route.reached;
    document[QStringLiteral("hops")] = hops;
    return terminalSafe(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

} // namespace fathomer
