#pragma once

// What a run without a window may set of each echo beyond the window's
// settings: its wait, its payload, and the time between a host's echoes.

#include "platform/icmp/echo.h"
#include "platform/icmp/wakeup.h"

#include <chrono>
#include <optional>
#include <string>

namespace fathomer {

struct EchoKnobs {
    std::optional<int> timeoutMs;    // each echo's wait; none: the window's
    std::optional<int> payloadBytes; // the payload's size; none: the window's setting
    // The least time from one echo to a host to the next; none: as the
    // window's walk spaces them.
    std::optional<std::chrono::milliseconds> period;

    bool any() const { return timeoutMs || payloadBytes || period; }
};

// `bytes` bytes of the echo pattern, repeated as often as it takes.
std::string patternOfSize(int bytes);

// Echoes through `inner` as `knobs` ask, handles and prober alike. A run the
// prober is given keeps its own interval: the walk sets it.
class KnobbedEcho final : public EchoService {
public:
    KnobbedEcho(EchoService& inner, const EchoKnobs& knobs) : inner_(inner), knobs_(knobs) {}

    std::unique_ptr<EchoHandle> open(QString& whyNot) override;
    std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                           EchoProber::Listener listener) override;

private:
    EchoService& inner_;
    EchoKnobs knobs_;
};

} // namespace fathomer
