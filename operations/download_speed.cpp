#include "operations/download_speed.h"

#include "probe/probe.h"

#include <algorithm>
#include <cmath>

namespace fathomer {

namespace {

// Whether a history average says the host answered at least one echo: five
// lost ones average to exactly the lost sample.
bool answered(const QString& average) {
    bool ok = false;
    const int value = average.trimmed().toInt(&ok);
    return ok && value < kLostSample;
}

// `link` with a bare IPv6 address as its host put in brackets, as a URL
// writes it ("http://fd00::2/" cannot be read); any other link as it is.
QString bracketed(const QString& link) {
    const qsizetype scheme = link.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return link;
    qsizetype end = scheme + 3;
    while (end < link.size() && !QStringLiteral("/?#").contains(link[end]))
        ++end;
    const QString authority = link.mid(scheme + 3, end - scheme - 3);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@')) + 1;
    const QString host = authority.mid(at);
    if (host.startsWith(QLatin1Char('[')) || host.count(QLatin1Char(':')) < 2)
        return link;
    return link.left(scheme + 3) + authority.left(at) + urlHost(host) + link.mid(end);
}

QString withSlash(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

QString speedUrl(const QString& host, const QString& given, const QString& path) {
    const QString link = bracketed(given);
    if (link.isEmpty()) {
        // A text that is a host alone is written as a URL writes a host.
        const QString text = host.trimmed();
        const QString alone = hostToResolve(text);
        return QStringLiteral("http://") + (alone == text ? urlHost(alone) : text) +
               withSlash(path);
    }
    if (path.isEmpty())
        return link;
    const qsizetype scheme = link.indexOf(QStringLiteral("://"));
    qsizetype end = scheme < 0 ? 0 : scheme + 3;
    while (end < link.size() && !QStringLiteral("/?#").contains(link[end]))
        ++end;
    return link.left(end) + withSlash(path);
}

std::vector<SpeedHost> speedCandidates(const HistoryRows& rows, const HostLinks& links, int count,
                                       const QString& path) {
    std::vector<SpeedHost> best, silent;
    for (int i : fastestFirstOrder(rows)) {
        const HistoryRow& r = rows[static_cast<size_t>(i)];
        auto& into = answered(r.average) ? best : silent;
        if (static_cast<int>(into.size()) >= count)
            continue;
        QString whyNot;
        const std::optional<IpAddress> address = links.pingedAt(r.host, &whyNot);
        if (!address && whyNot.isEmpty())
            whyNot = QStringLiteral("no echo went to an address of it, so there is none to time");
        into.push_back(
            {r.host, r.average, speedUrl(r.host, links.linkOf(r.host), path), address, whyNot});
    }
    best.insert(best.end(), silent.begin(), silent.end());
    return best;
}

SpeedRows fastestByRate(SpeedRows rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const SpeedRow& a, const SpeedRow& b) {
        if (a.timing.ok != b.timing.ok)
            return a.timing.ok;
        return a.timing.ok && a.timing.bytesPerSecond > b.timing.bytesPerSecond;
    });
    return rows;
}

long long rateKilobytes(double bytesPerSecond) {
    return std::llround(bytesPerSecond / 1000);
}

QString rateText(double bytesPerSecond) {
    if (bytesPerSecond >= 999'950)
        return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB/s").arg(rateKilobytes(bytesPerSecond));
}

QString millisecondsText(std::chrono::microseconds time) {
    return QString::number(static_cast<double>(time.count()) / 1000, 'f', 1);
}

QStringList shownCells(const SpeedRow& row) {
    const TransferTiming& t = row.timing;
    const bool connected = t.connect.count() > 0;
    return {row.host.host, row.host.average, connected ? millisecondsText(t.connect) : QString(),
            t.firstByte.count() > 0 ? millisecondsText(t.firstByte) : QString(),
            t.ok ? rateText(t.bytesPerSecond) : t.reason};
}

QString speedCopyText(const SpeedRows& rows) {
    TextTable table;
    for (const SpeedRow& r : rows)
        table.push_back(shownCells(r));
    return tableCopyText(table);
}

QByteArray speedCsvText(const SpeedRows& rows, bool failures) {
    QStringList header{QStringLiteral("host"), QStringLiteral("average_ms"),
                       QStringLiteral("rate_kB_s"), QStringLiteral("connect_ms"),
                       QStringLiteral("first_byte_ms")};
    if (failures)
        header << QStringLiteral("failure");
    TextTable table;
    for (const SpeedRow& r : rows) {
        const TransferTiming& t = r.timing;
        if (!t.ok && !failures)
            continue;
        QStringList cells{r.host.host, r.host.average,
                          t.ok ? QString::number(rateKilobytes(t.bytesPerSecond)) : QString(),
                          t.connect.count() > 0 ? millisecondsText(t.connect) : QString(),
                          t.firstByte.count() > 0 ? millisecondsText(t.firstByte) : QString()};
        if (failures)
            cells << (t.ok ? QString() : t.reason);
        table.push_back(cells);
    }
    return tableCsvText(header, table);
}

DownloadSpeedStage::DownloadSpeedStage(const TransferLimits& limits, const SpeedBounds& bounds)
    : transfers_(limits, bounds) {}

void DownloadSpeedStage::start(std::vector<SpeedHost> hosts) {
    hosts_ = std::move(hosts);
    rows_.clear();
    // A host with no address to connect to has its row at once, and no transfer.
    std::vector<TimedTarget> targets;
    std::vector<size_t> timed; // the host of each target
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (hosts_[i].address) {
            targets.push_back({hosts_[i].url, *hosts_[i].address});
            timed.push_back(i);
        } else {
            rows_.push_back({hosts_[i], {.ok = false, .reason = hosts_[i].whyNot}});
        }
    }
    transfers_.start(targets, [this, timed](int index, const TransferTiming& timing) {
        rows_.push_back({hosts_[timed[static_cast<size_t>(index)]], timing});
        rows_ = fastestByRate(std::move(rows_));
        if (changed)
            changed();
    });
    if (targets.empty() && changed)
        changed();
}

void DownloadSpeedStage::stop() {
    transfers_.cancel();
}

} // namespace fathomer
