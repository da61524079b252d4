#include "ahead/kept_run.h"

#include <algorithm>
#include <limits>

namespace fathomer {

namespace {

template <class Narrow, class Wide> bool narrows(Wide value, Narrow& into) {
    if (value < std::numeric_limits<Narrow>::min() || value > std::numeric_limits<Narrow>::max())
        return false;
    into = static_cast<Narrow>(value);
    return true;
}

} // namespace

KeptRun::KeptRun(const KeptRun& other)
    : whole_(other.whole_
                 ? std::make_unique<std::vector<std::pair<int, EchoOutcome>>>(*other.whole_)
                 : nullptr),
      echoes_(other.echoes_), sent_(other.sent_), told_(other.told_) {
    if (other.slots_) {
        slots_ = std::make_unique<Slot[]>(echoes_);
        std::copy_n(other.slots_.get(), echoes_, slots_.get());
    }
}

KeptRun& KeptRun::operator=(const KeptRun& other) {
    if (this != &other)
        *this = KeptRun(other);
    return *this;
}

void KeptRun::begin(int echoes) {
    echoes_ = static_cast<uint16_t>(std::clamp(echoes, 0, 0xffff));
    slots_ = std::make_unique<Slot[]>(echoes_);
    whole_.reset();
    sent_ = told_ = 0;
}

void KeptRun::noteSent(int echo, TimePoint at) {
    if (echo != sent_ || sent_ >= echoes_)
        return;
    // An echo told already (one the system would not send) keeps its outcome.
    if (sent_ >= told_)
        slots_[sent_].sentAt = at.time_since_epoch().count();
    ++sent_;
}

bool KeptRun::compacts(const EchoOutcome& o, const IpAddress& destination, Compact& into) {
    const EchoAnswer& a = o.answer;
    if (o.replies != 0 && o.replies != 1)
        return false;
    if (a.address == IpAddress())
        into.sender = kNoSender;
    else if (a.address == destination)
        into.sender = kDestination;
    else
        return false;
    into.dataSize = a.dataSize;
    into.flags = static_cast<uint8_t>((o.replies ? kReplied : 0) | (a.refused ? kRefused : 0));
    return narrows(a.roundTripMicros, into.roundTripMicros) &&
           narrows(a.roundTripTime, into.roundTripTime) && narrows(a.status, into.status) &&
           narrows(a.sendError, into.sendError);
}

void KeptRun::noteOutcome(int echo, const EchoOutcome& outcome, const IpAddress& destination) {
    if (echo != told_ || told_ >= echoes_)
        return;
    Compact c;
    if (!compacts(outcome, destination, c)) {
        c = Compact{};
        c.flags = kWhole;
        if (!whole_)
            whole_ = std::make_unique<std::vector<std::pair<int, EchoOutcome>>>();
        whole_->emplace_back(told_, outcome);
    }
    slots_[told_++].outcome = c;
}

EchoOutcome KeptRun::outcome(int k, const IpAddress& destination) const {
    const Compact& c = slots_[static_cast<size_t>(k)].outcome;
    if (c.flags & kWhole)
        return std::find_if(whole_->begin(), whole_->end(),
                            [k](const auto& kept) { return kept.first == k; })
            ->second;
    EchoOutcome o;
    o.replies = (c.flags & kReplied) ? 1 : 0;
    EchoAnswer& a = o.answer;
    if (c.sender == kDestination)
        a.address = destination;
    a.status = c.status;
    a.roundTripTime = c.roundTripTime;
    a.dataSize = c.dataSize;
    a.roundTripMicros = c.roundTripMicros;
    a.refused = (c.flags & kRefused) != 0;
    a.sendError = c.sendError;
    return o;
}

KeptRun::TimePoint KeptRun::sentAt(int k) const {
    return TimePoint(TimePoint::duration(slots_[static_cast<size_t>(k)].sentAt));
}

} // namespace fathomer
