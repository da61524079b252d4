#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/echo_socket.h"

#include <chrono>

namespace fathomer {

// An echo handle over an ICMP socket for each family, which it owns and
// closes: the IPv4 one from the start, the IPv6 one (of the kind asked for)
// when the first echo to an IPv6 address goes out.
class LinuxEchoHandle final : public EchoHandle {
public:
    LinuxEchoHandle(EchoSocket socket, uint16_t firstSequence, IcmpSocketKind kind);

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override;

    // Of the IPv4 socket, or of the given family's once it is open.
    IcmpSocketKind kind(AddressFamily family = AddressFamily::V4) const;
    // The identifier our requests carry; on a datagram socket the kernel's choice.
    uint16_t identifier(AddressFamily family = AddressFamily::V4) const;
    // The sequence number of the latest request sent.
    uint16_t sequence() const { return sequence_; }

private:
    struct Received {
        EchoSocket::Outcome outcome;
        timespec stamp{};
    };

    // The socket for `family`, opened now if need be; null when it cannot be.
    EchoSocket* socketFor(AddressFamily family);
    void dropErrorReports(EchoSocket& socket);
    bool drain(EchoSocket& socket, const EchoSocket::Expected& expected, Received& found,
               std::chrono::steady_clock::time_point deadline);

    EchoSocket v4_;
    std::optional<EchoSocket> v6_;
    int v6Error_ = 0; // why the IPv6 socket could not be opened
    IcmpSocketKind kind_;
    uint16_t sequence_;
};

// Echoes over Linux ICMP sockets: an unprivileged datagram socket where the
// system allows it, a raw socket otherwise. Tests and benchmarks may force
// one kind.
class LinuxEcho final : public EchoService {
public:
    explicit LinuxEcho(IcmpSocketKind kind = IcmpSocketKind::Automatic) : kind_(kind) {}

    std::unique_ptr<EchoHandle> open(QString& whyNot) override { return openHandle(whyNot); }
    std::unique_ptr<LinuxEchoHandle> openHandle(QString& whyNot);
    // Many hosts at once over one socket of the same kind (linux_prober.h).
    std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                           EchoProber::Listener listener) override;

private:
    IcmpSocketKind kind_;
};

} // namespace fathomer
