#include "platform/icmp/echo_socket.h"

#include "platform/icmp/round_trip.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace fathomer {

namespace {

// Far more than any answer to a request of ours; a longer packet is cut and
// then not ours.
constexpr size_t kReceiveBuffer = 65536;
constexpr size_t kControlBuffer = 512;

bool setInt(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Leaves another pinger's echo replies to the kernel: on a raw socket they
// would otherwise share our receive queue, and a flood of them (ping -f on
// the same machine) fills it until the kernel drops our own answers. Echo
// replies pass only with our identifier; everything else the type filter lets
// through (the errors, which quote a request) passes as before. Where the
// filter cannot be attached, the matching on reading still holds.
void keepOnlyOurEchoReplies(int fd, uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X = the IP header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // the ICMP identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu), // ours: keep it whole
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // the ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu), // not an echo reply: keep it
        BPF_STMT(BPF_RET | BPF_K, 0),           // someone else's echo reply
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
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
    // clear of them and of this program's earlier sockets.
    identifier = static_cast<uint16_t>(QRandomGenerator::global()->generate());
    keepOnlyOurEchoReplies(fd, identifier);
    return true;
}

} // namespace

EchoSocket::EchoSocket(IcmpSocket socket, uint16_t identifier)
    : socket_(std::move(socket)), identifier_(identifier), buffer_(kReceiveBuffer),
      control_(kControlBuffer) {}

std::optional<EchoSocket> EchoSocket::open(IcmpSocketKind kind, QString& whyNot) {
    auto socket = openIcmpSocket(kind, whyNot);
    if (!socket)
        return std::nullopt;
    uint16_t identifier = 0;
    if (!prepare(*socket, identifier)) {
        whyNot = QStringLiteral("The system could not set up an ICMP socket: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return EchoSocket(std::move(*socket), identifier);
}

bool EchoSocket::applyOptions(const EchoRequestOptions& options) {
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

bool EchoSocket::send(std::span<const uint8_t> request, uint32_t destination) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    ssize_t n;
    do {
        n = ::sendto(socket_.fd.get(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n >= 0;
}

EchoSocket::ReadResult EchoSocket::read(bool errorQueue, Message& out) {
    sockaddr_in from{};
    iovec iov{buffer_.data(), buffer_.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control_.data();
    msg.msg_controllen = control_.size();

    ssize_t n;
    do {
        n = ::recvmsg(socket_.fd.get(), &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::Nothing : ReadResult::Failed;

    out = Message{};
    out.errorQueue = errorQueue;
    bool stamped = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        const size_t length = c->cmsg_len - CMSG_LEN(0);
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            length >= sizeof out.stamp) {
            std::memcpy(&out.stamp, CMSG_DATA(c), sizeof out.stamp);
            stamped = true;
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
            out.extendedError = {reinterpret_cast<const uint8_t*>(CMSG_DATA(c)), length};
        }
    }
    if (!stamped)
        out.stamp = realtimeNow();
    out.bytes = std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(n));
    std::memcpy(out.address.data(), &from.sin_addr, out.address.size());
    return ReadResult::Message;
}

icmp::Outcome EchoSocket::decode(const Message& m, const icmp::Expected& expected) const {
    if (m.errorQueue)
        return icmp::decodeErrorQueue(m.extendedError, m.address, m.bytes, expected);
    if (socket_.kind == IcmpSocketKind::Datagram)
        return icmp::decodeDatagram(m.bytes, m.address, expected);
    return icmp::decodeRawPacket(m.bytes, expected);
}

std::optional<icmp::RequestKey> EchoSocket::key(const Message& m) const {
    if (socket_.kind == IcmpSocketKind::Datagram)
        return icmp::datagramKey(m.bytes, m.errorQueue);
    return icmp::rawPacketKey(m.bytes);
}

} // namespace fathomer
