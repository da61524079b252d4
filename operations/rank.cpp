#include "operations/rank.h"

#include "operations/harvest.h"
#include "operations/ranking.h"
#include "probe/unshown_fields.h"

#include <algorithm>

namespace fathomer {

namespace {

// Notes whether the page came, so the run can say so in its exit status.
class WatchedTransfer final : public Transfer {
public:
    explicit WatchedTransfer(Transfer& inner) : inner_(inner) {}
    bool failed = false;

    TransferResult OpenURL(const QString& url) override {
        TransferResult result = inner_.OpenURL(url);
        failed = !result.ok;
        return result;
    }
    bool StillExecuting() const override { return inner_.StillExecuting(); }
    void Cancel() override { inner_.Cancel(); }

private:
    Transfer& inner_;
};

// How far the walk is: the page is walked three times, once per kind of
// link, and each walk consumes its buffer from the start.
class Progress {
public:
    Progress(const LinkBuffers& links, const ListField& history)
        : links_(links), history_(history) {}

    QString line(const QString& url) {
        const long left = links_.http.size() + links_.ftp.size() + links_.https.size();
        // The https buffer is whole until the last walk begins.
        page_ = std::max(page_, links_.https.size());
        if (page_ == 0)
            return QStringLiteral("Fetching %1 ...").arg(url);
        const double done = std::clamp(1.0 - double(left) / double(3 * page_), 0.0, 1.0);
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(done * kWidth);
        return QStringLiteral("[%1%2] %3%  %4 measured")
            .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
            .arg(static_cast<int>(done * 100), 3)
            .arg(history_.count());
    }

private:
    const LinkBuffers& links_;
    const ListField& history_;
    long page_ = 0;
};

HistoryRows historyRows(const UnshownFields& f) {
    HistoryRows rows;
    for (int i = 0; i < f.List1.count(); ++i)
        rows.push_back({f.List1.itemText(i), f.List2.itemText(i)});
    return rows;
}

void writeAll(std::FILE* out, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

} // namespace

int rankLinks(const RankRequest& request, const RankServices& s, std::FILE* out) {
    ConsoleToolkit& console = s.console;
    // Without echoes there is nothing to rank, and every host would say so:
    // say it once, before the page is fetched.
    QString whyNot;
    if (!s.echo.open(whyNot)) {
        console.messageBox(QStringLiteral("Unable to Create File Handle"), {}, whyNot);
        return kRankFailed;
    }

    UnshownFields f;
    WatchedTransfer transfer(s.transfer);
    Services services{console, s.sockets, s.echo, transfer};
    Probe probe(f.fields, services);
    TextBuffer http, ftp, https;
    const LinkBuffers links{http, ftp, https};
    Progress progress(links, f.List1);

    // A message while a host is measured is about that host.
    console.subject = [&f] { return f.Text1.text(); };
    console.status = [&] { return progress.line(request.url); };
    console.showStatus();
    f.Text8.setText(request.url);
    harvestCommand(probe, links);
    console.clearStatus();
    console.subject = {};
    console.status = {};

    if (transfer.failed)
        return kRankFailed;
    HistoryRows ranked = fastestFirst(historyRows(f));
    if (ranked.empty())
        return kRankNothingMeasured;
    if (request.top > 0 && ranked.size() > static_cast<size_t>(request.top))
        ranked.resize(static_cast<size_t>(request.top));
    writeAll(out, request.format == RankFormat::Csv ? csvText(ranked)
                                                    : copyText(ranked).toUtf8() + '\n');
    return kRankMeasured;
}

} // namespace fathomer
