#include "platform/icmp/linux_prober.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/round_trip.h"

#include <QRandomGenerator>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace fathomer {

namespace {

// Messages read from each queue per wake-up at most, so that a flood cannot
// keep the prober from its deadlines and its sends.
constexpr int kReadsPerWake = 256;
// Room in the socket's buffer for the answers of every host at once, while
// the thread is away for a moment.
constexpr int kReceiveBuffer = 8 << 20;
// Runs begun at once at most: a list of up to this many hosts goes out at
// once, a longer one at the pace after them, and a late wake-up makes up
// what it owes (as fping does at its fastest, and the simulated internet of
// bench/simulated.py answers in full).
constexpr int kStartBurst = 1024;

// How late the thread may wake for a send due, so that it begins the runs
// and sends the echoes due within this together, and mostly at a wake-up
// for answers: a wake-up for each run at the pace cost more than the send.
// A send that goes late is timed from when it went, and a run's echoes are
// still due each an interval after the one before was due.
constexpr auto kSendSlack = std::chrono::microseconds(250);
// Once a read finds several answers, the next ones are left to gather in
// the socket's queue this long before the thread reads again: answers from
// many hosts at once woke it for one or two each. Each is stamped by the
// kernel as it comes, so its round trip is the same, and is told this much
// later at most; one answer at a time is read as it comes.
constexpr auto kGatherAnswers = std::chrono::microseconds(250);
// Deadlines of echoes answered that the queue of deadlines may hold at
// least before it is made again.
constexpr size_t kDeadlinesKeptAnyway = 4096;
// Echoes out at once at most: each holds its sequence number until it is
// answered or its timeout has passed, and there are 65,536 of them. Many
// silent hosts with many echoes each (a hundred echoes a millisecond apart
// to 700 hosts that never answer) would hold every one; what is due then
// waits for the first to come free, an answer or a deadline later.
constexpr size_t kSequences = 65536;

void enlargeReceiveBuffer(const EchoSocket& socket) {
    // Root may go past the system's limit on a socket's buffer; others get
    // as much of it as the limit allows.
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer,
                     sizeof kReceiveBuffer) != 0)
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
}

} // namespace

LinuxProber::LinuxProber(EchoSocket socket, IcmpSocketKind kind, std::chrono::microseconds pace,
                         Listener listener, Wakeup wake, const ThreadStart& startThread)
    : v4_(std::move(socket)), kind_(kind), listener_(std::move(listener)), wake_(std::move(wake)),
      sequence_(static_cast<uint16_t>(QRandomGenerator::global()->generate())),
      pace_(pace, kStartBurst) {
    enlargeReceiveBuffer(v4_);
    // Without its wake-up the thread could never be told to stop.
    if (!wake_)
        return;
    try {
        thread_ = startThread([this] { loop(); });
    } catch (const std::system_error&) {
        // No thread to spare: running() says so.
    }
}

EchoSocket* LinuxProber::socketFor(AddressFamily family) {
    if (family == AddressFamily::V4)
        return &v4_;
    if (!v6_) {
        // Where this system has no IPv6 or allows no ICMPv6 socket, the
        // echoes are not sent.
        QString whyNot;
        errno = 0;
        v6_ = EchoSocket::open(kind_, whyNot, AddressFamily::V6);
        v6Error_ = v6_ ? 0 : (errno != 0 ? errno : EAFNOSUPPORT);
        if (v6_)
            enlargeReceiveBuffer(*v6_);
    }
    return v6_ ? &*v6_ : nullptr;
}

LinuxProber::~LinuxProber() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.ring();
    if (thread_.joinable())
        thread_.join();
}

void LinuxProber::start(uint64_t run, EchoRun what) {
    bool ring = false;
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({run, std::move(what)});
        // A thread with runs waiting for their turn wakes for the next of
        // them; one with none is woken, once for all handed over until it
        // comes.
        ring = wantsRuns_;
        wantsRuns_ = false;
    }
    if (ring)
        wake_.ring();
}

