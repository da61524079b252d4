#include "platform/linux_echo.h"

namespace fathomer {

std::unique_ptr<EchoHandle> LinuxEcho::open(QString& whyNot) {
    whyNot = QStringLiteral("ICMP sockets are not available yet.");
    return nullptr;
}

} // namespace fathomer
