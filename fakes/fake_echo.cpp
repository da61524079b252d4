#include "fakes/fake_echo.h"

#include "fakes/fake_prober.h"

namespace fathomer {

namespace {
class FakeHandle final : public EchoHandle {
public:
    explicit FakeHandle(FakeEcho& owner) : owner_(owner) {}
    ~FakeHandle() override { ++owner_.closed; }

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override {
        const FakeEcho::Request request{destination, std::string(payload), options, timeoutMs};
        owner_.record(request);
        if (owner_.duringWait)
            owner_.duringWait();
        const FakeEcho::Reply r = owner_.replyTo(request);
        if (r.replies)
            answer = r.answer;
        else
            answer.sendError = r.answer.sendError;
        return r.replies;
    }

private:
    FakeEcho& owner_;
};
} // namespace

std::unique_ptr<EchoHandle> FakeEcho::open(QString& why) {
    if (openFails) {
        why = whyNot;
        return nullptr;
    }
    ++opened;
    return std::make_unique<FakeHandle>(*this);
}

std::unique_ptr<EchoProber> FakeEcho::openProber(std::chrono::microseconds pace,
                                                 EchoProber::Listener listener) {
    // Only a responder can answer echoes in any order.
    if (!measuresAhead || openFails || !responder)
        return nullptr;
    ++probersOpened;
    proberPaces.push_back(pace);
    return std::make_unique<FakeProber>(*this, pace, std::move(listener));
}

void FakeEcho::record(const Request& request) {
    const std::lock_guard lock(mutex_);
    requests.push_back(request);
}

std::vector<FakeEcho::Request> FakeEcho::requestsNow() {
    const std::lock_guard lock(mutex_);
    return requests;
}

FakeEcho::Reply FakeEcho::replyTo(const Request& request) {
    const std::lock_guard lock(mutex_);
    Reply r = timeout();
    if (responder) {
        r = responder(request);
    } else if (!script.empty()) {
        r = script.front();
        script.pop_front();
    }
    if (r.replies && r.answer.roundTripTime >= request.timeoutMs)
        return timeout();
    return r;
}

void FakeEcho::ran(const ProbedRun& run) {
    const std::lock_guard lock(mutex_);
    probedRuns.push_back(run);
}

void FakeEcho::answerFromDestination(int32_t rtt) {
    responder = [rtt](const Request& q) { return success(q.destination, rtt); };
}

FakeEcho::Reply FakeEcho::success(const IpAddress& from, int32_t rtt, int16_t size) {
    return {1, {from, ipstatus::kSuccess, rtt, size}};
}

FakeEcho::Reply FakeEcho::error(const IpAddress& from, int32_t status) {
    return {1, {from, status, 0, 0}};
}

FakeEcho::Reply FakeEcho::timeout() {
    return {0, {}};
}

FakeEcho::Reply FakeEcho::notSent(int error) {
    Reply r{0, {}};
    r.answer.sendError = error;
    return r;
}

} // namespace fathomer
