#include "operations/rank_by_rate.h"

#include "operations/rank.h"

#include <QEventLoop>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fathomer {

int RateRanking::run(const std::vector<HostResult>& hosts, const HostLinks& links, std::FILE* out) {
    HistoryRows rows;
    for (const HostResult& h : hosts)
        if (h.measured())
            rows.push_back({h.host, QString::number(h.average), exactMean(h)});
    QEventLoop loop;
    stage_.changed = [&] {
        console_.showProgress(stage_.finished(), stage_.total());
        if (!stage_.running())
            loop.quit();
    };
    console_.status = [this] {
        constexpr int kWidth = 30;
        const int total = std::max(1, stage_.total());
        const int filled = std::clamp(stage_.finished(), 0, total) * kWidth / total;
        return QStringLiteral("Timing downloads [%1%2] %3/%4")
            .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
            .arg(stage_.finished())
            .arg(stage_.total());
    };
    stage_.start(speedCandidates(rows, links, request_.hosts, request_.path));
    console_.showStatus();
    if (stage_.running())
        loop.exec();
    console_.clearStatus();
    console_.status = {};
    stage_.changed = {};
    return write(out);
}

int RateRanking::write(std::FILE* out) {
    stage_.stop();
    const SpeedRows& rows = stage_.rows();
    QByteArray bytes;
    if (request_.csv) {
        bytes = speedCsvText(rows, false);
    } else {
        TextTable table;
        for (const SpeedRow& r : rows)
            if (r.timing.ok)
                table.push_back({r.host.host, r.host.average,
                                 QString::number(rateKilobytes(r.timing.bytesPerSecond))});
        if (!table.empty())
            bytes = tableCopyText(table).toUtf8() + '\n';
    }
    const bool any =
        std::any_of(rows.begin(), rows.end(), [](const SpeedRow& r) { return r.timing.ok; });
    const auto size = static_cast<size_t>(bytes.size());
    if ((any || request_.csv) &&
        (std::fwrite(bytes.constData(), 1, size, out) != size || std::fflush(out) != 0)) {
        console_.messageBox(QStringLiteral("Could not write the ranking"), {},
                            QString::fromLocal8Bit(std::strerror(errno)));
        return kRankFailed;
    }
    bool shortage = false;
    for (const SpeedRow& r : rows) {
        if (!r.timing.ok)
            console_.messageBox(r.host.host + QStringLiteral(": ") + r.timing.reason, {}, {});
        shortage = shortage || r.timing.localShortage;
    }
    // A ranking that this computer's own shortage left short is no answer
    // about the servers.
    if (shortage)
        return kRankFailed;
    return any ? kRankMeasured : kRankNothingMeasured;
}

} // namespace fathomer
