#include "operations/watch_report.h"

#include "operations/history_rows.h"
#include "probe/status_names.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace fathomer {

namespace {

constexpr int kTimeWidth = 12; // "12:00:01.003"

// Ms to the microsecond, as a JSON number.
double exactMs(double us) {
    return std::round(us) / 1000.0;
}

QJsonValue msOrNull(const std::optional<double>& us) {
    return us ? QJsonValue(exactMs(*us)) : QJsonValue(QJsonValue::Null);
}

std::optional<double> asDouble(const std::optional<int64_t>& us) {
    if (!us)
        return std::nullopt;
    return static_cast<double>(*us);
}

QString msOrDash(const std::optional<double>& us) {
    return us ? wholeMs(*us) + QStringLiteral(" ms") : QStringLiteral("-");
}

QString exactText(const std::optional<double>& us) {
    return us ? QString::number(exactMs(*us), 'f', 3) : QStringLiteral("-");
}

QString utcTime(int64_t wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

int columnWidth(const WatchedHost& host) {
    return std::max<int>(static_cast<int>(host.name.size()), 4);
}

} // namespace

QString wholeMs(double us) {
    return QString::number(std::llround(us / 1000.0));
}

QString lossText(double percent) {
    const double tenths = std::round(percent * 10.0) / 10.0;
    return QString::number(tenths, 'f', tenths == std::floor(tenths) ? 0 : 1) +
           QStringLiteral(" %");
}

QString roundHeading(const std::vector<WatchedHost>& hosts) {
    QString line = QStringLiteral("time").leftJustified(kTimeWidth);
    for (const WatchedHost& host : hosts)
        if (host.address)
            line += QStringLiteral("  ") + host.name.leftJustified(columnWidth(host));
    return line.trimmed() + QLatin1Char('\n');
}

QString roundLine(const std::vector<WatchedHost>& hosts, int64_t wallMs,
                  const std::vector<std::optional<WatchSample>>& samples) {
    QString line = QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!hosts[i].address)
            continue;
        const std::optional<WatchSample>& s = i < samples.size() ? samples[i] : std::nullopt;
        const QString cell = s && !s->lost() ? wholeMs(s->roundTripUs) : QStringLiteral("-");
        line += QStringLiteral("  ") + cell.leftJustified(columnWidth(hosts[i]));
    }
    return line.trimmed() + QLatin1Char('\n');
}

QByteArray roundJson(const std::vector<WatchedHost>& hosts, int round, int64_t wallMs,
                     const std::vector<std::optional<WatchSample>>& samples) {
    QJsonArray each;
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!hosts[i].address)
            continue;
        const std::optional<WatchSample>& s = i < samples.size() ? samples[i] : std::nullopt;
        QJsonObject o;
        o[QStringLiteral("host")] = hosts[i].name;
        o[QStringLiteral("address")] = hosts[i].address->text();
        const bool answered = s && !s->lost();
        o[QStringLiteral("round_trip_ms")] =
            answered ? QJsonValue(exactMs(s->roundTripUs)) : QJsonValue(QJsonValue::Null);
        o[QStringLiteral("status")] =
            answered || !s ? QJsonValue(QJsonValue::Null) : QJsonValue(statusName(s->status));
        each.append(o);
    }
    QJsonObject line;
    line[QStringLiteral("type")] = QStringLiteral("round");
    line[QStringLiteral("round")] = round;
    line[QStringLiteral("time")] = utcTime(wallMs);
    line[QStringLiteral("hosts")] = each;
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

QString summaryText(const WatchedHost& host) {
    const WatchStatistics& f = host.figures;
    QString text = QStringLiteral("--- %1 watch statistics ---\n").arg(host.name);
    if (!host.address)
        return text + host.whyNot + QLatin1Char('\n');
    text += QStringLiteral("%1 echoes sent, %2 answered, %3 lost\n")
                .arg(f.sent())
                .arg(f.answered())
                .arg(lossText(f.lossPercent()).remove(QLatin1Char(' ')));
    if (f.answered() > 0)
        text += QStringLiteral("round trip min/mean/max/jitter = %1/%2/%3/%4 ms\n")
                    .arg(exactText(asDouble(f.minUs())), exactText(f.meanUs()),
                         exactText(asDouble(f.maxUs())), exactText(f.jitterUs()));
    return text;
}

QByteArray summaryJson(const WatchedHost& host) {
    const WatchStatistics& f = host.figures;
    QJsonObject o;
    o[QStringLiteral("type")] = QStringLiteral("summary");
    o[QStringLiteral("host")] = host.name;
    o[QStringLiteral("address")] =
        host.address ? QJsonValue(host.address->text()) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("status")] =
        host.address ? QJsonValue(QJsonValue::Null) : QJsonValue(host.whyNot);
    o[QStringLiteral("sent")] = f.sent();
    o[QStringLiteral("received")] = f.answered();
    o[QStringLiteral("loss_percent")] = f.lossPercent();
    o[QStringLiteral("min")] = msOrNull(asDouble(f.minUs()));
    o[QStringLiteral("mean")] = msOrNull(f.meanUs());
    o[QStringLiteral("max")] = msOrNull(asDouble(f.maxUs()));
    o[QStringLiteral("jitter")] = msOrNull(f.jitterUs());
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QStringList legendHeader() {
    return {QStringLiteral("Host"), QStringLiteral("Last"), QStringLiteral("Mean"),
            QStringLiteral("Min"),  QStringLiteral("Max"),  QStringLiteral("Jitter"),
            QStringLiteral("Loss")};
}

std::vector<QStringList> legendRows(const std::vector<WatchedHost>& hosts) {
    std::vector<QStringList> rows;
    for (const WatchedHost& host : hosts) {
        const WatchStatistics& f = host.figures;
        if (!host.address) {
            rows.push_back({host.name, host.whyNot});
            continue;
        }
        const bool lastLost = f.sent() > 0 && !f.lastUs();
        rows.push_back({host.name,
                        lastLost ? QStringLiteral("lost") : msOrDash(asDouble(f.lastUs())),
                        msOrDash(f.meanUs()), msOrDash(asDouble(f.minUs())),
                        msOrDash(asDouble(f.maxUs())), msOrDash(f.jitterUs()),
                        f.sent() > 0 ? lossText(f.lossPercent()) : QStringLiteral("-")});
    }
    return rows;
}

QString legendSentence(const WatchedHost& host) {
    if (!host.address)
        return QStringLiteral("%1: not watched, %2").arg(host.name, host.whyNot);
    const std::vector<QStringList> rows = legendRows({host});
    const QStringList& row = rows.front();
    const QStringList header = legendHeader();
    QStringList parts;
    for (int i = 1; i < row.size(); ++i) {
        const QString value = row[i] == QLatin1String("-") ? QStringLiteral("none yet") : row[i];
        parts << header[i].toLower() + QLatin1Char(' ') + value;
    }
    return host.name + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QByteArray samplesCsv(const Watch& watch) {
    TextTable rows;
    const std::vector<WatchedHost>& hosts = watch.hosts();
    for (const auto& [index, sample] : watch.everySample()) {
        const WatchedHost& host = hosts[static_cast<size_t>(index)];
        rows.push_back(
            {utcTime(sample.wallMs), host.name, host.address ? host.address->text() : QString(),
             sample.lost() ? QString() : QString::number(exactMs(sample.roundTripUs), 'f', 3),
             statusName(sample.status)});
    }
    return tableCsvText({QStringLiteral("time"), QStringLiteral("host"), QStringLiteral("address"),
                         QStringLiteral("round_trip_ms"), QStringLiteral("status")},
                        rows);
}

} // namespace fathomer