bool LinuxProber::hurry(uint64_t run) {
    {
        const std::lock_guard lock(mutex_);
        // The run waited for is mostly the first in the queue: runs are
        // queued in the order they are waited for.
        const auto at = std::find_if(waiting_.begin(), waiting_.end(),
                                     [run](const Queued& q) { return q.id == run; });
        if (at == waiting_.end())
            return false;
        hurried_.push_back(std::move(*at));
        waiting_.erase(at);
    }
    wake_.ring();
    return true;
}

void LinuxProber::loop() {
    // The kernel may let a timed sleep run 50 us past its time by default,
    // to wake several sleepers at once; the sends are due to the microsecond.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // What the last poll found ready; each queue is read only when it has
    // something, as the wake-up is cleared only when it was rung.
    short v4Ready = 0, v6Ready = 0, wakeReady = POLLIN;
    // Until when the answers gather without the thread; the far past when
    // the last read found one answer or none.
    Clock::time_point gatherUntil{};
    for (;;) {
        if (wakeReady)
            wake_.clear();
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        // Answers first, so they are placed before their deadline is looked
        // at; then what is due; then the echoes due of runs begun, and new
        // runs.
        int answers = 0;
        const auto readReady = [&](EchoSocket& socket, short ready) {
            if (ready & POLLIN)
                answers += readQueue(socket, false);
            if (ready & POLLERR && socket.kind() == IcmpSocketKind::Datagram)
                readQueue(socket, true);
        };
        readReady(v4_, v4Ready);
        if (v6_)
            readReady(*v6_, v6Ready);
        auto now = Clock::now();
        if (answers > 1)
            gatherUntil = now + kGatherAnswers;
        expire(now);
        goOn();
        sendDue(now);
        while (hasSequenceFree())
            if (std::optional<Queued> run = nextRun(now))
                begin(std::move(*run), now);
            else
                break;
        goOn();
        // A host on this machine answers within the send of its echo: after
        // answers were read, and the echoes after them sent, the queue is
        // read again before the thread sleeps, where a poll would only say so.
        if (answers > 0) {
            if (listener_.roundEnded)
                listener_.roundEnded(Clock::now());
            v4Ready = v6Ready = POLLIN;
            wakeReady = 0;
            continue;
        }

        now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        if (const auto deadline = nextDeadline())
            next = *deadline;
        // With every sequence out, nothing can be sent before an answer or
        // the next deadline frees one.
        const bool canSend = hasSequenceFree();
        if (canSend && !sends_.empty())
            next = std::min(next, sends_.top().first + kSendSlack);
        {
            const std::lock_guard lock(mutex_);
            if (canSend && !hurried_.empty())
                next = now;
            else if (canSend && !waiting_.empty())
                next = std::min(next, pace_.due() + kSendSlack);
            wantsRuns_ = waiting_.empty() && hurried_.empty();
        }
        if (listener_.roundEnded)
            listener_.roundEnded(next);
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::max(next - now, Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &wait;
        }
        // While answers gather, only a ring wakes the thread before their
        // time, and the sockets are read after it.
        const bool gathering = now < gatherUntil && gatherUntil < next;
        if (gathering) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(gatherUntil - now).count();
            wait = {0, static_cast<long>(ns)};
            timeout = &wait;
        }
        // A socket not open yet is left out of the poll (a negative fd).
        pollfd fds[] = {{gathering ? -1 : v4_.fd(), POLLIN, 0},
                        {gathering || !v6_ ? -1 : v6_->fd(), POLLIN, 0},
                        {wake_.fd(), POLLIN, 0}};
        if (::ppoll(fds, 3, timeout, nullptr) < 0)
            fds[0].revents = fds[1].revents = fds[2].revents = 0;
        v4Ready = gathering ? POLLIN : fds[0].revents;
        v6Ready = gathering ? POLLIN : fds[1].revents;
        wakeReady = fds[2].revents;
        if (gathering)
            gatherUntil = {};
    }
}

