#pragma once

#include "platform/icmp/ip_status.h"
#include "platform/net/ip_address.h"
#include "platform/net/local_shortage.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fathomer {

// The IP options of one request: what the platform reads of the options record.
struct EchoRequestOptions {
    uint8_t ttl = 0;
    uint8_t tos = 0;
    uint8_t flags = 0;
};

// What the platform reports of an answer.
struct EchoAnswer {
    IpAddress address;         // sender
    int32_t status = 0;        // ipstatus code
    int32_t roundTripTime = 0; // whole milliseconds
    int16_t dataSize = 0;      // data bytes echoed back
    // The round trip in microseconds where the platform timed it that
    // finely; -1 where only `roundTripTime` is known.
    int64_t roundTripMicros = -1;
    // A TCP handshake the host answered with a reset: nothing listens on the
    // port, but the host is there, and the reset is timed as any answer.
    bool refused = false;
    // For an echo that never left (sendEcho returns 0, a prober's outcome
    // has no reply): the system's errno for why, 0 when it was sent. The
    // kernel refused it (a broadcast address, a link-local one without a
    // scope), or this computer was out of descriptors or memory for it.
    int sendError = 0;
};

// The round trip of an answer in milliseconds, to the microsecond where the
// platform timed it that finely.
inline double millisecondsOf(const EchoAnswer& answer) {
    return answer.roundTripMicros >= 0 ? static_cast<double>(answer.roundTripMicros) / 1000.0
                                       : answer.roundTripTime;
}

// The port a TCP handshake to an address goes to, where handshakes stand in
// for echoes.
using PortOf = std::function<uint16_t(const IpAddress&)>;

// An open echo handle. Closing is the destructor.
class EchoHandle {
public:
    virtual ~EchoHandle() = default;
    // Sends one echo request to `destination`, of either family, and waits
    // up to `timeoutMs` for the answer to this very request, keeping the
    // window's events flowing meanwhile. Returns the number of answers: 1 with
    // `answer` filled, or 0 on timeout or a failed send (answer.sendError
    // then says why it was not sent).
    virtual int sendEcho(const IpAddress& destination, std::string_view payload,
                         const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) = 0;
};

// One host's run of echoes. With no interval they go the way a Ping sends
// them: one after another, each waiting for its own answer or the timeout
// before the next goes out. With an interval each leaves that long after the
// one before, whatever became of it, and has its own timeout from its own
// send: a silent host costs one timeout, not one per echo.
struct EchoRun {
    IpAddress destination;
    std::string payload;
    EchoRequestOptions options;
    int echoes = 0;
    int timeoutMs = 0;
    std::chrono::microseconds interval{0};
};

// What one echo of a run came to: what EchoHandle::sendEcho returns and fills in.
struct EchoOutcome {
    int replies = 0; // 1 with `answer` filled, 0 on timeout or a failed send
    EchoAnswer answer;
};

// Runs of echoes to many hosts at once. The runs go on by themselves, on a
// thread of the prober's own, so that echoes leave on time and are timed by
// the kernel's clock whatever the window is doing. Closing is the destructor:
// it ends every run at once and closes what it opened.
class EchoProber {
public:
    // What the prober tells, on its thread. Neither call holds a lock of the
    // prober's, so either may call start() or hurry().
    struct Listener {
        // Each echo's outcome, a run's echoes in their order: one answered
        // before an echo sent ahead of it has ended waits for that one.
        std::function<void(uint64_t run, int echo, const EchoOutcome& outcome)> echoEnded;
        // After the outcomes and sends of a time round (perhaps none), before
        // the prober sleeps, with the time by which it comes round again at
        // the latest: now when it reads again at once (a host on this machine
        // answers within the send), time_point::max() when nothing is due.
        // Whoever hears many outcomes in a row can pass them on together.
        // Optional.
        std::function<void(std::chrono::steady_clock::time_point nextRound)> roundEnded;
        // Each echo as it leaves, with the time on the prober's clock (now()),
        // so that whoever waits can tell how long an echo has waited. Optional.
        std::function<void(uint64_t run, int echo, std::chrono::steady_clock::time_point at)>
            echoSent;
    };
    // One echo as the listener hears of it, for whoever keeps what a round
    // told until the round ends.
    struct Told {
        uint64_t run;
        int echo;
        EchoOutcome outcome;
    };
    struct Sent {
        uint64_t run;
        int echo;
        std::chrono::steady_clock::time_point at;
    };

    virtual ~EchoProber() = default;
    // Queues a run under the caller's number. Runs begin in the order they
    // were queued, no two closer together than the prober's pace. Any thread
    // may call it.
    virtual void start(uint64_t run, EchoRun what) = 0;
    // Begins a queued run now, before those queued ahead of it and without
    // waiting for the pace: a host someone is waiting for. False when it has
    // begun already, or was never queued.
    virtual bool hurry(uint64_t run) = 0;
    // The prober's clock, which echoSent's times are on.
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }
};

class EchoService {
public:
    virtual ~EchoService() = default;
    // Opens a handle, or returns null and says why in `whyNot` (the cause
    // and what the user can do about it).
    virtual std::unique_ptr<EchoHandle> open(QString& whyNot) = 0;
    // Opens a prober whose runs begin no closer together than `pace`, and
    // whose outcomes go to `listener`. Null where the service has none, or
    // cannot open one now: the hosts are then measured one at a time.
    virtual std::unique_ptr<EchoProber> openProber(std::chrono::microseconds pace,
                                                   EchoProber::Listener listener) {
        (void)pace;
        (void)listener;
        return nullptr;
    }
};

} // namespace fathomer
