#include "operations/rank.h"

#include "ahead/measure_ahead.h"
#include "operations/early_answer.h"
#include "operations/harvest.h"
#include "operations/history_rows.h"
#include "operations/host_list.h"
#include "operations/rank_by_rate.h"
#include "operations/rank_json.h"
#include "operations/tcp_ports.h"
#include "platform/tcp/tcp_echo.h"
#include "platform/transfer/curl_transfer.h"
#include "probe/destination.h"
#include "probe/status_names.h"
#include "probe/vb_text.h"

#include <QSet>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fathomer {

namespace {

// Notes whether the page came, so the run can say so in its exit status.
class WatchedTransfer final : public Transfer {
public:
    explicit WatchedTransfer(Transfer& inner) : inner_(inner) {}
    bool failed = false;
    std::function<void(const std::string& page)> pageRead; // told the page, once it came

    TransferResult OpenURL(const QString& url) override {
        TransferResult result = inner_.OpenURL(url);
        failed = !result.ok;
        if (result.ok && pageRead)
            pageRead(result.page);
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

// Takes an echo's outcome (its answer, or null for one lost or not sent)
// into a host's samples and tally. The samples get room for the run's
// `echoes` at the first, rather than growing by doubling past them.
void takeOutcome(HostResult& r, const EchoAnswer* answer, int echoes) {
    const bool answered = answer && answer->status == 0;
    if (r.samples.capacity() == 0)
        r.samples.reserve(static_cast<size_t>(echoes));
    r.samples.push_back(answered ? std::optional<double>(millisecondsOf(*answer)) : std::nullopt);
    if (answered) {
        ++r.tally.answered;
        r.tally.refused += answer->refused ? 1 : 0;
    } else if (answer) {
        ++r.tally.errors;
        r.detail = statusName(answer->status) + QStringLiteral(" (") +
                   plainDecimal(answer->status) + QLatin1Char(')');
    }
}

// A figure as the text form writes it: milliseconds or a percentage to the
// microsecond or the thousandth, "-" where there is none.
QString figureText(const std::optional<double>& figure) {
    return figure ? QString::number(*figure, 'f', 3) : QStringLiteral("-");
}

QString shortNumber(double value) {
    return QString::number(std::round(value * 1000.0) / 1000.0, 'g', 12);
}

QString cell(const std::optional<double>& figure) {
    return figure ? shortNumber(*figure) : QString();
}

// The figure of the order the ranking is in, as the text form's second column.
QString rankedFigure(const HostResult& h, const RankOrder& by) {
    const std::string_view order(by.name);
    const HostFigures f = figuresOf(h);
    if (order == "median")
        return figureText(f.median);
    if (order == "mean")
        return figureText(f.mean);
    if (order == "loss")
        return shortNumber(f.lossPercent);
    return QString::number(h.average);
}

const QStringList kCsvHeader{
    QStringLiteral("host"),      QStringLiteral("average_ms"), QStringLiteral("mean_ms"),
    QStringLiteral("sent"),      QStringLiteral("received"),   QStringLiteral("loss_percent"),
    QStringLiteral("min_ms"),    QStringLiteral("median_ms"),  QStringLiteral("max_ms"),
    QStringLiteral("jitter_ms"), QStringLiteral("status"),     QStringLiteral("probe")};

QStringList csvRow(const HostResult& h) {
    const HostFigures f = figuresOf(h);
    const std::string_view word = wordOf(h.status);
    return {h.host,
            QString::number(h.average),
            cell(f.mean),
            QString::number(f.sent),
            QString::number(f.received),
            shortNumber(f.lossPercent),
            cell(f.min),
            cell(f.median),
            cell(f.max),
            cell(f.jitter),
            QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())),
            QString::fromLatin1(probeName(h.probe))};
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

// How often --top looks whether its rows are known.
constexpr std::chrono::milliseconds kEarlyAnswerEvery{10};

// A host the work ahead has got to, as far as it has: what --top weighs,
// and the row it has once done.
struct AheadHost {
    HostSoFar soFar;
    HostResult result;
};

AheadHost aheadHost(const AheadView::Host& h, std::chrono::steady_clock::time_point now, int echoes,
                    ProbeKind probe) {
    AheadHost a;
    a.result.host = h.text;
    a.result.probe = probe;
    a.soFar.echoes = echoes;
    if (!h.lookedUp || !h.resolution)
        return a; // known only at its turn
    if (!h.resolution->ok) {
        a.soFar.ranked = false; // a name that did not resolve gets no row
        return a;
    }
    a.result.address = h.resolution->address.text();
    if (!h.measuring && isHostAddress(h.resolution->address))
        return a; // measured at its turn
    if (!h.measuring) {
        // An address that is no host's: every echo not sent, lost.
        a.result.samples.assign(static_cast<size_t>(echoes), std::nullopt);
        a.result.status = HostStatus::NotSent;
        a.result.average = kLostSample;
        a.soFar.done = true;
        a.soFar.average = kLostSample;
        return a;
    }
    long long sum = 0;
    for (int k = 0; k < h.run.told(); ++k) {
        const EchoOutcome o = h.run.outcome(k, h.resolution->address);
        const bool answered = o.replies && o.answer.status == 0;
        sum += answered ? o.answer.roundTripTime : kLostSample;
        takeOutcome(a.result, o.replies ? &o.answer : nullptr, echoes);
    }
    if (h.run.told() == h.echoes) {
        a.soFar.done = true;
        a.soFar.average = static_cast<int>(meanHalfEven(sum, h.echoes));
        a.result.average = a.soFar.average;
        a.result.status = statusOfEchoes(a.result.tally);
        if (a.result.status != HostStatus::Unreachable)
            a.result.detail.clear();
        return a;
    }
    a.soFar.endedMs = sum;
    for (int k = h.run.told(); k < h.run.sent(); ++k)
        a.soFar.waitingMs.push_back(
            std::chrono::duration<double, std::milli>(now - h.run.sentAt(k)).count());
    return a;
}

QString listName(const QString& list) {
    return list == QLatin1String("-") ? QStringLiteral("standard input") : list;
}

} // namespace

// The rank run's sink: what a run measured is collected from the probe's
// report as it ends; messages go to the console.
struct RankRun::State final : ProbeSink {
    State(const RankRequest& r, const RankServices& s, std::FILE* o)
        : request(r), services(s), out(o) {}

