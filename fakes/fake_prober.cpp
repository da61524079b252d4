#include "fakes/fake_prober.h"

#include <algorithm>

namespace fathomer {

FakeProber::FakeProber(FakeEcho& owner, std::chrono::microseconds pace, Listener listener)
    : owner_(owner), paceMs_(static_cast<double>(pace.count()) / 1000.0),
      listener_(std::move(listener)), thread_([this] { loop(); }) {}

FakeProber::~FakeProber() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ++owner_.probersClosed;
}

double FakeProber::clockMs() const {
    const auto real = std::chrono::steady_clock::now() - opened_;
    return std::chrono::duration<double, std::micro>(real).count() / owner_.proberMicrosPerMs;
}

std::chrono::steady_clock::time_point FakeProber::at(double ms) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(ms)));
}

std::chrono::steady_clock::time_point FakeProber::now() const {
    if (owner_.proberMicrosPerMs > 0)
        return at(clockMs());
    // What has been told: the clock may have moved on to an outcome the
    // listener has not heard yet.
    const std::lock_guard lock(mutex_);
    return at(toldMs_);
}

double FakeProber::nowMs() const {
    return owner_.proberMicrosPerMs > 0 ? clockMs() : nowMs_;
}

void FakeProber::push(double atMs, size_t run, int echo, bool sends) {
    events_.push({atMs, order_++, run, echo, sends});
}

void FakeProber::start(uint64_t run, EchoRun what) {
    {
        const std::lock_guard lock(mutex_);
        const double at = std::max(nowMs(), lastStartMs_ + paceMs_);
        lastStartMs_ = at;
        Run& r = runs_.emplace_back();
        r.id = run;
        r.startMs = at;
        r.answered.resize(static_cast<size_t>(std::max(what.echoes, 0)));
        r.ended.resize(r.answered.size());
        r.what = std::move(what);
        push(at, runs_.size() - 1, 0, true);
    }
    wake_.notify_all();
}

// Only a run whose turn is still to come on the prober's clock; one that is
// due has begun.
bool FakeProber::hurry(uint64_t run) {
    {
        const std::lock_guard lock(mutex_);
        const double now = nowMs();
        const auto at = std::find_if(runs_.begin(), runs_.end(), [&](const Run& r) {
            return r.id == run && !r.begun && r.startMs > now;
        });
        if (at == runs_.end())
            return false;
        // The event at its old time finds the run begun, and passes.
        at->startMs = now;
        at->hurried = true;
        push(now, static_cast<size_t>(at - runs_.begin()), 0, true);
        ++owner_.runsHurried;
    }
    wake_.notify_all();
    return true;
}

// The echo goes out now: its answer, or its timeout, ends it later.
void FakeProber::send(size_t index, int echo) {
    Run& run = runs_[index];
    const FakeEcho::Request request{run.what.destination, run.what.payload, run.what.options,
                                    run.what.timeoutMs, nowMs_};
    owner_.record(request);
    const FakeEcho::Reply reply = owner_.replyTo(request);
    run.answered[static_cast<size_t>(echo)] = {reply.replies,
                                               reply.replies ? reply.answer : EchoAnswer{}};
    const double took =
        reply.replies ? std::max<double>(reply.answer.roundTripTime, 0) : run.what.timeoutMs;
    push(nowMs_ + took, index, echo, false);
    sent_.push_back({run.id, echo, nowMs_});
    const double intervalMs = std::chrono::duration<double, std::milli>(run.what.interval).count();
    if (intervalMs > 0 && echo + 1 < run.what.echoes)
        push(nowMs_ + intervalMs, index, echo + 1, true);
}

void FakeProber::tell(std::unique_lock<std::mutex>& lock, size_t index) {
    for (;;) {
        Run& run = runs_[index];
        if (run.told == run.what.echoes || !run.ended[static_cast<size_t>(run.told)])
            return;
        const int echo = run.told++;
        const EchoOutcome outcome = *run.ended[static_cast<size_t>(echo)];
        const uint64_t id = run.id;
        const bool last = run.told == run.what.echoes;
        if (last) {
            owner_.ran({run.what.destination, run.startMs, nowMs_, run.hurried});
            // A run told in full keeps only its place: a test of memory
            // measures what the program holds, not what the fake did.
            std::vector<EchoOutcome>().swap(run.answered);
            std::vector<std::optional<EchoOutcome>>().swap(run.ended);
            std::string().swap(run.what.payload);
        } else if (run.what.interval <= std::chrono::microseconds::zero())
            send(index, run.told); // one at a time: the next goes as this one ends
        // The listener may start runs, which takes the lock.
        lock.unlock();
        listener_.echoEnded(id, echo, outcome);
        if (listener_.roundEnded)
            listener_.roundEnded(std::chrono::steady_clock::time_point::max());
        lock.lock();
    }
}

void FakeProber::tellSent(std::unique_lock<std::mutex>& lock) {
    if (sent_.empty())
        return;
    const std::vector<Sent> sent = std::exchange(sent_, {});
    lock.unlock();
    if (listener_.echoSent)
        for (const Sent& e : sent)
            listener_.echoSent(e.run, e.echo, at(e.atMs));
    // As a real prober's, a round's end follows what it told.
    if (listener_.roundEnded)
        listener_.roundEnded(std::chrono::steady_clock::time_point::max());
    lock.lock();
}

void FakeProber::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (events_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const Event next = events_.top();
        if (owner_.proberMicrosPerMs > 0) {
            const double early = next.atMs - clockMs();
            if (early > 0) {
                wake_.wait_for(lock, std::chrono::duration<double, std::micro>(
                                         early * owner_.proberMicrosPerMs));
                continue;
            }
        }
        events_.pop();
        nowMs_ = std::max(nowMs_, next.atMs);
        Run& run = runs_[next.run];
        if (next.sends && next.echo == 0) {
            // A run hurried has two of these: the first to come begins it.
            if (run.begun)
                continue;
            run.begun = true;
            run.startMs = nowMs_;
        }
        if (next.sends)
            send(next.run, next.echo);
        else {
            run.ended[static_cast<size_t>(next.echo)] =
                run.answered[static_cast<size_t>(next.echo)];
            tell(lock, next.run);
        }
        tellSent(lock);
        toldMs_ = nowMs_;
    }
}

} // namespace fathomer
