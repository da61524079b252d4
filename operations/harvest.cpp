#include "operations/harvest.h"

#include "ahead/link_scan.h"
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

// pinga on the host now in Text1, with what was measured ahead for it if
// anything was.
void measure(Probe& p, Walk& walk, const std::string& host) {
    const QScopedValueRollback fromPage(p.hostFromPage, true);
    if (!walk.ahead) {
        pinga(p);
        return;
    }
    const HostRun run = walk.ahead->runFor(walk.links - 1, host);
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

// Tells `taken` the link whose host the buffer has selected, from its
// prefix on; the host stays selected.
void rememberLink(TextBuffer& buffer, std::string_view prefix, const QString& host,
                  HostLinks& taken) {
    const long at = buffer.SelStart();
    const long length = buffer.SelLength();
    buffer.setSelStart(at - static_cast<long>(prefix.size()));
    buffer.setSelLength(kLongestLinkTaken);
    const std::string_view link = buffer.SelText();
    taken.take(host, link.substr(0, linkLength(link)));
    buffer.setSelStart(at);
    buffer.setSelLength(length);
}

// Takes the progress away however the walk ends.
struct ProgressShown {
    Toolkit& toolkit;
    ~ProgressShown() { toolkit.clearProgress(); }
};

} // namespace

void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix) {
    Walk walk;
    walkLinks(p, buffer, prefix, walk);
}

void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix, Walk& walk) {
    std::string lastSkipped; // for Text1 at the end
    std::string host;
    bool textShowsLast = true;
    for (long at; (at = selectNextHost(buffer, prefix)) != TextBuffer::kNotFound;) {
        ++walk.links;
        // The index equal to the count reads as empty, so an empty host is
        // always listed and never measured.
        const std::string_view selected = buffer.SelText();
        // A host that did not resolve has no row, and is tried again at
        // each of its links.
        const bool listed = p.listed.containsLatin1(selected);
        const QString text = listed ? QString() : hostTextOf(selected);
        if (listed)
            lastSkipped.assign(selected);
        else
            host.assign(selected);
        if (!listed && walk.taken)
            rememberLink(buffer, prefix, text, *walk.taken);

        consumeLink(buffer, at, prefix);

        if (listed) {
            textShowsLast = false;
            continue;
        }
        // Text1 shows a host only where it can be seen: when it is measured
        // and at the end of the walk. Between the two no event is handled.
        p.showHost(text);
        textShowsLast = true;
        if (walk.shown == 0)
            showProgress(p, walk);
        // A name that did not resolve is measured again at each of its
        // links, but is one host found, and done once.
        const bool shownBefore = walk.unresolved.contains(text);
        measure(p, walk, host);
        if (!shownBefore) {
            ++walk.shown;
            if (!p.listed.containsLatin1(host))
                walk.unresolved.insert(text);
        }
        showProgress(p, walk);
    }
    if (!textShowsLast)
        p.showHost(hostTextOf(lastSkipped));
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
    Walk walk;
    walk.taken = taken;
    const ProgressShown progress{p.svc.toolkit};
    std::optional<MeasureAhead> ahead;
    // Stop pressed while the page came in leaves the buffers empty: nothing
    // is measured. The three buffers and the work ahead share the page's bytes.
    if (!p.stopRequested) {
        auto page = std::make_shared<const std::string>(std::move(fetched.page));
        buffers.http.setText(page);
        buffers.ftp.setText(buffers.http);
        buffers.https.setText(buffers.http);
        ahead.emplace(p, std::move(page), bounds);
        walk.ahead = &*ahead;
    }
    // A box closed by Escape or its close button ends the walk as Stop does:
    // a page of a thousand names that do not resolve is a thousand boxes.
    struct StopOnDismissal {
        Probe& p;
        StopOnDismissal(Probe& probe, const LinkBuffers& buffers) : p(probe) {
            p.onBoxDismissed = [&probe, &buffers] {
                probe.stopRequested = true;
                emptyLinkBuffers(buffers);
            };
        }
        ~StopOnDismissal() { p.onBoxDismissed = nullptr; }
    } stopOnDismissal(p, buffers);
    // Hosts measured ahead finish while the walk waits on one before them:
    // the progress says so as they do, not only at each host shown.
    QTimer progressTimer;
    if (ahead) {
        progressTimer.callOnTimeout([&] { showProgress(p, walk); });
        progressTimer.start(kProgressEvery);
    }
    if (watch)
        watch(ahead ? &*ahead : nullptr);
    TextBuffer* const walked[] = {&buffers.http, &buffers.ftp, &buffers.https};
    for (size_t i = 0; i < kLinkPrefixes.size(); ++i)
        walkLinks(p, *walked[i], kLinkPrefixes[i], walk);
    progressTimer.stop();
    if (watch)
        watch(nullptr);
    if (ahead)
        ahead->finish();
    // What is left of the page is of no more use; a large one is let go now.
    emptyLinkBuffers(buffers);
    busyEnd(p);
}

} // namespace fathomer