    RankRequest request;
    RankServices services;
    std::FILE* out;

    std::vector<HostResult> hosts; // every run that ended, in the walk's order
    HostResult current;            // the run under way
    std::optional<int> rowAverage; // the run under way's history row, once it has one
    // The link each host came from, and where it was pinged: only the
    // downloads of --by rate read them, so only they have them kept.
    HostLinks links;
    HostLinks* linksKept() { return request.byRate ? &links : nullptr; }
    QSet<QString> kept; // the hosts of `hosts`: a name met again is found at once
    // Hosts whose look-up the system had no resources for, and its words.
    int lookUpsWithoutResources = 0;
    QString withoutResourcesDetail;
    // Hosts whose echoes this computer had no descriptor or memory to send.
    int runsWithoutResources = 0;
    QString runsWithoutResourcesDetail;
    std::unique_ptr<RateRanking> byRate; // the downloads timed, once they have begun

    // Held by the run's thread while it changes what a ranking is written
    // from, and by a thread that ends the run on a signal while it writes
    // the ranking so far. The run never holds it while it waits.
    std::mutex lock;
    const std::thread::id runThread = std::this_thread::get_id();
    MeasureAhead* ahead = nullptr;   // the work ahead, while the walk goes on
    bool written = false;            // a ranking went out: no second one follows
    std::atomic<bool> rating{false}; // the downloads of --by rate are being timed
    // A signal's thread is ending the run: the run's thread, which could
    // otherwise take the lock again and again ahead of it (a walk that never
    // waits writes a message per host), waits for the end instead.
    std::atomic<bool> ending{false};

