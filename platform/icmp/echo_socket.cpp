#include "platform/icmp/echo_socket.h"

#include "platform/icmp/icmp6_decode.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/round_trip.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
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

// The same for a raw ICMPv6 socket, which is handed the ICMPv6 message
// without the IPv6 header.
void keepOnlyOurEchoRepliesV6(int fd, uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4), // the ICMPv6 identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu), // ours: keep it whole
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),  // the ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_ECHO_REPLY, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu), // not an echo reply: keep it
        BPF_STMT(BPF_RET | BPF_K, 0),           // someone else's echo reply
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Sets up a fresh socket and finds the identifier its requests will carry.
bool prepare(const IcmpSocket& socket, uint16_t& identifier) {
    const int fd = socket.fd.get();
    const bool v6 = socket.family == AddressFamily::V6;
    // The kernel's receive time, so the round trip leaves out our own delays.
    if (!setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1))
        return false;
    if (socket.kind == IcmpSocketKind::Datagram) {
        // ICMP errors about our requests come through the error queue, with
        // the sender's address.
        if (!(v6 ? setInt(fd, IPPROTO_IPV6, IPV6_RECVERR, 1)
                 : setInt(fd, IPPROTO_IP, IP_RECVERR, 1)))
            return false;
        // Binding makes the kernel choose the identifier now; it puts it in
        // every request and passes us only what carries it.
        const IpAddress::SocketAddress any = (v6 ? IpAddress::v6({}) : IpAddress()).socketAddress();
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::bind(fd, any.get(), any.length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return false;
        // The port field lies at the same place in both families' records.
        static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
        uint16_t port;
        std::memcpy(&port, reinterpret_cast<const char*>(&bound) + offsetof(sockaddr_in, sin_port),
                    sizeof port);
        identifier = ntohs(port);
        return true;
    }
    // A raw socket sees every ICMP message to this host: let through only
    // echo replies and the errors that can be about a request.
    if (v6) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                               ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
            ICMP6_FILTER_SETPASS(type, &filter);
        if (::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0)
            return false;
    } else {
        icmp_filter filter{~(1u << ICMP_ECHOREPLY | 1u << ICMP_DEST_UNREACH |
                             1u << ICMP_SOURCE_QUENCH | 1u << ICMP_TIME_EXCEEDED |
                             1u << ICMP_PARAMETERPROB)};
        if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0)
            return false;
    }
    // Another program's raw pinger may use any identifier; a random one keeps
    // clear of them and of this program's earlier sockets.
    identifier = static_cast<uint16_t>(QRandomGenerator::global()->generate());
    if (v6)
        keepOnlyOurEchoRepliesV6(fd, identifier);
    else
        keepOnlyOurEchoReplies(fd, identifier);
    return true;
}

} // namespace

EchoSocket::EchoSocket(IcmpSocket socket, uint16_t identifier)
    : socket_(std::move(socket)), identifier_(identifier), buffer_(kReceiveBuffer),
      control_(kControlBuffer) {}

std::optional<EchoSocket> EchoSocket::open(IcmpSocketKind kind, QString& whyNot,
                                           AddressFamily family) {
    auto socket = openIcmpSocket(kind, whyNot, family);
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
    const bool v6 = socket_.family == AddressFamily::V6;
    // TTL 0 cannot be sent; it stands for the system's default (-1).
    const int ttl = options.ttl == 0 ? -1 : options.ttl;
    if (ttl != ttl_) {
        if (!(v6 ? setInt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl)
                 : setInt(fd, IPPROTO_IP, IP_TTL, ttl)))
            return false;
        ttl_ = ttl;
    }
    if (options.tos != tos_) {
        if (!(v6 ? setInt(fd, IPPROTO_IPV6, IPV6_TCLASS, options.tos)
                 : setInt(fd, IPPROTO_IP, IP_TOS, options.tos)))
            return false;
        tos_ = options.tos;
    }
    // The header flags' Don't Fragment bit (0x02); without it the request
    // may be fragmented on the way (IPv6: by this host only), as the flags say.
    constexpr uint8_t kDontFragment = 0x02;
    const bool dontFragment = options.flags & kDontFragment;
    const int discovery = v6 ? (dontFragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_DONT)
                             : (dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
    if (discovery != pmtuDiscovery_) {
        if (!(v6 ? setInt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, discovery)
                 : setInt(fd, IPPROTO_IP, IP_MTU_DISCOVER, discovery)))
            return false;
        pmtuDiscovery_ = discovery;
    }
    return true;
}

