#include "operations/rank.h"

#include "operations/harvest.h"
#include "operations/link_scan.h"
#include "operations/ranking.h"
#include "probe/unshown_fields.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace fathomer {

namespace {

// Notes whether the page came, so the run can say so in its exit status,
// and for the progress bar how many hosts the walk will measure.
class WatchedTransfer final : public Transfer {
public:
    WatchedTransfer(Transfer& inner, bool countHosts) : inner_(inner), countHosts_(countHosts) {}
    bool failed = false;
    size_t hosts = 0;

    TransferResult OpenURL(const QString& url) override {
        TransferResult result = inner_.OpenURL(url);
        failed = !result.ok;
        if (result.ok && countHosts_) {
            // Each host is measured once, and an empty one never.
            std::unordered_set<std::string_view> distinct;
            LinkScan scan(result.page);
            while (const std::optional<LinkScan::Link> link = scan.next())
                if (!link->host.empty())
                    distinct.insert(link->host);
            hosts = distinct.size();
        }
        return result;
    }
    bool StillExecuting() const override { return inner_.StillExecuting(); }
    void Cancel() override { inner_.Cancel(); }

private:
    Transfer& inner_;
    bool countHosts_;
};

// The host being measured, among all the page's: the walk puts each host
// into the host field as its turn comes.
class Progress {
public:
    Progress(const TextField& host, const WatchedTransfer& transfer, const QString& url)
        : host_(host), transfer_(transfer), url_(url),
          counting_(QObject::connect(&host, &QLineEdit::textChanged, [this] { ++turns_; })) {}
    ~Progress() { QObject::disconnect(counting_); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    QString line() const {
        const auto total = static_cast<long>(transfer_.hosts);
        if (total == 0)
            return QStringLiteral("Fetching %1 ...").arg(url_);
        const long turn = std::clamp<long>(turns_, 1, total);
        constexpr long kWidth = 30;
        const long filled = (turn - 1) * kWidth / total;
        return QStringLiteral("[%1%2] %3/%4  %5")
            .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
            .arg(turn)
            .arg(total)
            .arg(host_.text());
    }

private:
    const TextField& host_;
    const WatchedTransfer& transfer_;
    const QString url_;
    long turns_ = 0;
    QMetaObject::Connection counting_;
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
    WatchedTransfer transfer(s.transfer, console.terminal());
    Services services{console, s.sockets, s.echo, transfer};
    Probe probe(f.fields, services);
    TextBuffer http, ftp, https;
    const LinkBuffers links{http, ftp, https};
    Progress progress(f.Text1, transfer, request.url);

    // A message while a host is measured is about that host.
    console.subject = [&f] { return f.Text1.text(); };
    console.status = [&progress] { return progress.line(); };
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
