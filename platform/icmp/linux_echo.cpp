#include "platform/icmp/linux_echo.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/linux_prober.h"
#include "platform/icmp/readable_wait.h"
#include "platform/icmp/round_trip.h"
#include "platform/icmp/split_prober.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

// Messages read from each queue per wake-up at most. Whatever arrives, even a
// flood faster than it can be read, the wait then goes back to the window's
// events and to its deadline; the rest is read at the next wake-up.
constexpr int kReadsPerWake = 32;

// How many threads and sockets a prober sends from. One thread sends about
// 140,000 echoes a second to the simulated internet of bench/simulated.py,
// most of it the kernel's work for each send: a pace under 50 us (over
// 100,000 echoes a second, five a host) is kept only by two. A third sent
// little sooner there and cost more CPU than it saved.
int proberThreadsFor(std::chrono::microseconds pace) {
    return pace < std::chrono::microseconds(50) ? 2 : 1;
}

} // namespace

LinuxEchoHandle::LinuxEchoHandle(EchoSocket socket, uint16_t firstSequence, IcmpSocketKind kind)
    : v4_(std::move(socket)), kind_(kind), sequence_(static_cast<uint16_t>(firstSequence - 1)) {}

IcmpSocketKind LinuxEchoHandle::kind(AddressFamily family) const {
    return family == AddressFamily::V6 && v6_ ? v6_->kind() : v4_.kind();
}

uint16_t LinuxEchoHandle::identifier(AddressFamily family) const {
    return family == AddressFamily::V6 && v6_ ? v6_->identifier() : v4_.identifier();
}

EchoSocket* LinuxEchoHandle::socketFor(AddressFamily family) {
    if (family == AddressFamily::V4)
        return &v4_;
    if (!v6_) {
        // Where this system has no IPv6 or allows no ICMPv6 socket, the
        // echo is not sent.
        QString whyNot;
        errno = 0;
        v6_ = EchoSocket::open(kind_, whyNot, AddressFamily::V6);
        v6Error_ = v6_ ? 0 : (errno != 0 ? errno : EAFNOSUPPORT);
    }
    return v6_ ? &*v6_ : nullptr;
}

std::unique_ptr<LinuxEchoHandle> LinuxEcho::openHandle(QString& whyNot) {
    auto socket = EchoSocket::open(kind_, whyNot);
    if (!socket)
        return nullptr;
    // A sequence that starts anywhere keeps a late reply to a closed handle's
    // request from matching this handle's first ones.
    const auto first = static_cast<uint16_t>(QRandomGenerator::global()->generate());
    return std::make_unique<LinuxEchoHandle>(std::move(*socket), first, kind_);
}

std::unique_ptr<EchoProber> LinuxEcho::openProber(std::chrono::microseconds pace,
                                                  EchoProber::Listener listener) {
    const auto open = [this](std::chrono::microseconds share,
                             EchoProber::Listener told) -> std::unique_ptr<EchoProber> {
        // Without a socket there is nothing to measure ahead with; each host
        // is then measured at its turn, where the window says why not.
        QString whyNot;
        auto socket = EchoSocket::open(kind_, whyNot);
        if (!socket)
            return nullptr;
        // Nor without the prober's wake-up or thread, which the system may
        // be out of (descriptors, threads): the hosts are measured at their turn.
        auto prober =
            std::make_unique<LinuxProber>(std::move(*socket), kind_, share, std::move(told));
        if (!prober->running())
            return nullptr;
        return prober;
    };
    const int lanes = proberThreadsFor(pace);
    if (lanes <= 1)
        return open(pace, std::move(listener));
    auto split = std::make_unique<SplitProber>(lanes, pace, std::move(listener), open);
    if (split->opened() == 0)
        return nullptr;
    return split;
}

int LinuxEchoHandle::sendEcho(const IpAddress& destination, std::string_view payload,
                              const EchoRequestOptions& options, EchoAnswer& answer,
                              int timeoutMs) {
    ++sequence_;
    EchoSocket* const socket = socketFor(destination.family());
    if (!socket) {
        answer.sendError = v6Error_;
        return 0;
    }
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(payload.data()),
                                        payload.size());
    const EchoSocket::Expected expected{destination, socket->identifier(), sequence_, data};
    const std::vector<uint8_t> request = socket->request(sequence_, data);

    if (!socket->applyOptions(options)) {
        answer.sendError = errno;
        return 0;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const timespec sent = realtimeNow();
    // An error report left from an earlier request (a late one, or a second
    // one about the same request) leaves a socket error pending, and the
    // send fails with it instead of going out; failing hands the error over
    // and clears it. So a failed send is tried once more, after the reports
    // behind it are dropped: they are of no use any more.
    bool sentOut = socket->send(request, destination);
    if (!sentOut) {
        dropErrorReports(*socket);
        sentOut = socket->send(request, destination);
    }
    // No route, a local reject, no buffer: nothing is on its way, so there is
    // nothing to wait for, and the system's reason is the echo's.
    if (!sentOut) {
        answer.sendError = errno;
        return 0;
    }

    Received found;
    if (!waitReadable(socket->fd(), deadline,
                      [&] { return drain(*socket, expected, found, deadline); }))
        return 0;
    if (found.outcome.verdict == icmp::Verdict::LocalError)
        return 0;
    answer.address = found.outcome.from;
    answer.status = found.outcome.status;
    answer.roundTripTime = roundTripMs(sent, found.stamp);
    answer.roundTripMicros = roundTripMicros(sent, found.stamp);
    answer.dataSize = static_cast<int16_t>(found.outcome.dataSize);
    return 1;
}

void LinuxEchoHandle::dropErrorReports(EchoSocket& socket) {
    // Replies left from earlier requests are read and dropped by drain().
    // The queue holds what its buffer has room for; more than that means it
    // is refilled as fast as it is read, and the send is tried anyway.
    constexpr int kMostReports = 1024;
    EchoSocket::Message dropped;
    if (socket.kind() == IcmpSocketKind::Datagram)
        for (int i = 0;
             i < kMostReports && socket.read(true, dropped) == EchoSocket::ReadResult::Message;
             ++i) {
        }
}

bool LinuxEchoHandle::drain(EchoSocket& socket, const EchoSocket::Expected& expected,
                            Received& found, std::chrono::steady_clock::time_point deadline) {
    // Replies first, as they are what usually comes; then what routers
    // reported, which a datagram socket keeps in its error queue. Each queue
    // gets its share of reads, so a flood in one cannot hide the other.
    const auto readQueue = [&](bool errorQueue) {
        bool ours = false;
        socket.readEach(errorQueue, kReadsPerWake, [&](const EchoSocket::Message& message) {
            found = {socket.decode(message, expected), message.stamp};
            ours = found.outcome.verdict != icmp::Verdict::NotOurs;
            // Past the deadline nothing read counts any more.
            return ours || std::chrono::steady_clock::now() >= deadline;
        });
        return ours;
    };
    if (readQueue(false))
        return true;
    return socket.kind() == IcmpSocketKind::Datagram && readQueue(true);
}

} // namespace fathomer
