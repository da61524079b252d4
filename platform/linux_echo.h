#pragma once

#include "platform/echo.h"

namespace fathomer {

// Echoes over Linux ICMP sockets: an unprivileged datagram socket where the
// system allows it, a raw socket otherwise.
class LinuxEcho final : public EchoService {
public:
    std::unique_ptr<EchoHandle> open(QString& whyNot) override;
};

} // namespace fathomer
