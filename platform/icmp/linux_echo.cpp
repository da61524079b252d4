#include "platform/icmp/linux_echo.h"

#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/readable_wait.h"
#include "platform/icmp/round_trip.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

// Far more than any answer to a request of ours; a longer packet is cut and
// then not ours.
constexpr size_t kReceiveBuffer = 65536;
// Reads that fail one after another before a drain gives up: each failed read
// hands over one pending socket error, so a second in a row means trouble.
constexpr int kFailedReadsInARow = 2;
// Messages read from each queue per wake-up at most. Whatever arrives, even a
// flood faster than it can be read, the wait then goes back to the window's
// events and to its deadline; the rest is read at the next wake-up.
constexpr int kReadsPerWake = 32;

bool setInt(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

timespec realtimeNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Sets up a fresh socket and finds the identifier its requests will carry.
bool prepare(const IcmpSocket& socket, uint16_t& identifier) {
    const int fd = socket.fd.get();
    // The kernel's receive time, so the round trip leaves out our own delays.
    if (!setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1))
        return false;
    if (socket.kind == IcmpSocketKind::Datagram) {
        // ICMP errors about our requests come through the error queue, with
        // the sender's address.
        if (!setInt(fd, IPPROTO_IP, IP_RECVERR, 1))
            return false;
        // Binding makes the kernel choose the identifier now; it puts it in
        // every request and passes us only what carries it.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return false;
        identifier = ntohs(bound.sin_port);
        return true;
    }
    // A raw socket sees every ICMP message to this host: let through only
    // echo replies and the errors that can be about a request.
    icmp_filter filter{~(1u << ICMP_ECHOREPLY | 1u << ICMP_DEST_UNREACH | 1u << ICMP_SOURCE_QUENCH |
                         1u << ICMP_TIME_EXCEEDED | 1u << ICMP_PARAMETERPROB)};
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0)
        return false;
    // Another program's raw pinger may use any identifier; a random one keeps
    // clear of them and of this program's earlier handles.
    identifier = static_cast<uint16_t>(QRandomGenerator::global()->generate());
    return true;
}

} // namespace

LinuxEchoHandle::LinuxEchoHandle(IcmpSocket socket, uint16_t identifier, uint16_t firstSequence)
    : socket_(std::move(socket)), identifier_(identifier),
      sequence_(static_cast<uint16_t>(firstSequence - 1)), buffer_(kReceiveBuffer) {}

