#include "operations/rank_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fathomer {

namespace {

QJsonValue orNull(const std::optional<double>& figure) {
    return figure ? QJsonValue(*figure) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject objectOf(const HostResult& host) {
    QJsonObject o;
    o[QStringLiteral("host")] = host.host;
    o[QStringLiteral("address")] = orNull(host.address);
    o[QStringLiteral("status")] = orNull(host.status);
    QJsonArray samples;
    for (const std::optional<double>& sample : host.samples)
        samples.append(orNull(sample));
    o[QStringLiteral("samples")] = samples;
    const QJsonValue none(QJsonValue::Null);
    if (!host.measured()) {
        for (const char* field :
             {"average", "sent", "received", "loss_percent", "min", "median", "max", "jitter"})
            o[QLatin1StringView(field)] = none;
        return o;
    }
    const HostFigures f = figuresOf(host);
    o[QStringLiteral("average")] = host.average;
    o[QStringLiteral("sent")] = f.sent;
    o[QStringLiteral("received")] = f.received;
    o[QStringLiteral("loss_percent")] = f.lossPercent;
    o[QStringLiteral("min")] = orNull(f.min);
    o[QStringLiteral("median")] = orNull(f.median);
    o[QStringLiteral("max")] = orNull(f.max);
    o[QStringLiteral("jitter")] = orNull(f.jitter);
    return o;
}

} // namespace

QByteArray jsonText(const std::vector<HostResult>& hosts) {
    QJsonArray array;
    for (const HostResult& host : hosts)
        array.append(objectOf(host));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace fathomer
