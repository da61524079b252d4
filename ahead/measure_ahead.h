#pragma once

#include "ahead/ahead_bounds.h"
#include "ahead/host_run.h"
#include "ahead/host_source.h"
#include "ahead/kept_resolution.h"
#include "ahead/kept_run.h"
#include "platform/icmp/echo.h"
#include "platform/icmp/wakeup.h"
#include "platform/resolver/socket_service.h"
#include "platform/text/text_index.h"
#include "platform/threads/thread_start.h"
#include "probe/echo_settings.h"
#include "probe/probe.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace fathomer {

// One host of the page, as measured ahead of its turn. Every host the work
// ahead holds has one, thousands at once: it is kept small.
struct HostAhead {
    size_t index = 0;      // its place among the hosts found
    size_t ordinal = 0;    // its link's number in the walk
    std::string_view host; // its bytes in the source's
    bool again = false;    // met before in the page: nothing is sent ahead

    // Filled in by the threads that measure; read under the measure's lock.
    bool lookedUp = false;     // `resolution` holds what there is to know
    bool measuring = false;    // its run of echoes has begun
    bool finished = false;     // all there is to know ahead is known
    KeptResolution resolution; // empty: the name is resolved at its turn
    KeptRun run;               // its echoes as they left and came

    // Where its echoes go, once it is measuring (0.0.0.0 before).
    const IpAddress& destination() const { return resolution.address(); }
};

// What the resolver is asked for a host: its text without blanks around it,
// as pinga hands it over.
QString nameOf(const HostAhead& host);

// The work ahead as it stands, for whoever reports on the whole walk.
struct AheadView {
    // The prober's clock, read before the hosts were: an echo without an
    // outcome here had none by then.
    std::chrono::steady_clock::time_point now;
    bool complete = false; // the scan has found every host the walk will measure
    size_t turn = 0;       // the plan's index of the first host below
    struct Host {
        QString text; // the host as the walk reads it
        bool lookedUp = false;
        std::optional<Resolution> resolution;
        bool measuring = false;
        int echoes = 0; // of its run, once it is measuring
        KeptRun run;    // to resolution->address
    };
    std::vector<Host> hosts; // from the walk's turn on, in its order
};

// Ping all links' work ahead of the walk. A scan of the page finds the hosts
// the walk will measure, in its order: those the history did not list when
// the walk began, each once. Threads of its own look their names up and a
// prober measures them, within the bounds, while the window shows the hosts
// before them; the walk then takes each host's results at its turn.
//
// Whatever the walk does not take is dropped when this goes: Stop and Quit
// end the walk as before, and nothing measured ahead reaches the history
// unless the walk shows it.
//
// The threads, and the one job of each:
//   the scan      (one thread) reads the page by the walk's rules and lists
//                 the hosts to measure, in the walk's order (scanLinks).
//   the look-ups  (lookUpsAtOnce threads) take the next listed host within
//                 the bounds, look its name up and start its run of echoes
//                 on the prober (lookUpLoop, startRun); started with the
//                 first host the scan cannot begin itself, which a list of
//                 addresses never has.
//   the prober    (the prober's own thread) sends the runs' echoes and tells
//                 each outcome (onOutcome, onRoundDone).
//   the window    (the walk) takes each host's results at its turn, waiting
//                 for them with its events flowing (runFor, resolution,
//                 outcome).
// They share the state below under one mutex. The look-up threads sleep on
// a condition variable; the window sleeps on a wake-up of its own and says
// what it waits for (a WindowWait), and the others wake it only when that
// very thing changed.
class MeasureAhead {
public:
    // `hosts` hands out the hosts the walk will meet (a source of its own
    // over the walk's page or list); the history is read now.
    MeasureAhead(Probe& p, std::unique_ptr<HostSource> hosts, const AheadBounds& bounds);
    ~MeasureAhead();
    MeasureAhead(const MeasureAhead&) = delete;
    MeasureAhead& operator=(const MeasureAhead&) = delete;

