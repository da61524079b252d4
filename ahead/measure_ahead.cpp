#include "ahead/measure_ahead.h"

#include "platform/icmp/readable_wait.h"
#include "platform/text/host_text.h"
#include "probe/destination.h"
#include "probe/echo_settings.h"
#include "probe/vb_text.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace fathomer {

namespace {

// How often the scan tells the walk how far it has got, in links, when it
// finds nothing to measure among them.
constexpr size_t kScanReport = 256;
// A wait of the window for work ahead that has not ended by then is given
// up, and the rest is measured at its turn: no wait lasts for ever.
constexpr auto kLongestWait = std::chrono::minutes(5);
// The longest the window's wake-up for an echo waits for the echoes after it
// that the prober reads at once.
constexpr auto kLongestWindowWakeDelay = std::chrono::microseconds(100);
// The start of each wait of the window, which the next answer of a near host
// mostly ends, sleeps without the window's events: far less than a frame,
// and far cheaper than an event loop for every echo shown.
constexpr auto kQuietWait = std::chrono::microseconds(1000);
// A look-up thread is woken to hand out hosts once this share of the hosts
// in flight (an eighth) has ended, and hands out hosts until all
// hostsInFlight are under way again.
constexpr int kDispatchBatchShare = 8;
// The scan wakes a look-up thread once it has found this many hosts since
// the last, or when it tells how far it has got, or before it waits or ends:
// a thread woken for each host went back to sleep after it, as the scan is
// quicker than the hand-over. The walk's own host is handed out at once.
constexpr size_t kScanDispatchBatch = 64;

} // namespace

MeasureAhead::MeasureAhead(Probe& p, std::unique_ptr<HostSource> hosts, const AheadBounds& bounds)
    : bounds_(bounds), own_(p.ownServices()), sockets_(p.svc.sockets),
      startThread_(p.svc.startThread), source_(std::move(hosts)),
      // Every run is the one pinga makes: the settings as it will settle them.
      settings_(settlePingRun(p.ttlSetting, p.payloadSetting, p.EchoOptions.Tos,
                              p.EchoOptions.Flags, p.echoesPerRun)
                    .echo),
      listed_(p.listed) {
    if (bounds_.hostsInFlight > 0 && bounds_.lookUpsAtOnce > 0 && windowWake_)
        prober_ = p.svc.echo.openProber(
            bounds_.startPace,
            {[this](uint64_t run, int echo, const EchoOutcome& o) { onOutcome(run, echo, o); },
             [this](std::chrono::steady_clock::time_point next) { onRoundDone(next); },
             [this](uint64_t run, int echo, std::chrono::steady_clock::time_point at) {
                 onEchoSent(run, echo, at);
             }});
    // Sized before the scan begins, which reads it.
    inLookUp_.assign(prober_ ? static_cast<size_t>(bounds_.lookUpsAtOnce) : 0, false);
    // Without a thread to spare nothing is measured ahead: the walk
    // measures each host at its turn, as it does without a prober.
    try {
        scanner_ = startThread_([this] { scanLinks(); });
    } catch (const std::system_error&) {
        prober_.reset();
        return;
    }
}

void MeasureAhead::startLookUps() {
    lookUpsStarted_ = true;
    try {
        for (int i = 0; i < bounds_.lookUpsAtOnce; ++i)
            lookUpWorkers_.push_back(startThread_([this, i, shared = shared_] {
                lookUpLoop(static_cast<size_t>(i));
                // `shared` goes after the lock is let go.
            }));
    } catch (const std::system_error&) {
        // Nothing more is handed out ahead: the threads already started
        // sleep until the end, and every host not under way yet is
        // resolved and measured at its turn.
        lookUpsMissing_ = true;
        if (windowWaiting_)
            wakeWindowFor(windowWaitsFor_);
    }
}

MeasureAhead::~MeasureAhead() {
    stop();
    std::vector<bool> abandoned;
    {
        const std::lock_guard lock(mutex_);
        abandoned = inLookUp_;
    }
    // A thread still in the resolver is left to end by itself: it touches
    // nothing but the shared lock once its answer comes.
    for (size_t i = 0; i < lookUpWorkers_.size(); ++i)
        if (abandoned[i])
            lookUpWorkers_[i].detach();
        else
            lookUpWorkers_[i].join();
    if (scanner_.joinable())
        scanner_.join();
}

void MeasureAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        shared_->abandoned = true;
    }
    lookUpThreads_.notify_all();
    scanResumes_.notify_all();
    // Its thread ends before the prober goes: no outcome comes after this.
    prober_.reset();
}

void MeasureAhead::finish() {
    stop();
}

// --- the scan ---

void MeasureAhead::scanLinks() {
    size_t sinceReport = 0;
    size_t foundSinceWake = 0;
    while (const auto link = source_->next()) {
        // An empty host is always listed, and one listed is not measured.
        // One met before in this page is measured once; its links after are
        // planned too, for a name that does not resolve gets a box at each
        // of its turns, and has no row to be skipped by.
        const bool measure = !link->host.empty() && !listed_.containsLatin1(link->host);
        const bool again = measure && met_.containsLatin1(link->host);
        if (measure && !again)
            met_.insert(hostTextOf(link->host));
        if (!measure && ++sinceReport < kScanReport)
            continue;
        sinceReport = 0;
        std::unique_lock lock(mutex_);
        // What is held ahead stays within the bound, however many hosts the
        // page names: the scan waits for the walk to take the hosts it holds.
        // A host the walk has passed already is not held: the walk goes on
        // past links it need not wait for, and may be ahead of the scan.
        const bool hold = measure && link->ordinal >= walkAt_;
        if (hold)
            scanResumes_.wait(lock, [this] { return stopping_ || hosts_.size() < hostsHeld(); });
        if (stopping_)
            return;
        if (measure && !hold)
            found_ += !again;
        if (hold) {
            HostAhead& h = hosts_.emplace_back();
            h.index = firstHeld_ + hosts_.size() - 1;
            h.ordinal = link->ordinal;
            h.host = link->host;
            h.again = again;
            found_ += !again;
        }
        // The next host to dispatch that needs no look-up (an address, or a
        // name already known) begins here, without a look-up thread's round
        // trip: a list of addresses reaches the prober as fast as it is read.
        // Not while a name is being asked for: an address is looked up too,
        // if at once, and no more than lookUpsAtOnce are under way.
        const bool startedHere = hold && prober_ && dispatched_ == hosts_.back().index &&
                                 hostToDispatch() && !nameBeingAskedFor() &&
                                 startHereIfKnown(hosts_.back());
        // The look-up threads start with the first host the scan could not
        // begin itself: a list of addresses needs none of them, and their
        // start and end cost more than such a list's measuring.
        if (hold && prober_ && !startedHere && !lookUpsStarted_)
            startLookUps();
        linksScanned_ = link->ordinal + 1;
        foundSinceWake += hold && !startedHere;
        if (foundSinceWake > 0 && (foundSinceWake >= kScanDispatchBatch || !measure ||
                                   dispatched_ <= firstHeld_ || hosts_.size() >= hostsHeld())) {
            foundSinceWake = 0;
            wakeALookUpThread();
        }
        wakeWindowFor({WindowWait::For::scanProgress});
    }
    // What the scan knew of the hosts it met is of no more use.
    met_ = TextIndex();
    QHash<QString, Name> names;
    {
        const std::lock_guard lock(mutex_);
        scanDone_ = true;
        wakeALookUpThread();
        wakeWindowFor({WindowWait::For::scanProgress});
        names = namesOnceAllAreUnderWay();
    }
}

QHash<QString, MeasureAhead::Name> MeasureAhead::namesOnceAllAreUnderWay() {
    // The names known serve the hosts still to dispatch: once the scan has
    // found every host, each is dispatched and no look-up is under way, they
    // serve none, and a page of thousands of hosts holds as many names. The
    // caller lets them go without the lock.
    if (!scanDone_ || dispatched_ < firstHeld_ + hosts_.size() || nameBeingAskedFor())
        return {};
    return std::exchange(names_, {});
}

bool MeasureAhead::nameBeingAskedFor() const {
    return std::find(inLookUp_.begin(), inLookUp_.end(), true) != inLookUp_.end();
}

bool MeasureAhead::startHereIfKnown(const HostAhead& host) {
    ++dispatched_;
    ++inFlight_;
    if (startWithoutLookUp(host.index, nameOf(host)))
        return true;
    // A name to ask for is a look-up thread's, as it would have been.
    --dispatched_;
    --inFlight_;
    return false;
}

