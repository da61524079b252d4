#include "operations/echo_knobs.h"

#include "platform/icmp/readable_wait.h"
#include "probe/probe.h"

#include <cstring>

namespace fathomer {

std::string patternOfSize(int bytes) {
    const std::string_view pattern(kEchoPattern);
    std::string out;
    out.reserve(static_cast<size_t>(std::max(bytes, 0)));
    while (out.size() < static_cast<size_t>(std::max(bytes, 0)))
        out.append(pattern.substr(0, static_cast<size_t>(bytes) - out.size()));
    return out;
}

namespace {

class KnobbedHandle final : public EchoHandle {
public:
    KnobbedHandle(std::unique_ptr<EchoHandle> inner, const EchoKnobs& knobs)
        : inner_(std::move(inner)), knobs_(knobs),
          payload_(knobs.payloadBytes ? patternOfSize(*knobs.payloadBytes) : std::string()) {}

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override {
        using Clock = std::chrono::steady_clock;
        // The next echo to the same host leaves a period after the one
        // before it left, the window's events flowing meanwhile.
        if (knobs_.period && last_ && last_->first == destination && spacer_) {
            const Clock::time_point due = last_->second + *knobs_.period;
            if (Clock::now() < due)
                waitReadable(spacer_.fd(), due, [] { return false; });
        }
        last_ = {destination, Clock::now()};
        return inner_->sendEcho(destination, knobs_.payloadBytes ? payload_ : payload, options,
                                answer, knobs_.timeoutMs.value_or(timeoutMs));
    }

private:
    std::unique_ptr<EchoHandle> inner_;
    EchoKnobs knobs_;
    std::string payload_;
    Wakeup spacer_; // never rung: the wait between echoes is its timeout
    std::optional<std::pair<IpAddress, std::chrono::steady_clock::time_point>> last_;
};

class KnobbedProber final : public EchoProber {
public:
    KnobbedProber(std::unique_ptr<EchoProber> inner, const EchoKnobs& knobs)
        : inner_(std::move(inner)), knobs_(knobs),
          payload_(knobs.payloadBytes ? patternOfSize(*knobs.payloadBytes) : std::string()) {}

    void start(uint64_t run, EchoRun what) override {
        if (knobs_.payloadBytes)
            what.payload = payload_;
        if (knobs_.timeoutMs)
            what.timeoutMs = *knobs_.timeoutMs;
        inner_->start(run, std::move(what));
    }
    bool hurry(uint64_t run) override { return inner_->hurry(run); }
    std::chrono::steady_clock::time_point now() const override { return inner_->now(); }

private:
    std::unique_ptr<EchoProber> inner_;
    EchoKnobs knobs_;
    std::string payload_;
};

} // namespace

std::unique_ptr<EchoHandle> KnobbedEcho::open(QString& whyNot) {
    std::unique_ptr<EchoHandle> inner = inner_.open(whyNot);
    if (!inner)
        return nullptr;
    return std::make_unique<KnobbedHandle>(std::move(inner), knobs_);
}

std::unique_ptr<EchoProber> KnobbedEcho::openProber(std::chrono::microseconds pace,
                                                    EchoProber::Listener listener) {
    std::unique_ptr<EchoProber> inner = inner_.openProber(pace, std::move(listener));
    if (!inner)
        return nullptr;
    return std::make_unique<KnobbedProber>(std::move(inner), knobs_);
}

} // namespace fathomer