    // The run's thread's hold on what a ranking is written from.
    std::unique_lock<std::mutex> hold() {
        std::unique_lock held(lock);
        if (ending.load()) {
            held.unlock();
            for (;;) // the end comes from the signal's thread
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return held;
    }
    ProbeKind probing = ProbeKind::Icmp; // what the walk under way measures by
    // The walk of --probe auto that measures again by TCP the hosts that
    // answered no echo: each result takes the place of the host's first.
    bool again = false;

    void hostShown(const QString&) override {}
    void addressResolved(const QString&) override {}
    void logCleared() override {}
    void lineLogged(const QString&) override {}
    bool showsLog() const override { return false; }
    void averageShown(const QString&) override {}
    void rowAdded(const QString&, const QString& average) override {
        const auto held = hold();
        rowAverage = average.toInt();
    }
    BoxAnswer messageShown(const QString& text, const QString& title,
                           const QString& detail) override {
        const auto held = hold();
        return services.console.messageBox(text, title, detail);
    }
    void busyChanged(bool, bool) override {}
    void settingSettled(EchoSetting, const QString&) override {}
    void allCleared() override {}

    // Keeps what the run now ending measured.
    void runEnded(const Probe& p, const RunServices& run) {
        const auto held = hold();
        if (!again && request.byRate)
            links.noteRun(p); // the link each host came from, not the list of the second walk
        HostResult r = std::exchange(current, {});
        r.host = p.measuredHost;
        r.probe = probing;
        if (const std::optional<int> average = std::exchange(rowAverage, std::nullopt)) {
            r.address = p.address;
            r.average = *average;
            r.status = statusOfEchoes(r.tally);
            if (r.status != HostStatus::Unreachable)
                r.detail.clear();
            // An address that is no host's (a multicast group, 0.0.0.0, the
            // broadcast address) is listed at 3000 but was never sent an
            // echo; nor was one whose echoes the system refused.
            if (!isHostAddress(p.destination) || p.echoNotSent) {
                r.samples.clear();
                r.tally = {};
                r.status = HostStatus::NotSent;
                r.detail = p.StatusText.trimmed();
            }
        } else {
            // A name looked for again at a later link is one host still.
            if (kept.contains(r.host) && !again)
                return;
            r.samples.clear();
            r.tally = {};
            if (!p.resolveFailed && p.shortOfResources) {
                ++runsWithoutResources;
                runsWithoutResourcesDetail = p.StatusText;
                r.status = HostStatus::NoResources;
                r.detail = p.StatusText.trimmed();
                if (!again)
                    keep(std::move(r));
                return;
            }
            const QString detail = p.resolveFailed ? run.sockets.lastErrorDetail() : QString();
            const bool withoutResources = p.resolveFailed && run.sockets.lastErrorOutOfResources();
            if (withoutResources && !again) {
                ++lookUpsWithoutResources;
                withoutResourcesDetail = detail;
            }
            r.status = !p.resolveFailed   ? HostStatus::NotMeasured
                       : withoutResources ? HostStatus::NoResources
                                          : HostStatus::Unresolved;
            r.detail = !p.resolveFailed   ? QString()
                       : detail.isEmpty() ? p.MessageText
                                          : p.MessageText + QStringLiteral(": ") + detail;
        }
        if (again) {
            // What TCP found takes the place of the echoes' result.
            for (HostResult& h : hosts)
                if (h.host == r.host && r.measured())
                    h = std::move(r);
            return;
        }
        kept.insert(r.host);
        keep(std::move(r));
    }

    // Adds a run's result to `hosts`. When they are full they get room for
    // every host the scan has found so far (it runs ahead of the walk), so
    // that a walk of thousands is not copied again and again as it doubles.
    void keep(HostResult&& r) {
        if (hosts.size() == hosts.capacity())
            hosts.reserve(std::max(static_cast<size_t>(std::max(services.console.found(), 0)),
                                   hosts.size() * 2));
        hosts.push_back(std::move(r));
    }

    // --probe auto: the hosts whose echoes went and none was answered,
    // measured again by TCP handshakes, in their order, as a list of hosts.
    void measureAgainByTcp(EchoService& handshakes, SocketService& sockets,
                           const AheadBounds& bounds,
                           const std::function<void(MeasureAhead*)>& aheadChanged,
                           const std::function<void(Probe&)>& watchRuns) {
        std::string silent;
        {
            const auto held = hold();
            for (const HostResult& h : hosts)
                if (h.measured() && h.status != HostStatus::NotSent && h.tally.answered == 0)
                    silent += h.host.toLatin1().toStdString() + '\n';
            if (silent.empty())
                return;
            probing = ProbeKind::Tcp;
            again = true;
        }
        Services walk{services.console, sockets, handshakes, services.transfer};
        Probe probe(*this, walk);
        probe.pageIsList = true;
        probe.url = QStringLiteral("the hosts that answered no echo");
        probe.echoesPerRun = request.echoes;
        watchRuns(probe);
        harvestList(probe, std::make_shared<const std::string>(std::move(silent)), bounds, nullptr,
                    aheadChanged);
    }

    // The rows of every host done, the walk's own and those measured ahead
    // of its turn (`measuredOnly`: of those measured); `soFar`, when given,
    // learns what is known of every host, done or not. Under the lock.
    std::vector<HostResult> doneSoFar(std::vector<HostSoFar>* soFar, bool measuredOnly) const {
        std::vector<HostResult> done;
        for (const HostResult& h : hosts) {
            if (soFar)
                soFar->push_back({true, h.measured(), h.average, 0, {}, request.echoes});
            if (!measuredOnly || h.measured())
                done.push_back(h);
        }
        const AheadView view = ahead ? ahead->view() : AheadView{};
        for (const AheadView::Host& h : view.hosts) {
            if (kept.contains(h.text))
                continue;
            AheadHost a = aheadHost(h, view.now, request.echoes, probing);
            if (a.soFar.done && (!measuredOnly || a.result.measured()))
                done.push_back(std::move(a.result));
            if (soFar)
                soFar->push_back(std::move(a.soFar));
        }
        // Hosts the scan has still to find could be anything.
        if (soFar && !view.complete)
            soFar->emplace_back();
        return done;
    }

    // When the first rows of --top are known before the walk has shown
    // them: the rows of every host done; otherwise nothing. Under the lock.
    std::optional<std::vector<HostResult>> earlyAnswer() const {
        std::vector<HostSoFar> soFar;
        std::vector<HostResult> done = doneSoFar(&soFar, false);
        if (!firstRowsKnown(soFar, request.top))
            return std::nullopt;
        return done;
    }

    // Writes the ranking of `hosts`: kRankMeasured, kRankNothingMeasured when
    // no host was measured, or kRankFailed when the output could not take it
    // (a ranking that a full disk or a closed pipe lost is a failure).
    // The last ranking of a run takes `hosts` rather than a copy of them.
    int writeLast() { return write(std::exchange(hosts, {})); }
    int write(std::vector<HostResult> hosts) const {
        std::vector<HostResult> order = ranked(std::move(hosts), *request.by);
        if (request.format != RankFormat::Json)
            order.erase(std::remove_if(order.begin(), order.end(),
                                       [](const HostResult& h) { return !h.measured(); }),
                        order.end());
        if (request.top > 0 && order.size() > static_cast<size_t>(request.top))
            order.resize(static_cast<size_t>(request.top));
        const bool any = std::any_of(order.begin(), order.end(),
                                     [](const HostResult& h) { return h.measured(); });
        QByteArray bytes;
        if (request.format == RankFormat::Json) {
            bytes = jsonText(order);
        } else {
            if (!any)
                return kRankNothingMeasured;
            TextTable rows;
            for (const HostResult& h : order) {
                if (request.format == RankFormat::Csv) {
                    rows.push_back(csvRow(h));
                    continue;
                }
                rows.push_back({h.host, rankedFigure(h, *request.by)});
                if (request.probeColumn)
                    rows.back() << QString::fromLatin1(probeName(h.probe));
            }
            bytes = request.format == RankFormat::Csv ? tableCsvText(kCsvHeader, rows)
                                                      : tableCopyText(rows).toUtf8() + '\n';
        }
        if (const int error = writeAll(out, bytes)) {
            services.console.messageBox(QStringLiteral("Could not write the ranking"), {},
                                        QString::fromLocal8Bit(std::strerror(error)));
            return kRankFailed;
        }
        return any ? kRankMeasured : kRankNothingMeasured;
    }
};

RankRun::RankRun(const RankRequest& request, const RankServices& services, std::FILE* out)
    : s_(std::make_unique<State>(request, services, out)) {}

RankRun::~RankRun() = default;

int RankRun::run() {
    State& s = *s_;
    ConsoleToolkit& console = s.services.console;
    const RankRequest& request = s.request;
    // TCP handshakes go to the port each host's link names, or the one given.
    LinkPorts ports(request.tcpPort);
    TcpEcho tcp([&ports](const IpAddress& address) { return ports.portOf(address); });
    KnobbedEcho echoes(s.services.echo, request.knobs), handshakes(tcp, request.knobs);
    PortNotingSockets portNoting(s.services.sockets, ports);
    const bool byTcp = request.probe != ProbeChoice::Icmp;
    SocketService& sockets = byTcp ? portNoting : s.services.sockets;
    s.probing = request.probe == ProbeChoice::Tcp ? ProbeKind::Tcp : ProbeKind::Icmp;
    EchoService& first = s.probing == ProbeKind::Tcp ? static_cast<EchoService&>(handshakes)
                                                     : static_cast<EchoService&>(echoes);
    // Without echoes there is nothing to rank, and every host would say so:
    // say it once, before the page is fetched.
    QString whyNot;
    if (!first.open(whyNot)) {
        console.messageBox(QStringLiteral("Unable to Create File Handle"), {}, whyNot);
        return kRankFailed;
    }

    const bool fromList = !s.request.list.isEmpty();
    std::shared_ptr<const std::string> list;
    if (fromList) {
        // Bounded as a page is; a signal is heard while it is read.
        const bool standardInput = s.request.list == QLatin1String("-");
        std::FILE* const file = standardInput
                                    ? s.services.input
                                    : std::fopen(s.request.list.toLocal8Bit().constData(), "rb");
        const HostListRead read =
            file ? readHostList(file, TransferLimits{}.maxPageBytes)
                 : HostListRead{std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
        if (file && !standardInput)
            std::fclose(file);
        if (!read.bytes) {
            console.messageBox(QStringLiteral("Could not read %1").arg(listName(s.request.list)),
                               {}, read.why);
            return kRankFailed;
        }
        if (byTcp)
            ports.readPage(*read.bytes);
        list = std::make_shared<const std::string>(std::move(*read.bytes));
    }

    WatchedTransfer transfer(s.services.transfer);
    if (byTcp && !fromList)
        transfer.pageRead = [&ports](const std::string& page) { ports.readPage(page); };
    Services services{console, sockets, first, transfer};
    Probe probe(s, services);
    probe.pageIsList = fromList;
    probe.echoesPerRun = request.echoes;
    const auto watchRuns = [&s](Probe& p) {
        p.watch.echoEnded = [&s](const EchoAnswer* answer) {
            takeOutcome(s.current, answer, s.request.echoes);
        };
        p.watch.runEnded = [&s, &p](const RunServices& run) { s.runEnded(p, run); };
    };
    watchRuns(probe);
    TextBuffer http, ftp, https;
    const LinkBuffers links{http, ftp, https};
    AheadBounds bounds;
    if (request.knobs.period)
        bounds.echoInterval = *request.knobs.period;
    if (request.startPace)
        bounds.startPace = *request.startPace;

    // A message while a host is measured is about that host.
    const QString source = fromList ? listName(s.request.list) : s.request.url;
    {
        const auto held = s.hold();
        console.subject = [&probe] { return probe.host; };
        console.status = [&] { return progressLine(console, source, probe.host); };
    }
    console.showStatus();
    probe.url = source;
    // --top ranking by average ends as soon as its rows are known; ranking
    // by rate, its rows are those of the downloads, timed after the walk.
    const bool answersEarly = s.request.top > 0 && s.request.by == &kRankOrders[0] &&
                              !s.request.byRate && s.request.probe != ProbeChoice::Auto;
    QTimer early;
    if (answersEarly)
        early.callOnTimeout([&] {
            const auto held = s.hold();
            auto rows = s.earlyAnswer();
            if (!rows)
                return;
            console.clearStatus();
            s.written = true;
            s.services.exit(s.write(std::move(*rows)));
        });
    const auto aheadChanged = [&](MeasureAhead* measuring) {
        {
            const auto held = s.hold();
            s.ahead = measuring;
        }
        if (measuring && answersEarly)
            early.start(kEarlyAnswerEvery);
        else
            early.stop();
    };
    if (list)
        harvestList(probe, std::move(list), bounds, s.linksKept(), aheadChanged);
    else
        harvestCommand(probe, links, bounds, s.linksKept(), aheadChanged);
    if (request.probe == ProbeChoice::Auto && !transfer.failed)
        s.measureAgainByTcp(handshakes, sockets, bounds, aheadChanged, watchRuns);
    std::unique_lock held = s.hold();
    console.endStatus();

    if (transfer.failed)
        return kRankFailed;
    if (s.hosts.empty()) {
        console.messageBox(fromList
                               ? QStringLiteral("%1 names no host").arg(source)
                               : QStringLiteral("the page links to no http, ftp or https host"),
                           {}, {});
        return kRankNothingMeasured;
    }
    int status = kRankMeasured;
    if (s.request.byRate) {
        RateRequest rate;
        rate.hosts = s.request.top > 0 ? s.request.top : kSpeedHostsByDefault;
        rate.path = s.request.path;
        rate.csv = s.request.format == RankFormat::Csv;
        s.byRate = std::make_unique<RateRanking>(rate, console);
        s.rating = true;
        // The downloads wait with the events flowing: a signal is served
        // on this thread meanwhile (interrupt()).
        held.unlock();
        status = s.byRate->run(s.hosts, s.links, s.out);
        held = s.hold();
    } else {
        status = s.writeLast();
    }
    s.written = true;
    // Names the system could not look up, and hosts this computer could not
    // send echoes to, may be the best hosts of all: the ranking is written,
    // but it is not the page's whole ranking.
    const auto lacking = [&](int count, const char* why, const QString& detail) {
        const QString lacks = count == 1 ? QStringLiteral("The ranking lacks a host")
                                         : QStringLiteral("The ranking lacks %1 hosts").arg(count);
        console.messageBox(lacks + QLatin1String(why), {}, detail);
    };
    if (s.lookUpsWithoutResources > 0) {
        lacking(s.lookUpsWithoutResources, " the system had no resources to look up",
                s.withoutResourcesDetail);
        return kRankFailed;
    }
    if (s.runsWithoutResources > 0) {
        lacking(s.runsWithoutResources, " this computer had no resources to measure",
                s.runsWithoutResourcesDetail);
        return kRankFailed;
    }
    return status;
}

bool RankRun::interrupt() {
    State& s = *s_;
    const bool runThread = std::this_thread::get_id() == s.runThread;
    if (s.rating && !runThread)
        return false;
    if (!runThread)
        s.ending = true;
    // Held to the end: the run's thread writes nothing after the ranking.
    const std::lock_guard hold(s.lock);
    if (s.rating && !runThread) {
        // The downloads began meanwhile.
        s.ending = false;
        return false;
    }
    ConsoleToolkit& console = s.services.console;
    console.endStatus();
    if (s.written) {
        // The ranking is out whole already.
        s.services.exit(kRankInterrupted);
        return true;
    }
    s.written = true;
    int measured = 0;
    if (s.byRate) {
        measured = static_cast<int>(std::count_if(
            s.hosts.begin(), s.hosts.end(), [](const HostResult& h) { return h.measured(); }));
        s.byRate->write(s.out);
    } else {
        // Only JSON lists the hosts that were not measured.
        const std::vector<HostResult> done =
            s.doneSoFar(nullptr, s.request.format != RankFormat::Json);
        measured = static_cast<int>(std::count_if(
            done.begin(), done.end(), [](const HostResult& h) { return h.measured(); }));
        if (measured > 0 || s.request.format == RankFormat::Json)
            s.write(done);
    }
    console.messageBox(QStringLiteral("interrupted: the ranking is partial, of the %1 hosts "
                                      "measured so far")
                           .arg(measured),
                       {}, {});
    std::fflush(s.out);
    s.services.exit(kRankInterrupted);
    return true;
}

int rankLinks(const RankRequest& request, const RankServices& services, std::FILE* out) {
    RankRun run(request, services, out);
    return run.run();
}

} // namespace fathomer
