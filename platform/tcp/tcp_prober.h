#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/start_pace.h"
#include "platform/icmp/unique_fd.h"
#include "platform/icmp/wakeup.h"
#include "platform/threads/thread_start.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

namespace fathomer {

// Times TCP handshakes where echoes are not answered: each "echo" of a run
// is a non-blocking connect to the run's destination, closed at once (a
// reset, so neither side keeps the connection's state), and its round trip is
// the handshake's. A host that answers with a reset (nothing listens on the
// port) has answered: the outcome is timed and marked `refused`. No raw
// socket and no privilege is needed.
//
// Many handshakes are in flight at once, no more than `inFlight` (and half
// the descriptors the process may open), the runs beginning at the pace as
// the echo prober's do (a burst of kStartBurst, then one a step); every
// connect waits in one epoll on a thread of the prober's own.
class TcpProber final : public EchoProber {
public:
    static constexpr int kInFlight = 4096;
    static constexpr int kStartBurst = 1024;

    TcpProber(PortOf port, std::chrono::microseconds pace, Listener listener,
              int inFlight = kInFlight, const ThreadStart& startThread = startSystemThread);
    ~TcpProber() override;
    TcpProber(const TcpProber&) = delete;
    TcpProber& operator=(const TcpProber&) = delete;

    // False when the system had no descriptor or thread for it: such a
    // prober measures nothing.
    bool running() const { return thread_.joinable(); }

    void start(uint64_t run, EchoRun what) override;
    bool hurry(uint64_t run) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Queued {
        uint64_t id;
        EchoRun what;
    };
    struct Run {
        EchoRun what;
        uint16_t port = 0;
        int sent = 0; // handshakes begun, or that could not begin
        int told = 0;
        std::vector<std::optional<EchoOutcome>> ended; // by handshake
    };
    // A handshake under way.
    struct Out {
        uint64_t run;
        int echo;
        UniqueFd socket;
        Clock::time_point sent;
        Clock::time_point deadline;
    };
    // A handshake due that waits for room among those in flight.
    struct Pending {
        uint64_t run;
        int echo;
    };
    using Due = std::pair<Clock::time_point, uint64_t>;
    using DueQueue = std::priority_queue<Due, std::vector<Due>, std::greater<>>;

    void loop();
    std::optional<Queued> nextRun(Clock::time_point now);
    void begin(Queued queued, Clock::time_point now);
    void sendNext(uint64_t id, Run& run);
    void connectNow(uint64_t id, int echo);
    void sendDue(Clock::time_point now);
    void finish(uint64_t key, Clock::time_point at);
    void ended(uint64_t id, int echo, const EchoOutcome& outcome);
    void goOn();
    void expire(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline();

    PortOf port_;
    Listener listener_;
    size_t inFlight_;
    Wakeup wake_;
    UniqueFd epoll_;

    std::mutex mutex_; // guards the queues and stopping_
    std::deque<Queued> waiting_, hurried_;
    bool stopping_ = false;
    StartPace pace_; // of the runs queued; the hurried ones go at once

    // The thread's own.
    std::unordered_map<uint64_t, Run> runs_;
    std::unordered_map<uint64_t, Out> out_; // by a key of the handshake's own
    uint64_t nextKey_ = 1;
    std::priority_queue<std::pair<Clock::time_point, uint64_t>,
                        std::vector<std::pair<Clock::time_point, uint64_t>>, std::greater<>>
        deadlines_;
    DueQueue sends_;
    std::deque<Pending> pending_;
    std::deque<uint64_t> toTell_;

    std::thread thread_;
};

// The outcome of a handshake that ended with `error` (SO_ERROR, 0 when it
// was made) after `elapsed`, to `destination`; `kernelRtt` is the kernel's
// own measure of the handshake in microseconds where it has one.
EchoOutcome handshakeOutcome(const IpAddress& destination, int error,
                             std::chrono::nanoseconds elapsed, std::optional<int64_t> kernelRtt);

} // namespace fathomer
