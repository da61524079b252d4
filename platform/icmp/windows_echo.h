#pragma once

#include "platform/icmp/echo.h"

#include <chrono>

namespace fathomer {

// The most echoes the prober keeps in flight at once that may still be
// answered. Wine answers a host 23 ms away in a median 27 ms with 64 echoes
// out, but in 110 ms with 128 and 432 ms with 256: past a few dozen answers
// at once the library's own queue, not the network, sets the round trip.
inline constexpr int kWindowsEchoesInFlight = 64;
// An echo unanswered this long (a silent host, mostly) has left that queue
// and no longer counts toward the bound: a page of silent hosts would hold
// every place otherwise, each for the whole timeout.
inline constexpr std::chrono::milliseconds kWindowsPresumedSilent{500};
// How many runs, from the oldest under way, have their first echoes sent
// before the later echoes of the runs ahead of them. A first echo tells
// whether its host answers: a page's silent hosts are known half a second
// after their first echo, their later echoes stop counting toward the bound
// and go at once, and their 2.7 s timeouts run beside the other hosts'
// echoes instead of after them. The oldest run's later echoes wait behind
// at most this many first echoes.
inline constexpr int kWindowsFirstEchoesAhead = 256;
// The most requests out at once in all, answered or not.
inline constexpr int kWindowsRequestsAtOnce = 1024;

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