// --- look-ups, on lookUpsAtOnce threads ---

QString nameOf(const HostAhead& host) {
    return trimBlanks(hostTextOf(host.host));
}

size_t MeasureAhead::hostsHeld() const {
    return static_cast<size_t>(std::max(1, bounds_.hostsAhead));
}

HostAhead* MeasureAhead::held(size_t index) {
    if (index < firstHeld_ || index - firstHeld_ >= hosts_.size())
        return nullptr;
    return &hosts_[index - firstHeld_];
}

bool MeasureAhead::hostToDispatch() const {
    return !lookUpsMissing_ && dispatched_ < firstHeld_ + hosts_.size() &&
           inFlight_ < bounds_.hostsInFlight &&
           dispatched_ < firstHeld_ + static_cast<size_t>(bounds_.hostsAhead);
}

// The wake-up rules of the look-up threads. One thread at a time hands out
// hosts (dispatching_), and only once a batch of room is free: waking a
// thread for every host that ends cost more than the look-up. The walk's own
// host never waits for a batch. A look-up that may wait on a name server is
// passed on to another thread first, so that the slow name holds up only
// the thread that asked it.
bool MeasureAhead::worthAThread() const {
    const int batch = std::max(1, bounds_.hostsInFlight / kDispatchBatchShare);
    return hostToDispatch() && (dispatching_ || inFlight_ + batch <= bounds_.hostsInFlight ||
                                dispatched_ <= firstHeld_);
}

void MeasureAhead::wakeALookUpThread() {
    // A thread handing out hosts goes on until all are under way: no other
    // is needed.
    if (!dispatching_ && worthAThread())
        lookUpThreads_.notify_one();
}

void MeasureAhead::lookUpLoop(size_t worker) {
    Shared& shared = *shared_;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        lookUpThreads_.wait(lock, [this] {
            if (stopping_ || worthAThread())
                return true;
            // This thread was the one handing out hosts, or one woken for
            // it: nobody is, now, and the next change wakes a thread.
            dispatching_ = false;
            return false;
        });
        if (stopping_)
            return;
        const size_t index = dispatched_++;
        HostAhead& host = *held(index);
        ++inFlight_;
        dispatching_ = hostToDispatch();
        const QString name = nameOf(host);
        if (startWithoutLookUp(index, name)) {
            letGoOfNamesOnceAllAreUnderWay(lock);
            continue;
        }
        // Before a look-up that may wait, the handing out passes to another
        // thread.
        if (dispatching_)
            lookUpThreads_.notify_one();
        names_[name].pending = true;
        inLookUp_[worker] = true;
        // The walk may pass the host meanwhile: it is found again by its index.
        lock.unlock();
        const std::optional<Resolution> answer = sockets_.lookUp(name);
        lock.lock();
        // The work ahead may be gone: nothing of it is touched then.
        if (shared.abandoned)
            return;
        inLookUp_[worker] = false;
        Name& looked = names_[name];
        looked.pending = false;
        looked.answer.keep(answer);
        if (stopping_)
            return;
        startRun(index, answer);
        for (const size_t same : std::exchange(looked.waiting, {}))
            startRun(same, answer);
        letGoOfNamesOnceAllAreUnderWay(lock);
    }
}

void MeasureAhead::letGoOfNamesOnceAllAreUnderWay(std::unique_lock<std::mutex>& lock) {
    QHash<QString, Name> names = namesOnceAllAreUnderWay();
    if (names.isEmpty())
        return;
    lock.unlock();
    names = {};
    lock.lock();
}

bool MeasureAhead::startWithoutLookUp(size_t index, const QString& name) {
    const auto known = names_.find(name);
    if (known != names_.end()) {
        if (known->pending)
            known->waiting.push_back(index);
        else
            startRun(index, known->answer.get());
        return true;
    }
    // A name written as an address is its own answer: it is looked up
    // here, asking no one, without letting the lock go.
    if (!sockets_.answersAtOnce(name))
        return false;
    const std::optional<Resolution> answer = sockets_.lookUp(name);
    names_[name].answer.keep(answer);
    startRun(index, answer);
    return true;
}

