#pragma once

#include "platform/icmp/echo.h"
#include "platform/tcp/tcp_prober.h"

#include <cstdint>

namespace fathomer {

// The port of a link by its scheme: 80 for http, 443 for https, 21 for ftp;
// 0 for any other.
uint16_t portOfScheme(const QString& scheme);

// Handshakes in the place of echoes (tcp_prober.h): a handle times one at a
// time, a prober many at once. The port of each address is `port`'s choice.
class TcpEcho final : public EchoService {
public:
    explicit TcpEcho(PortOf port) : port_(std::move(port)) {}

    std::unique_ptr<EchoHandle> open(QString& whyNot) override;
    std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                           EchoProber::Listener listener) override;

private:
    PortOf port_;
};

} // namespace fathomer
