#include "platform/icmp/windows_prober.h"

#include "platform/icmp/windows_echo.h"

#include "platform/system/windows_api.h"

#include <algorithm>
#include <system_error>

namespace fathomer {

WindowsProber::WindowsProber(std::chrono::microseconds pace, Listener listener)
    : pace_(pace), listener_(std::move(listener)),
      wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    QString whyNot;
    if (!wake_ || !handles_.open(whyNot))
        return;
    for (int i = 0; i < kWindowsRequestsAtOnce; ++i) {
        slots_.push_back(std::make_unique<Slot>());
        slots_.back()->prober = this;
    }
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        // No thread to spare: running() says so.
    }
}

WindowsProber::~WindowsProber() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (wake_)
        ::SetEvent(wake_);
    if (thread_.joinable())
        thread_.join();
    // Each request waits for its echo to end before its buffer goes.
    slots_.clear();
    if (wake_)
        ::CloseHandle(wake_);
}

void WindowsProber::start(uint64_t run, EchoRun what) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({run, std::move(what)});
    }
    ::SetEvent(wake_);
}

bool WindowsProber::hurry(uint64_t run) {
    {
        const std::lock_guard lock(mutex_);
        const auto at = std::find_if(waiting_.begin(), waiting_.end(),
                                     [run](const Queued& q) { return q.id == run; });
        if (at == waiting_.end())
            return false;
        hurried_.push_back(std::move(*at));
        waiting_.erase(at);
    }
    ::SetEvent(wake_);
    return true;
}

std::optional<WindowsProber::Queued> WindowsProber::nextRun(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    std::deque<Queued>* from = &hurried_;
    if (hurried_.empty()) {
        if (waiting_.empty() || now - lastBegun_ < pace_)
            return std::nullopt;
        from = &waiting_;
        lastBegun_ = now;
    }
    Queued run = std::move(from->front());
    from->pop_front();
    return run;
}

WindowsProber::Slot* WindowsProber::freeSlot(Clock::time_point now, bool counted,
                                             Clock::time_point& until) {
    Slot* free = nullptr;
    int counting = 0;
    until = Clock::time_point::max();
    for (auto& slot : slots_) {
        if (!slot->busy) {
            if (!free)
                free = slot.get();
        } else if (now - slot->sent >= kWindowsPresumedSilent) {
            if (const auto at = runs_.find(slot->run); at != runs_.end())
                at->second.presumedSilent = true;
        } else if (slot->counted) {
            ++counting;
            until = std::min(until, slot->sent + kWindowsPresumedSilent);
        }
    }
    return !counted || counting < kWindowsEchoesInFlight ? free : nullptr;
}

bool WindowsProber::sendNext(uint64_t id, Run& run, Clock::time_point& until) {
    const bool counted = !run.presumedSilent;
    Slot* slot = freeSlot(Clock::now(), counted, until);
    if (!slot)
        return false;
    const int echo = run.sent++;
    run.nextSend = Clock::now() + run.what.interval;
    if (!slot->request.send(handles_, run.what.destination, run.what.payload, run.what.options,
                            run.what.timeoutMs, &WindowsProber::slotEnded, slot)) {
        // An echo that cannot be sent has no answer, and says why.
        EchoOutcome notSent;
        notSent.answer.sendError = slot->request.sendError();
        ended(id, echo, notSent);
        return true;
    }
    slot->busy = true;
    slot->counted = counted;
    slot->sent = Clock::now();
    slot->run = id;
    slot->echo = echo;
    if (listener_.echoSent)
        listener_.echoSent(id, echo, Clock::now());
    return true;
}

// Runs with an interval send each echo that long after the one before; runs
// without one send the next when the one before has been told.
WindowsProber::Clock::time_point WindowsProber::sendIfDue(uint64_t id, Run& run,
                                                          Clock::time_point now, Full& full) {
    if (run.sent >= run.what.echoes)
        return Clock::time_point::max();
    const bool paced = run.what.interval > Clock::duration::zero();
    if (!paced && run.sent != run.told)
        return Clock::time_point::max();
    if (paced && run.nextSend > now)
        return run.nextSend;
    // The bound is reached: an answer wakes the thread, or the time the
    // oldest echo counted stops counting. Echoes not counted may still go.
    if (full.reached && !run.presumedSilent)
        return full.until;
    Clock::time_point until;
    if (!sendNext(id, run, until)) {
        if (!run.presumedSilent)
            full = {true, until};
        return until;
    }
    return run.sent < run.what.echoes && paced ? run.nextSend : Clock::time_point::max();
}