std::unique_ptr<LinuxEchoHandle> LinuxEcho::openHandle(QString& whyNot) {
    auto socket = openIcmpSocket(kind_, whyNot);
    if (!socket)
        return nullptr;
    uint16_t identifier = 0;
    if (!prepare(*socket, identifier)) {
        whyNot = QStringLiteral("The system could not set up an ICMP socket: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // A sequence that starts anywhere keeps a late reply to a closed handle's
    // request from matching this handle's first ones.
    const auto first = static_cast<uint16_t>(QRandomGenerator::global()->generate());
    return std::make_unique<LinuxEchoHandle>(std::move(*socket), identifier, first);
}

int LinuxEchoHandle::sendEcho(uint32_t destination, std::string_view payload,
                              const EchoRequestOptions& options, EchoAnswer& answer,
                              int timeoutMs) {
    ++sequence_;
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(payload.data()),
                                        payload.size());
    const icmp::Expected expected{destination, identifier_, sequence_, data};
    const std::vector<uint8_t> request = icmp::echoRequest(identifier_, sequence_, data);

    if (!applyOptions(options))
        return 0;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const timespec sent = realtimeNow();
    // An error report left from an earlier request (a late one, or a second
    // one about the same request) leaves a socket error pending, and the
    // send fails with it instead of going out; failing hands the error over
    // and clears it. So a failed send is tried once more, after the reports
    // behind it are dropped: they are of no use any more.
    bool sentOut = send(request, to);
    if (!sentOut) {
        dropErrorReports();
        sentOut = send(request, to);
    }
    // No route, a local reject, no buffer: nothing is on its way, so there is
    // nothing to wait for.
    if (!sentOut)
        return 0;

    Received found;
    if (!waitReadable(socket_.fd.get(), deadline, [&] { return drain(expected, found, deadline); }))
        return 0;
    if (found.outcome.verdict == icmp::Verdict::LocalError)
        return 0;
    answer.address = found.outcome.from;
    answer.status = found.outcome.status;
    answer.roundTripTime = roundTripMs(sent, found.stamp);
    answer.dataSize = static_cast<int16_t>(found.outcome.dataSize);
    return 1;
}

bool LinuxEchoHandle::applyOptions(const EchoRequestOptions& options) {
    const int fd = socket_.fd.get();
    // TTL 0 cannot be sent; it stands for the system's default (-1).
    const int ttl = options.ttl == 0 ? -1 : options.ttl;
    if (ttl != ttl_) {
        if (!setInt(fd, IPPROTO_IP, IP_TTL, ttl))
            return false;
        ttl_ = ttl;
    }
    if (options.tos != tos_) {
        if (!setInt(fd, IPPROTO_IP, IP_TOS, options.tos))
            return false;
        tos_ = options.tos;
    }
    // The header flags' Don't Fragment bit (0x02); without it the request
    // may be fragmented on the way, as the flags say.
    constexpr uint8_t kDontFragment = 0x02;
    const int discovery = options.flags & kDontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (discovery != pmtuDiscovery_) {
        if (!setInt(fd, IPPROTO_IP, IP_MTU_DISCOVER, discovery))
            return false;
        pmtuDiscovery_ = discovery;
    }
    return true;
}

bool LinuxEchoHandle::send(const std::vector<uint8_t>& request, const sockaddr_in& to) {
    ssize_t n;
    do {
        n = ::sendto(socket_.fd.get(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n >= 0;
}

void LinuxEchoHandle::dropErrorReports() {
    // Replies left from earlier requests are read and dropped by drain().
    // The queue holds what its buffer has room for; more than that means it
    // is refilled as fast as it is read, and the send is tried anyway.
    constexpr int kMostReports = 1024;
    if (socket_.kind == IcmpSocketKind::Datagram)
        for (int i = 0; i < kMostReports && ::recv(socket_.fd.get(), buffer_.data(), buffer_.size(),
                                                   MSG_DONTWAIT | MSG_ERRQUEUE) >= 0;
             ++i) {
        }
}

bool LinuxEchoHandle::drain(const icmp::Expected& expected, Received& found,
                            std::chrono::steady_clock::time_point deadline) {
    // Replies first, as they are what usually comes; then what routers
    // reported, which a datagram socket keeps in its error queue. Each queue
    // gets its share of reads, so a flood in one cannot hide the other.
    const auto readQueue = [&](bool errorQueue) {
        int failed = 0;
        for (int reads = 0; reads < kReadsPerWake && failed < kFailedReadsInARow; ++reads) {
            const ReadResult r = readOne(errorQueue, expected, found);
            if (r == ReadResult::Nothing)
                return false;
            if (r == ReadResult::Failed) {
                ++failed;
                continue;
            }
            failed = 0;
            if (found.outcome.verdict != icmp::Verdict::NotOurs)
                return true;
            // Past the deadline nothing read counts any more.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
        return false;
    };
    if (readQueue(false))
        return true;
    return socket_.kind == IcmpSocketKind::Datagram && readQueue(true);
}

LinuxEchoHandle::ReadResult
LinuxEchoHandle::readOne(bool errorQueue, const icmp::Expected& expected, Received& out) {
    sockaddr_in from{};
    iovec iov{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[512];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;

    ssize_t n;
    do {
        n = ::recvmsg(socket_.fd.get(), &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::Nothing : ReadResult::Failed;

    bool stamped = false;
    std::span<const uint8_t> extendedError;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        const size_t length = c->cmsg_len - CMSG_LEN(0);
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            length >= sizeof out.stamp) {
            std::memcpy(&out.stamp, CMSG_DATA(c), sizeof out.stamp);
            stamped = true;
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
            extendedError = {reinterpret_cast<const uint8_t*>(CMSG_DATA(c)), length};
        }
    }
    if (!stamped)
        out.stamp = realtimeNow();

    const std::span<const uint8_t> bytes(buffer_.data(), static_cast<size_t>(n));
    // From the normal queue the sender; from the error queue the address the
    // request the error is about went to.
    icmp::Address address{};
    std::memcpy(address.data(), &from.sin_addr, address.size());
    if (errorQueue) {
        out.outcome = icmp::decodeErrorQueue(extendedError, address, bytes, expected);
    } else if (socket_.kind == IcmpSocketKind::Datagram) {
        out.outcome = icmp::decodeDatagram(bytes, address, expected);
    } else {
        out.outcome = icmp::decodeRawPacket(bytes, expected);
    }
    return ReadResult::Message;
}

} // namespace fathomer