    // Whether hosts are measured ahead at all (not with bounds of 0, nor
    // where the echo service has no prober).
    bool measuring() const { return static_cast<bool>(prober_); }

    // The walk is at link `ordinal`, whose host is `host`, and measures it:
    // the services its run goes through, which hand over what was measured
    // ahead for it, if anything was. Everything measured for the links
    // before it is let go.
    HostRun runFor(size_t ordinal, std::string_view host);

    // What a host's run reads of the work ahead (ahead/replay.h).
    // Waits, with the window's events flowing, for what the host's name
    // resolved to; empty when it is to be resolved at its turn.
    std::optional<Resolution> resolution(HostAhead& host);
    // Waits, the same way, for the outcome of the host's echo number `echo`;
    // empty when the run has no such echo.
    std::optional<EchoOutcome> outcome(HostAhead& host, int echo);

    // What every run measured ahead sends.
    const EchoSettings& settings() const { return settings_; }

    // Hosts found so far that the walk will measure; a name met again, which
    // the walk measures again only if it did not resolve, is not counted.
    int found();
    // Of the hosts after the walk's turn, those whose measurement ahead is
    // done (all their echoes told, or nothing to send), each host once.
    int finishedAfterTurn();
    // A copy of what is known of the hosts from the walk's turn on.
    AheadView view();

    // Stops all work ahead at once. A look-up still waiting on a name
    // server is abandoned: its thread finishes in the background and drops
    // the answer. The resolver lives as long as the program.
    void finish();

private:
    // What the window waits for, when it waits.
    struct WindowWait {
        enum class For {
            nothing,
            scanProgress, // the scan to get past the link of the walk's turn
            host,         // news of one host: its look-up or an echo
        };
        For what = For::nothing;
        size_t host = 0; // HostAhead::index, for For::host

        bool operator==(const WindowWait&) const = default;
    };
    static WindowWait waitForHost(const HostAhead& host) {
        return {WindowWait::For::host, host.index};
    }

    // What the prober told of one echo.
    using Told = EchoProber::Told;
    using Sent = EchoProber::Sent;

    // A name looked up, or being looked up: one for every host of the page,
    // so it is kept small.
    struct Name {
        bool pending = false;        // a look-up is under way
        KeptResolution answer;       // once it is not
        std::vector<size_t> waiting; // hosts of the same name meanwhile, by index
    };

    // The scan's thread.
    void scanLinks();
    // The scan's, under the lock, once: starts the look-up threads. Where
    // the system has too few, no more hosts are handed out ahead.
    void startLookUps();
    // Each look-up thread's.
    void lookUpLoop(size_t worker);
    bool hostToDispatch() const;
    bool worthAThread() const;
    void wakeALookUpThread();
    // Under the lock: the host at `index`, named `name`, is under way without
    // a look-up of its own (its name is known, or written as an address), or
    // false when its name must be asked for.
    bool startWithoutLookUp(size_t index, const QString& name);
    // The scan's, under the lock: dispatches `host`, the next to go, at once
    // when its name needs no look-up.
    bool startHereIfKnown(const HostAhead& host);
    // Under the lock: a look-up thread waits in the resolver.
    bool nameBeingAskedFor() const;
    // Under the lock: the names known, taken out once no host can need them
    // (else none), and a look-up thread's way of letting them go.
    QHash<QString, Name> namesOnceAllAreUnderWay();
    void letGoOfNamesOnceAllAreUnderWay(std::unique_lock<std::mutex>& lock);
    // The host's name resolved to `answer`: its run of echoes begins, or
    // nothing is sent ahead and it leaves the hosts in flight.
    void startRun(size_t index, const std::optional<Resolution>& answer);
    // The prober's thread: outcomes and sends are noted as they come, and
    // handed over together once the round is done.
    void onOutcome(uint64_t run, int echo, const EchoOutcome& outcome);
    void onRoundDone(std::chrono::steady_clock::time_point nextRound);
    void onEchoSent(uint64_t run, int echo, std::chrono::steady_clock::time_point at);
    // Under the lock: what the round told reaches its hosts.
    void handOver(const Sent& sent);
    void handOver(const Told& told);
    // Under the lock: all there is to know of `host` ahead is known.
    void markFinished(HostAhead& host);
    // The window's: waits until `ready()`, with its events flowing.
    template <class Ready> bool waitUntil(WindowWait wait, Ready ready);
    // Any thread's, under the lock: wakes the window if it waits for `news`.
    void wakeWindowFor(WindowWait news);
    HostAhead* hostAtTurn(size_t ordinal, std::string_view host);
    // Drops the hosts of the links before `ordinal`, which the walk has passed.
    void letGoBefore(size_t ordinal);
    // The most hosts the scan holds that the walk has not passed.
    size_t hostsHeld() const;
    // The host of that index, if it is held still.
    HostAhead* held(size_t index);
    void hurry(HostAhead& host);
    void stop();