WindowsProber::Clock::time_point WindowsProber::sendDue(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    Full full;
    int ahead = 0;
    for (const uint64_t id : order_) {
        if (ahead++ == kWindowsFirstEchoesAhead)
            break;
        if (const auto at = runs_.find(id); at != runs_.end() && at->second.sent == 0)
            next = std::min(next, sendIfDue(id, at->second, now, full));
    }
    for (const uint64_t id : order_)
        if (const auto at = runs_.find(id); at != runs_.end())
            next = std::min(next, sendIfDue(id, at->second, now, full));
    return next;
}

void WindowsProber::ended(uint64_t id, int echo, const EchoOutcome& outcome) {
    Run& run = runs_.at(id);
    run.ended[static_cast<size_t>(echo)] = outcome;
    if (echo == run.told)
        toTell_.push_back(id);
}

void WindowsProber::goOn() {
    while (!toTell_.empty()) {
        const uint64_t id = toTell_.front();
        toTell_.pop_front();
        const auto at = runs_.find(id);
        if (at == runs_.end())
            continue;
        Run& run = at->second;
        while (run.told < run.what.echoes && run.ended[static_cast<size_t>(run.told)]) {
            const int echo = run.told++;
            listener_.echoEnded(id, echo, *run.ended[static_cast<size_t>(echo)]);
        }
        if (run.told == run.what.echoes) {
            runs_.erase(at);
            order_.erase(std::find(order_.begin(), order_.end(), id));
        }
    }
}

void WindowsProber::slotEnded(void* slot) {
    auto* s = static_cast<Slot*>(slot);
    s->prober->endedSlots_.push_back(s);
}

void WindowsProber::loop() {
    for (;;) {
        bool stopping = false;
        {
            const std::lock_guard lock(mutex_);
            stopping = stopping_;
        }
        if (stopping)
            break;
        auto now = Clock::now();
        while (std::optional<Queued> queued = nextRun(now)) {
            const auto [at, fresh] = runs_.try_emplace(queued->id);
            if (!fresh || queued->what.echoes <= 0) {
                if (fresh)
                    runs_.erase(at);
                continue;
            }
            at->second.what = std::move(queued->what);
            at->second.ended.resize(static_cast<size_t>(at->second.what.echoes));
            at->second.nextSend = now;
            order_.push_back(queued->id);
        }
        Clock::time_point next = sendDue(now);
        goOn();
        {
            const std::lock_guard lock(mutex_);
            if (!hurried_.empty())
                next = now;
            else if (!waiting_.empty())
                next = std::min(next, lastBegun_ + pace_);
        }
        if (listener_.roundEnded)
            listener_.roundEnded(next);

        DWORD timeout = INFINITE;
        if (next != Clock::time_point::max()) {
            const auto left = std::max(next - Clock::now(), Clock::duration::zero());
            // Rounded up, so the thread does not wake a moment early and spin.
            timeout =
                static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        // The requests' APCs run within this wait.
        ::WaitForSingleObjectEx(wake_, timeout, TRUE);
        readEnded();
    }
    // Each request out writes its reply until it ends, which its timeout
    // bounds: the thread that sent it waits for its APC before the buffers go.
    const auto busy = [this] {
        return std::any_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->busy; });
    };
    while (busy()) {
        ::SleepEx(INFINITE, TRUE);
        for (Slot* slot : endedSlots_)
            slot->busy = false;
        endedSlots_.clear();
    }
}

void WindowsProber::readEnded() {
    std::vector<Slot*> ended;
    ended.swap(endedSlots_);
    for (Slot* slot : ended) {
        slot->busy = false;
        this->ended(slot->run, slot->echo, slot->request.outcome());
    }
    goOn();
}

} // namespace fathomer