void MeasureAhead::startRun(size_t index, const std::optional<Resolution>& answer) {
    HostAhead* const held = this->held(index);
    if (!held) {
        // The walk has passed it: nothing is sent.
        --inFlight_;
        wakeALookUpThread();
        return;
    }
    HostAhead& host = *held;
    host.lookedUp = true;
    host.resolution.keep(answer);
    wakeWindowFor(waitForHost(host));
    // An address that is no host's gets nothing, ahead or at its turn.
    if (answer && answer->ok && isHostAddress(answer->address) && !host.again) {
        host.measuring = true;
        host.run.begin(settings_.echoes);
        prober_->start(host.index, {answer->address, settings_.payload, settings_.options,
                                    settings_.echoes, settings_.timeoutMs, bounds_.echoInterval});
        return;
    }
    // Nothing is sent ahead: a name that did not resolve gets its box at its
    // turn, an address that is no host's its lines. A host met before has
    // its row by its turn, and is measured then only if Clear All took it.
    if (answer && !host.again)
        markFinished(host);
    --inFlight_;
    wakeALookUpThread();
}

// --- outcomes, on the prober's thread ---

void MeasureAhead::onOutcome(uint64_t run, int echo, const EchoOutcome& outcome) {
    toldThisRound_.push_back({run, echo, outcome});
}

void MeasureAhead::onEchoSent(uint64_t run, int echo, std::chrono::steady_clock::time_point at) {
    sentThisRound_.push_back({run, echo, at});
}

void MeasureAhead::handOver(const Sent& sent) {
    if (HostAhead* const host = held(sent.run))
        host->run.noteSent(sent.echo, sent.at);
}

void MeasureAhead::handOver(const Told& told) {
    HostAhead* const held = this->held(told.run);
    if (told.echo + 1 == settings_.echoes) {
        if (held)
            markFinished(*held);
        --inFlight_;
        wakeALookUpThread();
    }
    if (!held)
        return; // the walk has passed it
    HostAhead& host = *held;
    host.run.noteOutcome(told.echo, told.outcome, host.destination());
    // The window waiting on this host is woken below, with every echo the
    // prober reads at once.
    if (windowWaiting_ && windowWaitsFor_ == waitForHost(host)) {
        windowWaitsFor_ = {};
        if (!windowWakeDue_)
            windowWakeDueSince_ = std::chrono::steady_clock::now();
        windowWakeDue_ = true;
    }
}

void MeasureAhead::markFinished(HostAhead& host) {
    host.finished = true;
    if (host.index >= countedFrom_)
        ++finishedAhead_;
}

void MeasureAhead::onRoundDone(std::chrono::steady_clock::time_point nextRound) {
    // One lock a round for all it told: taking it for every echo, against
    // the window and the look-ups, cost more in thread switches than the
    // echoes did. A round's sends come first, as each echo was sent before
    // it ended.
    if (!toldThisRound_.empty() || !sentThisRound_.empty()) {
        const std::lock_guard lock(mutex_);
        for (const Sent& sent : sentThisRound_)
            handOver(sent);
        for (const Told& told : toldThisRound_)
            handOver(told);
    }
    sentThisRound_.clear();
    toldThisRound_.clear();
    // The window, waiting on a host's next echo, is woken once the prober has
    // nothing more to tell at once, or a moment after the echo at most: a
    // host on this machine answers its five echoes within tens of
    // microseconds, and waking the window for each cost more than showing it.
    if (windowWakeDue_ &&
        (nextRound - windowWakeDueSince_ > kLongestWindowWakeDelay ||
         std::chrono::steady_clock::now() - windowWakeDueSince_ >= kLongestWindowWakeDelay)) {
        windowWakeDue_ = false;
        windowWake_.ring();
    }
}

// --- the window's side ---

void MeasureAhead::wakeWindowFor(WindowWait news) {
    // Once is enough: the window looks at everything when it wakes, and says
    // again what it waits for if that is not there yet.
    if (windowWaiting_ && news == windowWaitsFor_) {
        windowWaitsFor_ = {};
        windowWake_.ring();
    }
}

