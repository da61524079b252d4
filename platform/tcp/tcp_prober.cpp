#include "platform/tcp/tcp_prober.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace fathomer {

namespace {

// The key of the wake-up among the epoll's handshakes.
constexpr uint64_t kWakeKey = 0;
// Events read per wake-up at most.
constexpr int kEventsPerWake = 256;

// The descriptors a handshake each needs: the process's soft limit is raised
// towards its hard one for them (the program waits in poll and epoll, never
// in select, so no descriptor number is too high for it).
constexpr rlim_t kDescriptorsWanted = 2 * TcpProber::kInFlight + 256;

// Half the descriptors this process may open, so that the rest of the
// program (the page, the resolver, the window) keeps its own.
size_t descriptorShare() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kDescriptorsWanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                              ? kDescriptorsWanted
                              : std::min(kDescriptorsWanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return std::max<size_t>(1, static_cast<size_t>(limit.rlim_cur) / 2);
}

int32_t statusOfError(int error) {
    switch (error) {
    case ENETUNREACH:
    case ENETDOWN:
        return ipstatus::kDestNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case EACCES: // a route that prohibits the address, as ICMP's "prohibited" says
        return ipstatus::kDestHostUnreachable;
    case ENOPROTOOPT:
        return ipstatus::kDestProtUnreachable;
    case EMSGSIZE:
        return ipstatus::kPacketTooBig;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return ipstatus::kNoResources;
    default:
        return ipstatus::kGeneralFailure;
    }
}

// The kernel's round trip of a handshake just made, in microseconds: its
// first measure is of the SYN and the SYN-ACK, taken where the packets are
// handled. None when the SYN went again (the measure is then of the last
// one, not of the wait).
std::optional<int64_t> kernelRoundTrip(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0 ||
        info.tcpi_total_retrans != 0 || info.tcpi_retransmits != 0)
        return std::nullopt;
    return static_cast<int64_t>(info.tcpi_rtt);
}

// Begins a handshake to `to`: a non-blocking socket that closes with a reset,
// its connect under way. Sets `error` to what stopped it at once (0 when it
// is under way or made).
UniqueFd beginConnect(const IpAddress& to, uint16_t port, const EchoRequestOptions& options,
                      int& error) {
    const int family = socketFamily(to.family());
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) {
        error = errno;
        return fd;
    }
    // Closed at once: a reset, no FIN exchange and no TIME_WAIT.
    const linger abort{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    if (options.ttl != 0) {
        const int ttl = options.ttl;
        if (to.isV6())
            ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        else
            ::setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    const IpAddress::SocketAddress address = to.socketAddress(htons(port));
    error =
        ::connect(fd.get(), address.get(), address.length) == 0 || errno == EINPROGRESS ? 0 : errno;
    return fd;
}

int pendingError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

} // namespace

EchoOutcome handshakeOutcome(const IpAddress& destination, int error,
                             std::chrono::nanoseconds elapsed, std::optional<int64_t> kernelRtt) {
    if (error == ETIMEDOUT || error == EINPROGRESS)
        return {}; // no answer
    const int64_t micros = kernelRtt ? *kernelRtt
                                     : std::chrono::duration_cast<std::chrono::microseconds>(
                                           elapsed + std::chrono::nanoseconds(500))
                                           .count();
    EchoOutcome o;
    o.replies = 1;
    o.answer.address = destination;
    o.answer.roundTripMicros = std::max<int64_t>(micros, 0);
    // Whole milliseconds, halves to even, as an echo's.
    o.answer.roundTripTime = static_cast<int32_t>(
        std::nearbyint(static_cast<double>(o.answer.roundTripMicros) / 1000.0));
    if (error == 0)
        return o;
    if (error == ECONNREFUSED) {
        o.answer.refused = true;
        return o;
    }
    o.answer.status = statusOfError(error);
    return o;
}

TcpProber::TcpProber(PortOf port, std::chrono::microseconds pace, Listener listener, int inFlight,
                     const ThreadStart& startThread)
    : port_(std::move(port)), listener_(std::move(listener)),
      inFlight_(std::min(static_cast<size_t>(std::max(inFlight, 1)), descriptorShare())),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)), pace_(pace, kStartBurst) {
    if (!wake_ || !epoll_)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.fd(), &event) != 0)
        return;
    try {
        thread_ = startThread([this] { loop(); });
    } catch (const std::system_error&) {
        // No thread to spare: running() says so.
    }
}

TcpProber::~TcpProber() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.ring();
    if (thread_.joinable())
        thread_.join();
}

void TcpProber::start(uint64_t run, EchoRun what) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({run, std::move(what)});
    }
    wake_.ring();
}

bool TcpProber::hurry(uint64_t run) {
    {
        const std::lock_guard lock(mutex_);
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

void TcpProber::loop() {
    epoll_event events[kEventsPerWake];
    int ready = 0;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        // The handshakes that ended first, each at the time its wake-up
        // came, so a slow round of the loop does not lengthen them.
        const Clock::time_point woke = Clock::now();
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u64 == kWakeKey)
                wake_.clear();
            else
                finish(events[i].data.u64, woke);
        }
        auto now = Clock::now();
        expire(now);
        goOn();
        sendDue(now);
        while (std::optional<Queued> run = nextRun(now))
            begin(std::move(*run), now);
        goOn();

        now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        if (const auto deadline = nextDeadline())
            next = *deadline;
        if (!sends_.empty() && out_.size() < inFlight_)
            next = std::min(next, sends_.top().first);
        {
            const std::lock_guard lock(mutex_);
            if (!hurried_.empty())
                next = now;
            else if (!waiting_.empty() && out_.size() < inFlight_)
                next = std::min(next, pace_.due());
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
        ready = ::epoll_pwait2(epoll_.get(), events, kEventsPerWake, timeout, nullptr);
        if (ready < 0)
            ready = 0;
    }
}

