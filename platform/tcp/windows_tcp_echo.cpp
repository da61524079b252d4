// TCP handshakes in the place of echoes are measured on Linux only: on
// Windows the service says so, and Ping all links and --rank go on with
// echoes where they can.
#include "platform/tcp/tcp_echo.h"

namespace fathomer {

namespace {

QString notOnWindows() {
    return QStringLiteral("TCP handshakes are not measured on Windows in this version of "
                          "Fathomer; ICMP echoes are.");
}

} // namespace

std::unique_ptr<EchoHandle> TcpEcho::open(QString& whyNot) {
    whyNot = notOnWindows();
    return nullptr;
}

std::unique_ptr<EchoProber> TcpEcho::openProber(std::chrono::microseconds, EchoProber::Listener) {
    return nullptr;
}

} // namespace fathomer
