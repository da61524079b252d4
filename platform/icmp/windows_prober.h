#pragma once

#include "platform/icmp/echo.h"
#include "platform/icmp/windows_icmp_request.h"

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fathomer {

// Many runs of echoes through the ICMP helper library, on a thread of the
// prober's own: each echo out is an IcmpSendEcho2 request whose end is told
// by an APC, at most kWindowsEchoesInFlight at once that may still be
// answered (windows_echo.h), and the thread sleeps in
// one alertable wait for whichever ends first, the next echo due, or the
// wake-up. An echo due while every request is out leaves when one comes back.
// Within the bound the first echoes of the next kWindowsFirstEchoesAhead
// runs go before later echoes: a silent host is then known early, and its
// later echoes, which are not counted, have their long wait early too.
class WindowsProber final : public EchoProber {
public:
    WindowsProber(std::chrono::microseconds pace, Listener listener);
    ~WindowsProber() override;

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
        int sent = 0;
        int told = 0;
        Clock::time_point nextSend{};
        std::vector<std::optional<EchoOutcome>> ended;
        // An echo of it has gone unanswered for kWindowsPresumedSilent: the
        // host is taken to be silent, and its later echoes are not counted
        // (an answer that comes late costs Wine's queue little).
        bool presumedSilent = false;
    };
    struct Slot {
        IcmpRequest request;
        uint64_t run = 0;
        int echo = 0;
        bool busy = false;
        bool counted = false; // toward the bound while it may be answered
        Clock::time_point sent{};
        WindowsProber* prober = nullptr;
    };
    // The APC of a slot's request.
    static void slotEnded(void* slot);

    void loop();
    std::optional<Queued> nextRun(Clock::time_point now);
    // Sends every echo that is due while a request is free; the time the
    // next one is due.
    Clock::time_point sendDue(Clock::time_point now);
    // Whether the bound was found reached in this round, and until when.
    struct Full {
        bool reached = false;
        Clock::time_point until{};
    };
    // Sends the run's next echo if it is due and the bound allows it; the
    // time it is due, or when the bound may allow it.
    Clock::time_point sendIfDue(uint64_t id, Run& run, Clock::time_point now, Full& full);
    bool sendNext(uint64_t id, Run& run, Clock::time_point& until);
    void ended(uint64_t id, int echo, const EchoOutcome& outcome);
    void goOn();
    // Reads the outcomes the APCs told of since the last time.
    void readEnded();
    // A request to send with, or null while the bound is reached for an
    // echo that would be `counted`; `until` is then when the oldest echo
    // counted stops counting. Runs with an echo out unanswered for
    // kWindowsPresumedSilent are marked as presumed silent.
    Slot* freeSlot(Clock::time_point now, bool counted, Clock::time_point& until);

    const Clock::duration pace_;
    Listener listener_;
    void* wake_;

    std::mutex mutex_;
    std::deque<Queued> waiting_;
    std::deque<Queued> hurried_;
    bool stopping_ = false;

    // The prober's thread's own.
    IcmpHandles handles_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unordered_map<uint64_t, Run> runs_;
    std::deque<uint64_t> order_; // runs begun, in order, for their next echoes
    std::deque<uint64_t> toTell_;
    std::vector<Slot*> endedSlots_; // told by their APCs, not yet read
    Clock::time_point lastBegun_{};

    std::thread thread_;
};

} // namespace fathomer