std::optional<TcpProber::Queued> TcpProber::nextRun(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    std::deque<Queued>* from = &hurried_;
    if (hurried_.empty()) {
        // A run waits while the handshakes in flight fill the room.
        if (waiting_.empty() || out_.size() >= inFlight_ || !pace_.take(now))
            return std::nullopt;
        from = &waiting_;
    }
    Queued run = std::move(from->front());
    from->pop_front();
    return run;
}

void TcpProber::begin(Queued queued, Clock::time_point now) {
    const auto [at, fresh] = runs_.try_emplace(queued.id);
    if (!fresh)
        return;
    Run& run = at->second;
    run.what = std::move(queued.what);
    if (run.what.echoes <= 0) {
        runs_.erase(at);
        return;
    }
    run.port = port_(run.what.destination);
    run.ended.resize(static_cast<size_t>(run.what.echoes));
    sendNext(queued.id, run);
    if (run.what.interval > Clock::duration::zero() && run.sent < run.what.echoes)
        sends_.emplace(now + run.what.interval, queued.id);
}

void TcpProber::sendDue(Clock::time_point now) {
    while (!sends_.empty() && sends_.top().first <= now && out_.size() < inFlight_) {
        const auto [due, id] = sends_.top();
        sends_.pop();
        Run& run = runs_.at(id);
        sendNext(id, run);
        if (run.sent < run.what.echoes)
            sends_.emplace(due + run.what.interval, id);
        goOn();
    }
}

void TcpProber::sendNext(uint64_t id, Run& run) {
    const int echo = run.sent++;
    if (out_.size() >= inFlight_) {
        pending_.push_back({id, echo});
        return;
    }
    connectNow(id, echo);
}

void TcpProber::connectNow(uint64_t id, int echo) {
    const Run& run = runs_.at(id);
    int error = 0;
    const Clock::time_point sent = Clock::now();
    UniqueFd fd = beginConnect(run.what.destination, run.port, run.what.options, error);
    if (error != 0) {
        // Refused or unreachable within the connect itself: the answer came
        // as fast as the system could tell.
        ended(id, echo,
              handshakeOutcome(run.what.destination, error, Clock::now() - sent, std::nullopt));
        return;
    }
    const uint64_t key = nextKey_++;
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u64 = key;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0) {
        ended(id, echo,
              handshakeOutcome(run.what.destination, errno, Clock::now() - sent, std::nullopt));
        return;
    }
    const auto deadline = sent + std::chrono::milliseconds(run.what.timeoutMs);
    deadlines_.emplace(deadline, key);
    out_.emplace(key, Out{id, echo, std::move(fd), sent, deadline});
    if (listener_.echoSent)
        listener_.echoSent(id, echo, sent);
}

void TcpProber::finish(uint64_t key, Clock::time_point at) {
    const auto found = out_.find(key);
    if (found == out_.end())
        return;
    Out& o = found->second;
    const int error = pendingError(o.socket.get());
    const std::optional<int64_t> kernel =
        error == 0 ? kernelRoundTrip(o.socket.get()) : std::nullopt;
    const uint64_t id = o.run;
    const int echo = o.echo;
    const auto elapsed = at - o.sent;
    const bool late = at >= o.deadline;
    out_.erase(found); // closes the socket: a reset where it was made
    const IpAddress& to = runs_.at(id).what.destination;
    ended(id, echo, late ? EchoOutcome{} : handshakeOutcome(to, error, elapsed, kernel));
}

void TcpProber::ended(uint64_t id, int echo, const EchoOutcome& outcome) {
    Run& run = runs_.at(id);
    run.ended[static_cast<size_t>(echo)] = outcome;
    if (echo == run.told)
        toTell_.push_back(id);
}

void TcpProber::goOn() {
    // Handshakes that waited for room go first, as room comes.
    while (!pending_.empty() && out_.size() < inFlight_) {
        const Pending p = pending_.front();
        pending_.pop_front();
        connectNow(p.run, p.echo);
    }
    while (!toTell_.empty()) {
        const uint64_t id = toTell_.front();
        toTell_.pop_front();
        const auto at = runs_.find(id);
        if (at == runs_.end())
            continue;
        Run& run = at->second;
        while (run.told < run.what.echoes && run.ended[static_cast<size_t>(run.told)]) {
            const int echo = run.told++;
            listener_.echoEnded(id, echo, *run.ended[static_cast<size_t>(echo)]);
        }
        if (run.told == run.what.echoes)
            runs_.erase(at);
        else if (run.what.interval <= Clock::duration::zero() && run.sent == run.told)
            sendNext(id, run);
    }
}

std::optional<TcpProber::Clock::time_point> TcpProber::nextDeadline() {
    while (!deadlines_.empty()) {
        const auto [deadline, key] = deadlines_.top();
        if (out_.count(key))
            return deadline;
        deadlines_.pop();
    }
    return std::nullopt;
}

void TcpProber::expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.top().first <= now) {
        const uint64_t key = deadlines_.top().second;
        deadlines_.pop();
        const auto at = out_.find(key);
        if (at == out_.end())
            continue;
        const uint64_t id = at->second.run;
        const int echo = at->second.echo;
        out_.erase(at);
        ended(id, echo, EchoOutcome{});
    }
}

} // namespace fathomer
