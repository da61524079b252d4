#include "platform/icmp/split_prober.h"

namespace fathomer {

SplitProber::SplitProber(int count, std::chrono::microseconds pace, Listener listener,
                         const Open& open)
    : listener_(std::move(listener)) {
    for (int i = 0; i < count; ++i) {
        auto lane = std::make_unique<Lane>();
        Lane* const at = lane.get();
        Listener own{
            [at](uint64_t run, int echo, const EchoOutcome& o) {
                at->told.push_back({run, echo, o});
            },
            [this, at](std::chrono::steady_clock::time_point next) { roundEnded(*at, next); },
            [at](uint64_t run, int echo, std::chrono::steady_clock::time_point when) {
                at->sent.push_back({run, echo, when});
            }};
        lane->prober = open(pace * count, std::move(own));
        if (!lane->prober)
            break;
        lanes_.push_back(std::move(lane));
    }
}

SplitProber::~SplitProber() {
    // Each prober's thread ends before the next one's, and before the lanes go.
    for (auto& lane : lanes_)
        lane->prober.reset();
}

void SplitProber::start(uint64_t run, EchoRun what) {
    const uint64_t turn = dealt_.fetch_add(1, std::memory_order_relaxed);
    lanes_[turn % lanes_.size()]->prober->start(run, std::move(what));
}

bool SplitProber::hurry(uint64_t run) {
    for (auto& lane : lanes_)
        if (lane->prober->hurry(run))
            return true;
    return false;
}

void SplitProber::roundEnded(Lane& lane, std::chrono::steady_clock::time_point next) {
    {
        const std::lock_guard lock(telling_);
        if (listener_.echoSent)
            for (const Sent& s : lane.sent)
                listener_.echoSent(s.run, s.echo, s.at);
        for (const Told& t : lane.told)
            listener_.echoEnded(t.run, t.echo, t.outcome);
        if (listener_.roundEnded)
            listener_.roundEnded(next);
    }
    lane.sent.clear();
    lane.told.clear();
}

} // namespace fathomer