std::vector<uint8_t> EchoSocket::request(uint16_t sequence,
                                         std::span<const uint8_t> payload) const {
    return icmp::echoRequest(identifier_, sequence, payload,
                             socket_.family == AddressFamily::V6 ? icmp6::kEchoRequest
                                                                 : icmp::kEchoRequest);
}

bool EchoSocket::send(std::span<const uint8_t> request, const IpAddress& destination) {
    if (destination.family() != socket_.family) {
        errno = EAFNOSUPPORT;
        return false;
    }
    const IpAddress::SocketAddress to = destination.socketAddress();
    ssize_t n;
    do {
        n = ::sendto(socket_.fd.get(), request.data(), request.size(), 0, to.get(), to.length);
    } while (n < 0 && errno == EINTR);
    return n >= 0;
}

EchoSocket::ReadResult EchoSocket::read(bool errorQueue, Message& out) {
    sockaddr_storage from{};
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
        } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                   (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            out.extendedError = {reinterpret_cast<const uint8_t*>(CMSG_DATA(c)), length};
        }
    }
    if (!stamped)
        out.stamp = realtimeNow();
    out.bytes = std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(n));
    if (const auto sender =
            IpAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&from), msg.msg_namelen))
        out.address = *sender;
    return ReadResult::Message;
}

namespace {

// An address of the other family (none was read with the message) is
// all zeros, which no request goes to.
icmp::Address v4Of(const IpAddress& a) {
    return a.v4Bytes();
}
icmp6::Address v6Of(const IpAddress& a) {
    return a.isV6() ? a.v6Bytes() : icmp6::Address{};
}

EchoSocket::Outcome fromV4(const icmp::Outcome& o) {
    return {o.verdict, o.status, IpAddress::v4(o.from), o.dataSize};
}

EchoSocket::Outcome fromV6(const icmp6::Outcome& o) {
    return {o.verdict, o.status,
            o.verdict == icmp::Verdict::LocalError ? IpAddress() : IpAddress::v6(o.from),
            o.dataSize};
}

} // namespace

EchoSocket::Outcome EchoSocket::decode(const Message& m, const Expected& expected) const {
    if (expected.destination.family() != socket_.family)
        return {};
    if (socket_.family == AddressFamily::V6) {
        const icmp6::Expected e{expected.destination.v6Bytes(), expected.identifier,
                                expected.sequence, expected.payload};
        if (m.errorQueue)
            return fromV6(icmp6::decodeErrorQueue(m.extendedError, v6Of(m.address), m.bytes, e));
        return fromV6(icmp6::decodeMessage(m.bytes, v6Of(m.address), e));
    }
    const icmp::Expected e{expected.destination.v4Value(), expected.identifier, expected.sequence,
                           expected.payload};
    if (m.errorQueue)
        return fromV4(icmp::decodeErrorQueue(m.extendedError, v4Of(m.address), m.bytes, e));
    if (socket_.kind == IcmpSocketKind::Datagram)
        return fromV4(icmp::decodeDatagram(m.bytes, v4Of(m.address), e));
    return fromV4(icmp::decodeRawPacket(m.bytes, e));
}

std::optional<icmp::RequestKey> EchoSocket::key(const Message& m) const {
    if (socket_.family == AddressFamily::V6)
        return icmp6::messageKey(m.bytes, m.errorQueue);
    if (socket_.kind == IcmpSocketKind::Datagram)
        return icmp::datagramKey(m.bytes, m.errorQueue);
    return icmp::rawPacketKey(m.bytes);
}

} // namespace fathomer
