#pragma once

#include "platform/icmp/echo.h"

namespace fathomer {

// The most echoes the prober keeps in flight at once. Wine answers a
// host 23 ms away in a median 27 ms with 64 echoes out, but in 110 ms with
// 128 and 432 ms with 256: past a few dozen the library's own queue, not the
// network, sets the round trip. One wait covers at most 64 events, one of
// which is the prober's wake-up.
inline constexpr int kWindowsEchoesInFlight = 48;

// Echoes through the Windows ICMP helper library: IcmpSendEcho2 for IPv4,
// Icmp6SendEcho2 for IPv6 where the system has it. Round trips come in
// whole milliseconds, as the library times them (roundTripMicros is -1).
class WindowsEcho final : public EchoService {
public:
    std::unique_ptr<EchoHandle> open(QString& whyNot) override;
    std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                           EchoProber::Listener listener) override;
};

} // namespace fathomer
