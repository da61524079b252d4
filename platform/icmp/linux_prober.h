#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/echo_socket.h"
#include "platform/icmp/start_pace.h"
#include "platform/icmp/wakeup.h"
#include "platform/threads/thread_start.h"

#include <chrono>
#include <deque>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fathomer {

// Many runs of echoes over one ICMP socket, of either kind, in the manner of
// fping: every echo out is in one table by its sequence number, one poll
// waits for whichever answer or deadline comes first, and a message read is
// placed by the identifier and sequence it names, then decoded against that
// request by the rules every reader goes by (the address the echo went to,
// the payload); what cannot be placed is dropped by the look-up. One socket
// for all (one for each family, the ICMPv6 one opened with the first run to
// an IPv6 address): a raw socket sees every ICMP message to the host, so a
// socket per host would read each one as often as there are hosts.
//
// All of it runs on a thread of its own, which sleeps in ppoll while nothing
// is due: the echoes leave and are timed the same whatever the window does.
class LinuxProber final : public EchoProber {
public:
    // `socket` is the IPv4 one; the ICMPv6 one is of the kind `kind` asks
    // for. `wake` is its wake-up, made by the system unless given, and
    // `startThread` starts its thread.
    LinuxProber(EchoSocket socket, IcmpSocketKind kind, std::chrono::microseconds pace,
                Listener listener, Wakeup wake = Wakeup(),
                const ThreadStart& startThread = startSystemThread);
    ~LinuxProber() override;

    // False when the system had no descriptor for its wake-up or no thread
    // for it: such a prober measures nothing.
    bool running() const { return thread_.joinable(); }

    void start(uint64_t run, EchoRun what) override;
    bool hurry(uint64_t run) override;

private:
    using Clock = std::chrono::steady_clock;
    // A run queued, not begun.
    struct Queued {
        uint64_t id;
        EchoRun what;
    };
    // A run begun: what its echoes came to until each is told, in order.
    struct Run {
        EchoRun what;
        int sent = 0; // echoes sent, or that failed to go
        int told = 0;
        // Echoes ended and not told yet, by their number, in the order they
        // ended: at most one or two, as a run's answers mostly come in the
        // order of its echoes, so nothing is held for the echoes to come.
        std::vector<std::pair<int, EchoOutcome>> ended;
    };
    // An echo out, waiting for its answer or its deadline. Its run stays
    // in `runs_` until every echo of it is told, so it outlives the echo.
    struct Out {
        uint64_t run;
        Run* of;
        int echo;
        timespec sent;
        Clock::time_point deadline;
    };
    using OutTable = std::pmr::unordered_map<uint16_t, Out>;
    using Due = std::pair<Clock::time_point, uint64_t>;
    using DueQueue = std::priority_queue<Due, std::vector<Due>, std::greater<>>;

    void loop();
    // The run whose turn it is now, taken from the queue: one hurried at
    // once, the others at the pace.
    std::optional<Queued> nextRun(Clock::time_point now);
    void begin(Queued queued, Clock::time_point now);
    // Sends the run's next echo; one that cannot go has ended at once.
    void sendNext(uint64_t id, Run& run);
    void sendDue(Clock::time_point now);
    // False while every sequence number is held by an echo out.
    bool hasSequenceFree() const;
    void ended(uint64_t id, Run& run, int echo, const EchoOutcome& outcome);
    // Ends the echo out at `at` with `outcome`.
    void place(OutTable::iterator at, const EchoOutcome& outcome);
    void goOn();
    // The socket for a family, opened now if need be; null when it cannot be.
    EchoSocket* socketFor(AddressFamily family);
    // Reads what a queue holds; how many echoes it answered.
    int readQueue(EchoSocket& socket, bool errorQueue);
    // Places the answer a message is to an echo out; false when it is none.
    bool placeAnswer(const EchoSocket& socket, const EchoSocket::Message& m);
    void expire(Clock::time_point now);
    // The deadline of the next echo still out, if any.
    std::optional<Clock::time_point> nextDeadline();
    // Lets go of the deadlines of echoes answered once they are most of the queue.
    void keepDeadlinesOfEchoesOut();
    bool resend(EchoSocket& socket, std::span<const uint8_t> request, const IpAddress& destination);

    EchoSocket v4_;
    std::optional<EchoSocket> v6_; // the prober's thread's own
    int v6Error_ = 0;              // why the IPv6 socket could not be opened
    const IcmpSocketKind kind_;
    Listener listener_;
    Wakeup wake_;

    std::mutex mutex_;           // what other threads hand over or take back
    std::deque<Queued> waiting_; // queued, not begun
    std::deque<Queued> hurried_; // taken from the queue to begin at once
    bool stopping_ = false;
    bool wantsRuns_ = true; // the thread sleeps with no run waiting: ring for one

    // The prober's thread's own.
    std::unordered_map<uint64_t, Run> runs_;
    // The echoes out come and go by the thousand a second: their entries
    // are taken from a pool of their own rather than the heap.
    std::pmr::unsynchronized_pool_resource outPool_;
    OutTable out_{&outPool_};
    std::deque<uint64_t> toTell_; // runs with an echo ended since they were told
    DueQueue deadlines_;          // of the echoes out, by sequence
    DueQueue sends_;              // the next echo of runs with an interval, by run
    uint16_t sequence_;
    StartPace pace_; // of the runs queued; the hurried ones go at once

    std::thread thread_;
};

} // namespace fathomer
