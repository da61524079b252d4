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

QJsonValue orNull(std::string_view word) {
    return word.empty()
               ? QJsonValue(QJsonValue::Null)
               : QJsonValue(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
}

QJsonObject objectOf(const HostResult& host) {
    QJsonObject o;
    o[QStringLiteral("host")] = host.host;
    o[QStringLiteral("address")] = orNull(host.address);
    o[QStringLiteral("status")] = orNull(wordOf(host.status));
    o[QStringLiteral("detail")] = orNull(host.detail);
    o[QStringLiteral("probe")] = QLatin1StringView(probeName(host.probe));
    QJsonArray samples;
    for (const std::optional<double>& sample : host.samples)
        samples.append(orNull(sample));
    o[QStringLiteral("samples")] = samples;
    const QJsonValue none(QJsonValue::Null);
    if (!host.measured()) {
        for (const char* field : {"average", "mean", "sent", "received", "loss_percent", "min",
                                  "median", "max", "jitter"})
            o[QLatin1StringView(field)] = none;
        return o;
    }
    const HostFigures f = figuresOf(host);
    o[QStringLiteral("average")] = host.average;
    o[QStringLiteral("mean")] = orNull(f.mean);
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
    return terminalSafe(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QByteArray terminalSafe(const QByteArray& json) {
    // JSON escapes C0 itself; DEL and C1, which it may leave as they are,
    // are escaped too, so that a page's host cannot steer a terminal.
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto b = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (b == 0x7f) {
            out += "\\u007f";
        } else if (b == 0xc2 && next >= 0x80 && next < 0xa0) {
            out += "\\u00" + QByteArray::number(next, 16);
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

} // namespace fathomer
