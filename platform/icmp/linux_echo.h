#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/icmp_decode.h"
#include "platform/icmp/icmp_socket.h"

#include <netinet/in.h>
#include <time.h>

#include <chrono>
#include <vector>

namespace fathomer {

// An echo handle over one ICMP socket, which it owns and closes.
class LinuxEchoHandle final : public EchoHandle {
public:
    LinuxEchoHandle(IcmpSocket socket, uint16_t identifier, uint16_t firstSequence);

    int sendEcho(uint32_t destination, std::string_view payload, const EchoRequestOptions& options,
                 EchoAnswer& answer, int timeoutMs) override;

    IcmpSocketKind kind() const { return socket_.kind; }
    // The identifier our requests carry; on a datagram socket the kernel's choice.
    uint16_t identifier() const { return identifier_; }
    // The sequence number of the latest request sent.
    uint16_t sequence() const { return sequence_; }

private:
    struct Received {
        icmp::Outcome outcome;
        timespec stamp{}; // when the kernel received it (CLOCK_REALTIME)
    };
    enum class ReadResult { Nothing, Message, Failed };

    bool applyOptions(const EchoRequestOptions& options);
    bool send(const std::vector<uint8_t>& request, const sockaddr_in& to);
    void dropErrorReports();
    bool drain(const icmp::Expected& expected, Received& found,
               std::chrono::steady_clock::time_point deadline);
    ReadResult readOne(bool errorQueue, const icmp::Expected& expected, Received& out);

    IcmpSocket socket_;
    uint16_t identifier_;
    uint16_t sequence_;
    // The options as last set on the socket (-2: never set).
    int ttl_ = -2;
    int tos_ = -2;
    int pmtuDiscovery_ = -2;
    std::vector<uint8_t> buffer_;
};

// Echoes over Linux ICMP sockets: an unprivileged datagram socket where the
// system allows it, a raw socket otherwise. Tests and benchmarks may force
// one kind.
class LinuxEcho final : public EchoService {
public:
    explicit LinuxEcho(IcmpSocketKind kind = IcmpSocketKind::Automatic) : kind_(kind) {}

    std::unique_ptr<EchoHandle> open(QString& whyNot) override { return openHandle(whyNot); }
    std::unique_ptr<LinuxEchoHandle> openHandle(QString& whyNot);

private:
    IcmpSocketKind kind_;
};

} // namespace fathomer
