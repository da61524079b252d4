#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/echo_socket.h"

#include <chrono>

namespace fathomer {

// An echo handle over one ICMP socket, which it owns and closes.
class LinuxEchoHandle final : public EchoHandle {
public:
    LinuxEchoHandle(EchoSocket socket, uint16_t firstSequence);

    int sendEcho(uint32_t destination, std::string_view payload, const EchoRequestOptions& options,
                 EchoAnswer& answer, int timeoutMs) override;

    IcmpSocketKind kind() const { return socket_.kind(); }
    // The identifier our requests carry; on a datagram socket the kernel's choice.
    uint16_t identifier() const { return socket_.identifier(); }
    // The sequence number of the latest request sent.
    uint16_t sequence() const { return sequence_; }

private:
    struct Received {
        icmp::Outcome outcome;
        timespec stamp{};
    };

    void dropErrorReports();
    bool drain(const icmp::Expected& expected, Received& found,
               std::chrono::steady_clock::time_point deadline);

    EchoSocket socket_;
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