    const AheadBounds bounds_;
    const RunServices own_; // the window's resolver and echoes
    SocketService& sockets_;
    const ThreadStart startThread_; // the scan's and the look-ups' threads
    // Read by the scan alone; it holds the bytes that hosts point into while
    // this lasts, whenever the walk lets go of its own.
    const std::unique_ptr<HostSource> source_;
    const EchoSettings settings_; // of every run, as pinga settles them
    const ListedHosts listed_;    // the history as the walk began
    TextIndex met_;               // hosts of the page the scan has planned to measure
    Wakeup windowWake_;           // rung when the window waits and something changed
    std::unique_ptr<EchoProber> prober_;

    // The prober thread's own: what it told since its last round ended,
    // handed over to the hosts at the round's end under one lock, and the
    // window to be woken for an echo heard once the prober has told what it
    // reads at once (onRoundDone).
    std::vector<Told> toldThisRound_;
    std::vector<Sent> sentThisRound_;
    bool windowWakeDue_ = false;
    std::chrono::steady_clock::time_point windowWakeDueSince_;

    // The lock, and what an abandoned look-up thread reads when its answer
    // comes: they outlive this, for as long as such a thread runs.
    struct Shared {
        std::mutex mutex;
        bool abandoned = false;
    };
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::mutex& mutex_ = shared_->mutex;
    std::condition_variable lookUpThreads_;
    std::condition_variable scanResumes_; // the walk passed hosts the scan held
    bool stopping_ = false;
    bool windowWaiting_ = false;
    WindowWait windowWaitsFor_; // For::nothing once it was woken for it
    // The hosts to measure that the walk has not passed, in its order: the
    // first is the host of the walk's turn, or the first after it, and has
    // the index firstHeld_.
    std::deque<HostAhead> hosts_;
    size_t firstHeld_ = 0;
    size_t walkAt_ = 0;       // the link of the walk's turn, or the last one
    size_t linksScanned_ = 0; // links the scan has decided on
    int found_ = 0;           // hosts planned that were met the first time
    bool scanDone_ = false;
    size_t dispatched_ = 0; // hosts handed to the look-ups
    int inFlight_ = 0;      // resolving or measuring now
    // A look-up thread is handing out hosts until hostsInFlight are under
    // way; no other is woken meanwhile.
    bool dispatching_ = false;
    size_t countedFrom_ = 0; // finishedAfterTurn counts from here
    int finishedAhead_ = 0;  // finished hosts from countedFrom_ on
    QHash<QString, Name> names_;

    std::thread scanner_;
    bool lookUpsStarted_ = false; // the scan has started the look-up threads
    bool lookUpsMissing_ = false; // and not all of them could be had
    std::vector<std::thread> lookUpWorkers_;
    std::vector<bool> inLookUp_; // each look-up thread's: it waits in the resolver
};

} // namespace fathomer