std::optional<LinuxProber::Queued> LinuxProber::nextRun(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    std::deque<Queued>* from = &hurried_;
    if (hurried_.empty()) {
        if (waiting_.empty() || !pace_.take(now))
            return std::nullopt;
        from = &waiting_;
    }
    Queued run = std::move(from->front());
    from->pop_front();
    return run;
}

void LinuxProber::begin(Queued queued, Clock::time_point now) {
    const auto [at, fresh] = runs_.try_emplace(queued.id);
    if (!fresh)
        return; // a number already running: the caller's mistake, told nothing twice
    Run& run = at->second;
    run.what = std::move(queued.what);
    if (run.what.echoes <= 0) {
        runs_.erase(at);
        return;
    }
    sendNext(queued.id, run);
    if (run.what.interval > Clock::duration::zero() && run.sent < run.what.echoes)
        sends_.emplace(now + run.what.interval, queued.id);
}

// The echoes of runs with an interval, each due that long after the one
// before it was, and those of runs without one that waited for a sequence.
void LinuxProber::sendDue(Clock::time_point now) {
    while (!sends_.empty() && sends_.top().first <= now && hasSequenceFree()) {
        const auto [due, id] = sends_.top();
        sends_.pop();
        Run& run = runs_.at(id);
        sendNext(id, run);
        if (run.what.interval > Clock::duration::zero() && run.sent < run.what.echoes)
            sends_.emplace(due + run.what.interval, id);
        goOn();
    }
}

bool LinuxProber::hasSequenceFree() const {
    return out_.size() < kSequences;
}

void LinuxProber::sendNext(uint64_t id, Run& run) {
    if (!hasSequenceFree()) {
        // Sent once a sequence comes free, as an echo due of a run with an
        // interval is: only a run without one, whose echo before it has just
        // ended, comes here so.
        sends_.emplace(Clock::now(), id);
        return;
    }
    const int echo = run.sent++;
    // A sequence still out (after 65,536 sends within one timeout) is
    // passed over.
    do
        ++sequence_;
    while (out_.count(sequence_));
    const std::span<const uint8_t> payload(
        reinterpret_cast<const uint8_t*>(run.what.payload.data()), run.what.payload.size());
    const auto deadline = Clock::now() + std::chrono::milliseconds(run.what.timeoutMs);
    const timespec sent = realtimeNow();
    EchoSocket* const socket = socketFor(run.what.destination.family());
    if (socket && socket->applyOptions(run.what.options) &&
        resend(*socket, socket->request(sequence_, payload), run.what.destination)) {
        keepDeadlinesOfEchoesOut();
        deadlines_.emplace(deadline, sequence_);
        out_.emplace(sequence_, Out{id, &run, echo, sent, deadline});
        if (listener_.echoSent)
            listener_.echoSent(id, echo, Clock::now());
        return;
    }
    // As for a handle, an echo that cannot be sent has no answer, and says why.
    EchoOutcome notSent;
    notSent.answer.sendError = socket ? errno : v6Error_;
    ended(id, run, echo, notSent);
}

void LinuxProber::ended(uint64_t id, Run& run, int echo, const EchoOutcome& outcome) {
    run.ended.emplace_back(echo, outcome);
    if (echo == run.told)
        toTell_.push_back(id);
}

// Tells the outcomes that are next in their runs' order; a run without an
// interval then sends its next echo, which may end more (a failed send
// reads the error queue). A run told in full is let go.
void LinuxProber::goOn() {
    while (!toTell_.empty()) {
        const uint64_t id = toTell_.front();
        toTell_.pop_front();
        const auto at = runs_.find(id);
        if (at == runs_.end())
            continue;
        Run& run = at->second;
        for (;;) {
            const auto next = std::find_if(run.ended.begin(), run.ended.end(),
                                           [&run](const auto& e) { return e.first == run.told; });
            if (next == run.ended.end())
                break;
            const EchoOutcome outcome = next->second;
            run.ended.erase(next);
            listener_.echoEnded(id, run.told++, outcome);
        }
        if (run.told == run.what.echoes)
            runs_.erase(at);
        else if (run.what.interval <= Clock::duration::zero() && run.sent == run.told)
            sendNext(id, run);
    }
}

