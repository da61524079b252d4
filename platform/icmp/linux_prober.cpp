#include "platform/icmp/linux_prober.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/round_trip.h"

#include <QRandomGenerator>

#include <poll.h>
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
constexpr int kReceiveBuffer = 1 << 20;

void enlargeReceiveBuffer(const EchoSocket& socket) {
    // Root may go past the system's limit on a socket's buffer; others get
    // as much of it as the limit allows.
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer,
                     sizeof kReceiveBuffer) != 0)
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
}

} // namespace

LinuxProber::LinuxProber(EchoSocket socket, IcmpSocketKind kind, std::chrono::microseconds pace,
                         Listener listener)
    : v4_(std::move(socket)), kind_(kind), pace_(pace), listener_(std::move(listener)),
      sequence_(static_cast<uint16_t>(QRandomGenerator::global()->generate())) {
    enlargeReceiveBuffer(v4_);
    // Without its wake-up the thread could never be told to stop.
    if (!wake_)
        throw std::system_error(wake_.error(), std::generic_category(), "eventfd");
    thread_ = std::thread([this] { loop(); }); // throws std::system_error when it cannot
}

EchoSocket* LinuxProber::socketFor(AddressFamily family) {
    if (family == AddressFamily::V4)
        return &v4_;
    if (!v6_) {
        // Where this system has no IPv6 or allows no ICMPv6 socket, the
        // echoes are not sent.
        QString whyNot;
        v6_ = EchoSocket::open(kind_, whyNot, AddressFamily::V6);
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

bool LinuxProber::cancel(uint64_t run) {
    const std::lock_guard lock(mutex_);
    const auto at =
        std::find_if(waiting_.begin(), waiting_.end(), [run](const Run& r) { return r.id == run; });
    if (at == waiting_.end())
        return false;
    waiting_.erase(at);
    return true;
}

void LinuxProber::loop() {
    // What the last poll found ready; each queue is read only when it has
    // something, as the wake-up is cleared only when it was rung.
    short v4Ready = 0, v6Ready = 0, wakeReady = POLLIN;
    for (;;) {
        if (wakeReady)
            wake_.clear();
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        // Answers first, so they are placed before their deadline is looked
        // at; then what is due; then a new run, at the pace.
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
        expire(now);
        goOn();
        if (std::optional<Run> run = nextRun(now)) {
            lastBegun_ = now;
            send(std::move(*run));
            goOn();
        }
        // A host on this machine answers within the send of its echo: after
        // answers were read, and the echoes after them sent, the queue is
        // read again before the thread sleeps, where a poll would only say so.
        if (answers > 0) {
            if (listener_.told)
                listener_.told(Clock::now());
            v4Ready = v6Ready = POLLIN;
            wakeReady = 0;
            continue;
        }

        now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        if (const auto deadline = nextDeadline())
            next = *deadline;
        {
            const std::lock_guard lock(mutex_);
            if (!waiting_.empty())
                next = std::min(next, lastBegun_ + pace_);
            wantsRuns_ = waiting_.empty();
        }
        if (listener_.told)
            listener_.told(next);
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::max(next - now, Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &wait;
        }
        // A socket not open yet is left out of the poll (a negative fd).
        pollfd fds[] = {
            {v4_.fd(), POLLIN, 0}, {v6_ ? v6_->fd() : -1, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::ppoll(fds, 3, timeout, nullptr) < 0)
            fds[0].revents = fds[1].revents = fds[2].revents = 0;
        v4Ready = fds[0].revents;
        v6Ready = fds[1].revents;
        wakeReady = fds[2].revents;
    }
}

std::optional<LinuxProber::Run> LinuxProber::nextRun(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty() || now - lastBegun_ < pace_)
        return std::nullopt;
    Run run = std::move(waiting_.front());
    waiting_.pop_front();
    return run;
}

// Sends the run's next echo; one that cannot be sent is an outcome at once,
// as it is for a handle, and the next goes.
void LinuxProber::send(Run run) {
    EchoSocket* const socket = socketFor(run.what.destination.family());
    while (run.echo < run.what.echoes) {
        // A sequence still out (after 65,536 sends within one timeout) is
        // passed over.
        do
            ++sequence_;
        while (out_.count(sequence_));
        const std::span<const uint8_t> payload(
            reinterpret_cast<const uint8_t*>(run.what.payload.data()), run.what.payload.size());
        const auto deadline = Clock::now() + std::chrono::milliseconds(run.what.timeoutMs);
        const timespec sent = realtimeNow();
        if (socket && socket->applyOptions(run.what.options) &&
            resend(*socket, socket->request(sequence_, payload), run.what.destination)) {
            deadlines_.emplace(deadline, sequence_);
            out_.emplace(sequence_, Out{std::move(run), sent, deadline});
            return;
        }
        listener_.heard(run.id, run.echo++, EchoOutcome{});
    }
}

// Tells the outcomes placed so far and sends each run's next echo, which may
// place more (a failed send reads the error queue).
void LinuxProber::goOn() {
    while (!done_.empty()) {
        auto [run, outcome] = std::move(done_.front());
        done_.pop_front();
        listener_.heard(run.id, run.echo++, outcome);
        send(std::move(run));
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

void LinuxProber::place(uint16_t sequence, const EchoOutcome& outcome) {
    auto at = out_.find(sequence);
    done_.emplace_back(std::move(at->second.run), outcome);
    out_.erase(at);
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
    const std::span<const uint8_t> payload(
        reinterpret_cast<const uint8_t*>(out.run.what.payload.data()), out.run.what.payload.size());
    // An echo to the other family is never this socket's: decode says so.
    const EchoSocket::Expected expected{out.run.what.destination, socket.identifier(),
                                        key->sequence, payload};
    const EchoSocket::Outcome o = socket.decode(m, expected);
    if (o.verdict == icmp::Verdict::NotOurs)
        return false;
    // What came after its time is no answer, however late it was read.
    const auto took = std::chrono::seconds(m.stamp.tv_sec - out.sent.tv_sec) +
                      std::chrono::nanoseconds(m.stamp.tv_nsec - out.sent.tv_nsec);
    if (took >= std::chrono::milliseconds(out.run.what.timeoutMs))
        return false;
    EchoOutcome outcome;
    if (o.verdict != icmp::Verdict::LocalError)
        outcome = {1,
                   {o.from, o.status, roundTripMs(out.sent, m.stamp),
                    static_cast<int16_t>(o.dataSize), roundTripMicros(out.sent, m.stamp)}};
    place(key->sequence, outcome);
    return true;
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
        place(sequence, EchoOutcome{});
    }
}

} // namespace fathomer
