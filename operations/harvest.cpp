#include "operations/harvest.h"

#include "ahead/link_scan.h"
#include "ahead/list_hosts.h"
#include "ahead/measure_ahead.h"
#include "operations/abridged.h"
#include "operations/busy.h"
#include "operations/ping.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace fathomer {

namespace {

// How often the progress is brought up to date while the walk waits.
constexpr std::chrono::milliseconds kProgressEvery{100};

// pinga on the host now in Text1, the walk's link `ordinal`, with what was
// measured ahead for it if anything was.
void measure(Probe& p, Walk& walk, size_t ordinal, std::string_view host) {
    const QScopedValueRollback fromPage(p.hostFromPage, true);
    if (!walk.ahead) {
        pinga(p);
        return;
    }
    const HostRun run = walk.ahead->runFor(ordinal, host);
    pinga(p, run.services());
}

// The hosts whose measurement is done, shown or measured ahead of their
// turn, against the hosts found, on the program's task-bar entry. Hosts
// measured again after Clear All were not found at the start, so the count
// found never falls below the count done.
void showProgress(Probe& p, Walk& walk) {
    if (!walk.ahead)
        return;
    const int done = walk.shown + walk.ahead->finishedAfterTurn();
    const std::pair now{done, std::max(done, walk.ahead->found())};
    if (now == walk.progress)
        return;
    walk.progress = now;
    p.svc.toolkit.showProgress(now.first, now.second);
}

// Takes the progress away however the walk ends.
struct ProgressShown {
    Toolkit& toolkit;
    ~ProgressShown() { toolkit.clearProgress(); }
};

// The walk of a whole operation, its hosts' bytes in hand: `walked` hands
// the walk its hosts and `scanned`, a second source over the same bytes,
// those to measure ahead (nothing is, when null). `letGo` empties what the
// walk reads from, at Stop as at the end.
void walkAll(Probe& p, HostSource& walked, std::unique_ptr<HostSource> scanned,
             const AheadBounds& bounds, HostLinks* taken,
             const std::function<void(MeasureAhead*)>& watch, const std::function<void()>& letGo) {
    Walk walk;
    walk.taken = taken;
    const ProgressShown progress{p.svc.toolkit};
    std::optional<MeasureAhead> ahead;
    if (scanned) {
        ahead.emplace(p, std::move(scanned), bounds);
        walk.ahead = &*ahead;
    }
    // A box closed by Escape or its close button ends the walk as Stop does:
    // a page of a thousand names that do not resolve is a thousand boxes.
    struct StopOnDismissal {
        Probe& p;
        StopOnDismissal(Probe& probe, const std::function<void()>& letGo) : p(probe) {
            p.onBoxDismissed = [&probe, &letGo] {
                probe.stopRequested = true;
                letGo();
            };
        }
        ~StopOnDismissal() { p.onBoxDismissed = nullptr; }
    } stopOnDismissal(p, letGo);
    // Hosts measured ahead finish while the walk waits on one before them:
    // the progress says so as they do, not only at each host shown.
    QTimer progressTimer;
    if (ahead) {
        progressTimer.callOnTimeout([&] { showProgress(p, walk); });
        progressTimer.start(kProgressEvery);
    }
    if (watch)
        watch(ahead ? &*ahead : nullptr);
    walkHosts(p, walked, walk);
    progressTimer.stop();
    if (watch)
        watch(nullptr);
    if (ahead)
        ahead->finish();
    // What is left of the page is of no more use; a large one is let go now.
    letGo();
}

} // namespace

void walkHosts(Probe& p, HostSource& hosts) {
    Walk walk;
    walkHosts(p, hosts, walk);
}

void walkHosts(Probe& p, HostSource& hosts, Walk& walk) {
    // Text1 shows a host only where it can be seen: when it is measured and
    // at the end of each pass over the source, where it shows the last host
    // met. Between the two no event is handled.
    std::string_view lastSkipped;
    bool textShowsLast = true;
    size_t pass = 0;
    const auto passEnds = [&] {
        if (!textShowsLast)
            p.showHost(hostTextOf(lastSkipped));
        textShowsLast = true;
    };
    // Stop empties a page's buffers, which ends the walk too; a list's ends
    // here.
    while (!p.stopRequested) {
        const std::optional<SourcedHost> next = hosts.next();
        if (!next)
            break;
        if (next->pass != pass) {
            passEnds();
            pass = next->pass;
        }
        // An empty host is always listed and never measured. A host that
        // did not resolve has no row, and is tried again at each of its
        // links.
        const std::string_view host = next->host;
        if (p.listed.containsLatin1(host)) {
            lastSkipped = host;
            textShowsLast = false;
            continue;
        }
        const QString text = hostTextOf(host);
        if (walk.taken) {
            const std::string_view link = next->linkOnward;
            walk.taken->take(text, link.substr(0, linkLength(link)));
        }
        p.showHost(text);
        textShowsLast = true;
        if (walk.shown == 0)
            showProgress(p, walk);
        // A name that did not resolve is measured again at each of its
        // links, but is one host found, and done once.
        const bool shownBefore = walk.unresolved.contains(text);
        measure(p, walk, next->ordinal, host);
        if (!shownBefore) {
            ++walk.shown;
            if (!p.listed.containsLatin1(host))
                walk.unresolved.insert(text);
        }
        showProgress(p, walk);
    }
    passEnds();
}

void emptyLinkBuffers(const LinkBuffers& buffers) {
    buffers.http.setText(std::string());
    buffers.ftp.setText(std::string());
    buffers.https.setText(std::string());
}

void harvestCommand(Probe& p, const LinkBuffers& buffers, const AheadBounds& bounds,
                    HostLinks* taken, const std::function<void(MeasureAhead*)>& watch) {
    if (p.busy)
        return;
    busyStart(p, true);

    // The transfer keeps the window's events flowing until it has ended.
    const QString url = p.url;
    TransferResult fetched = p.svc.transfer.OpenURL(url);
    if (!fetched.ok) {
        // A transfer stopped by the user needs no message; nothing else is
        // measured from a failed one, least of all an error page.
        if (!p.stopRequested)
            p.message(url.trimmed().isEmpty()
                          ? QStringLiteral("No address was given in Linking URL.")
                          : QStringLiteral("Could not fetch ") + abridged(url) +
                                QStringLiteral(": ") + fetched.reason);
        busyEnd(p);
        return;
    }
    // Stop pressed while the page came in leaves the buffers empty: nothing
    // is measured. The three buffers and the work ahead share the page's bytes.
    auto page = std::make_shared<const std::string>(std::move(fetched.page));
    const bool stopped = p.stopRequested;
    if (!stopped) {
        buffers.http.setText(page);
        buffers.ftp.setText(buffers.http);
        buffers.https.setText(buffers.http);
    }
    LinkScan walked(page, buffers);
    walkAll(p, walked, stopped ? nullptr : std::make_unique<LinkScan>(page), bounds, taken, watch,
            [&buffers] { emptyLinkBuffers(buffers); });
    busyEnd(p);
}

void harvestList(Probe& p, std::shared_ptr<const std::string> list, const AheadBounds& bounds,
                 HostLinks* taken, const std::function<void(MeasureAhead*)>& watch) {
    if (p.busy)
        return;
    busyStart(p, true);
    // Stop ends the walk at the next host; the list goes when the walk does.
    ListHosts walked(list);
    walkAll(p, walked, std::make_unique<ListHosts>(std::move(list)), bounds, taken, watch, [] {});
    busyEnd(p);
}

} // namespace fathomer
