#include "operations/rank.h"

#include "operations/harvest.h"
#include "operations/history_rows.h"
#include "probe/unshown_fields.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The status line: the page until the walk begins, then a bar of the hosts
// measured among those found so far, and the host being measured.
QString progressLine(const ConsoleToolkit& console, const QString& url, const QString& host) {
    const int found = console.found();
    if (found == 0)
        return QStringLiteral("Fetching %1 ...").arg(url);
    constexpr int kWidth = 30;
    const int filled = std::clamp(console.done(), 0, found) * kWidth / found;
    return QStringLiteral("[%1%2] %3/%4  %5")
        .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
        .arg(console.done())
        .arg(found)
        .arg(host);
}

HistoryRows historyRows(const UnshownFields& f) {
    HistoryRows rows;
    for (int i = 0; i < f.List1.count(); ++i)
        rows.push_back({f.List1.itemText(i), f.List2.itemText(i)});
    return rows;
}

// 0, or the error that kept `bytes` from reaching `out` whole.
int writeAll(std::FILE* out, const QByteArray& bytes) {
    errno = 0;
    const size_t size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, out) != size || std::fflush(out) != 0 ||
        std::ferror(out))
        return errno != 0 ? errno : EIO;
    return 0;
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

    // A message while a host is measured is about that host.
    console.subject = [&f] { return f.Text1.text(); };
    console.status = [&] { return progressLine(console, request.url, f.Text1.text()); };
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
    // A ranking that a full disk or a closed pipe lost is a failure.
    if (const int error =
            writeAll(out, request.format == RankFormat::Csv ? csvText(ranked)
                                                            : copyText(ranked).toUtf8() + '\n')) {
        console.messageBox(QStringLiteral("Could not write the ranking"), {},
                           QString::fromLocal8Bit(std::strerror(error)));
        return kRankFailed;
    }
    return kRankMeasured;
}

} // namespace fathomer