template <class Ready> bool MeasureAhead::waitUntil(WindowWait wait, Ready ready) {
    {
        const std::lock_guard lock(mutex_);
        if (ready())
            return true;
        windowWaiting_ = true;
        windowWaitsFor_ = wait;
    }
    const bool done = waitReadable(
        windowWake_.fd(), std::chrono::steady_clock::now() + kLongestWait, kQuietWait, [&] {
            windowWake_.clear();
            const std::lock_guard lock(mutex_);
            if (ready())
                return true;
            windowWaitsFor_ = wait;
            return false;
        });
    const std::lock_guard lock(mutex_);
    windowWaiting_ = false;
    return done;
}

HostRun MeasureAhead::runFor(size_t ordinal, std::string_view host) {
    if (HostAhead* ahead = hostAtTurn(ordinal, host))
        return HostRun(own_, *this, *ahead);
    return HostRun(own_);
}

void MeasureAhead::letGoBefore(size_t ordinal) {
    // What the walk passed is of no more use, and makes room ahead: the
    // scan goes on, and more hosts may be dispatched.
    const bool full = dispatched_ >= firstHeld_ + static_cast<size_t>(bounds_.hostsAhead);
    const bool scanWaits = hosts_.size() >= hostsHeld();
    walkAt_ = std::max(walkAt_, ordinal);
    while (!hosts_.empty() && hosts_.front().ordinal < ordinal) {
        // A host finished ahead leaves the count once the walk is past it.
        if (hosts_.front().finished && hosts_.front().index >= countedFrom_)
            --finishedAhead_;
        hosts_.pop_front();
        ++firstHeld_;
    }
    countedFrom_ = std::max(countedFrom_, firstHeld_);
    dispatched_ = std::max(dispatched_, firstHeld_);
    if (scanWaits && hosts_.size() < hostsHeld())
        scanResumes_.notify_one();
    if (full || dispatched_ <= firstHeld_)
        wakeALookUpThread();
}

HostAhead* MeasureAhead::hostAtTurn(size_t ordinal, std::string_view host) {
    {
        const std::lock_guard lock(mutex_);
        letGoBefore(ordinal);
    }
    if (!prober_)
        return nullptr;
    if (!waitUntil({WindowWait::For::scanProgress},
                   [&] { return linksScanned_ > ordinal || scanDone_; }))
        return nullptr;
    const std::lock_guard lock(mutex_);
    letGoBefore(ordinal);
    if (hosts_.empty() || hosts_.front().ordinal != ordinal || hosts_.front().host != host)
        return nullptr;
    return &hosts_.front();
}

std::optional<Resolution> MeasureAhead::resolution(HostAhead& host) {
    // A host that will not be handed out ahead is resolved at its turn.
    if (!waitUntil(waitForHost(host),
                   [&] { return host.lookedUp || (lookUpsMissing_ && host.index >= dispatched_); }))
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    return host.resolution.get();
}

void MeasureAhead::hurry(HostAhead& host) {
    const std::lock_guard lock(mutex_);
    if (host.measuring && host.run.told() == 0)
        prober_->hurry(host.index);
}

std::optional<EchoOutcome> MeasureAhead::outcome(HostAhead& host, int echo) {
    // The walk's own host never waits for the pace: one whose run has not
    // begun begins now, its echoes the interval apart as all others.
    if (echo == 0)
        hurry(host);
    if (!waitUntil(waitForHost(host),
                   [&] { return host.lookedUp && (!host.measuring || host.run.told() > echo); }))
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (host.run.told() > echo)
        return host.run.outcome(echo, host.destination());
    return std::nullopt;
}

int MeasureAhead::found() {
    const std::lock_guard lock(mutex_);
    return found_;
}

int MeasureAhead::finishedAfterTurn() {
    const std::lock_guard lock(mutex_);
    for (; countedFrom_ <= firstHeld_ && countedFrom_ < firstHeld_ + hosts_.size(); ++countedFrom_)
        if (held(countedFrom_)->finished)
            --finishedAhead_;
    return finishedAhead_;
}

AheadView MeasureAhead::view() {
    AheadView v;
    v.now = prober_ ? prober_->now() : std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    v.complete = scanDone_;
    v.turn = firstHeld_;
    v.hosts.reserve(hosts_.size());
    for (const HostAhead& h : hosts_) {
        if (!h.again)
            v.hosts.push_back({hostTextOf(h.host), h.lookedUp, h.resolution.get(), h.measuring,
                               settings_.echoes, h.run});
    }
    return v;
}

} // namespace fathomer