// An ICMP error about an echo leaves a socket error pending, and the next
// send fails with it instead of going out; the failure clears it. With many
// hosts on one socket the error is most likely another host's, and its
// report is that host's outcome: what the error queue holds is placed (and
// told after), and the send is tried again.
bool LinuxProber::resend(EchoSocket& socket, std::span<const uint8_t> request,
                         const IpAddress& destination) {
    if (socket.send(request, destination))
        return true;
    if (socket.kind() == IcmpSocketKind::Datagram)
        readQueue(socket, true);
    return socket.send(request, destination);
}

void LinuxProber::place(OutTable::iterator at, const EchoOutcome& outcome) {
    const Out out = at->second;
    out_.erase(at);
    ended(out.run, *out.of, out.echo, outcome);
}

int LinuxProber::readQueue(EchoSocket& socket, bool errorQueue) {
    int placed = 0;
    socket.readEach(errorQueue, kReadsPerWake, [&](const EchoSocket::Message& m) {
        placed += placeAnswer(socket, m);
        return false;
    });
    return placed;
}

bool LinuxProber::placeAnswer(const EchoSocket& socket, const EchoSocket::Message& m) {
    const auto key = socket.key(m);
    if (!key || key->identifier != socket.identifier())
        return false;
    const auto at = out_.find(key->sequence);
    if (at == out_.end())
        return false; // late, or another program's: not the one we are looking for
    const Out& out = at->second;
    const EchoRun& what = out.of->what;
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(what.payload.data()),
                                           what.payload.size());
    // An echo to the other family is never this socket's: decode says so.
    const EchoSocket::Expected expected{what.destination, socket.identifier(), key->sequence,
                                        payload};
    const EchoSocket::Outcome o = socket.decode(m, expected);
    if (o.verdict == icmp::Verdict::NotOurs)
        return false;
    // What came after its time is no answer, however late it was read.
    const auto took = std::chrono::seconds(m.stamp.tv_sec - out.sent.tv_sec) +
                      std::chrono::nanoseconds(m.stamp.tv_nsec - out.sent.tv_nsec);
    if (took >= std::chrono::milliseconds(what.timeoutMs))
        return false;
    EchoOutcome outcome;
    if (o.verdict != icmp::Verdict::LocalError)
        outcome = {1,
                   {o.from, o.status, roundTripMs(out.sent, m.stamp),
                    static_cast<int16_t>(o.dataSize), roundTripMicros(out.sent, m.stamp)}};
    place(at, outcome);
    return true;
}

// The deadlines of echoes answered wait in the queue for their time, a
// timeout after most answers: once they are most of it, the queue is made
// again of the echoes still out, so that it holds about as many as are out.
void LinuxProber::keepDeadlinesOfEchoesOut() {
    if (deadlines_.size() < 2 * out_.size() + kDeadlinesKeptAnyway)
        return;
    std::vector<Due> out;
    out.reserve(out_.size() + 1);
    for (const auto& [sequence, echo] : out_)
        out.emplace_back(echo.deadline, sequence);
    deadlines_ = DueQueue(std::greater<>(), std::move(out));
}

std::optional<LinuxProber::Clock::time_point> LinuxProber::nextDeadline() {
    // The deadlines of echoes answered since stay in the queue until they
    // come up; they are let go here, not slept for: with many hosts in
    // flight the thread would otherwise wake for every echo a timeout after
    // its answer.
    while (!deadlines_.empty()) {
        const auto [deadline, sequence] = deadlines_.top();
        const auto at = out_.find(sequence);
        if (at != out_.end() && at->second.deadline == deadline)
            return deadline;
        deadlines_.pop();
    }
    return std::nullopt;
}

void LinuxProber::expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.top().first <= now) {
        const auto [deadline, sequence] = deadlines_.top();
        deadlines_.pop();
        const auto at = out_.find(sequence);
        // An echo already answered, or a sequence used again since.
        if (at == out_.end() || at->second.deadline != deadline)
            continue;
        place(at, EchoOutcome{});
    }
}

} // namespace fathomer
