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

void FakeProber::start(uint64_t run, EchoRun what) {
    {
        const std::lock_guard lock(mutex_);
        const double now = owner_.proberMicrosPerMs > 0 ? clockMs() : nowMs_;
        const double at = std::max(now, lastStartMs_ + paceMs_);
        lastStartMs_ = at;
        runs_.push_back({run, std::move(what), at, 0, {}});
        events_.push({at, order_++, runs_.size() - 1, true});
    }
    wake_.notify_all();
}

bool FakeProber::cancel(uint64_t run) {
    const std::lock_guard lock(mutex_);
    // Only a run whose turn is still to come on the prober's clock; one that
    // is due has begun.
    const double now = owner_.proberMicrosPerMs > 0 ? clockMs() : nowMs_;
    for (Run& r : runs_)
        if (r.id == run && !r.begun && !r.cancelled && r.startMs > now) {
            r.cancelled = true;
            ++owner_.runsTakenBack;
            return true;
        }
    return false;
}

void FakeProber::send(Run& run, double atMs) {
    const FakeEcho::Request request{run.what.destination, run.what.payload, run.what.options,
                                    run.what.timeoutMs};
    owner_.record(request);
    const FakeEcho::Reply reply = owner_.replyTo(request);
    run.outcome = {reply.replies, reply.replies ? reply.answer : EchoAnswer{}};
    const double took = reply.replies
                            ? std::clamp<double>(reply.answer.roundTripTime, 0, run.what.timeoutMs)
                            : run.what.timeoutMs;
    events_.push({atMs + took, order_++, static_cast<size_t>(&run - runs_.data()), false});
    sent_.push_back({run.id, run.echo, atMs});
}

void FakeProber::tellSent(std::unique_lock<std::mutex>& lock) {
    if (sent_.empty())
        return;
    const std::vector<Sent> sent = std::exchange(sent_, {});
    lock.unlock();
    if (listener_.echoSent)
        for (const Sent& e : sent)
            listener_.echoSent(e.run, e.echo, at(e.atMs));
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
        if (next.begins) {
            if (!run.cancelled) {
                run.begun = true;
                send(run, nowMs_);
            }
            tellSent(lock);
            continue;
        }
        const uint64_t id = run.id;
        const int echo = run.echo;
        const EchoOutcome outcome = run.outcome;
        if (++run.echo < run.what.echoes)
            send(run, nowMs_);
        else
            owner_.ran({run.what.destination, run.startMs, nowMs_});
        // The listener may start runs, which takes the lock.
        lock.unlock();
        listener_.heard(id, echo, outcome);
        if (listener_.told)
            listener_.told(std::chrono::steady_clock::time_point::max());
        lock.lock();
        tellSent(lock);
        toldMs_ = nowMs_;
    }
}

} // namespace fathomer
