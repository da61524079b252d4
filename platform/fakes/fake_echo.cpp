#include "platform/fakes/fake_echo.h"

#include <cstring>

namespace fathomer {

namespace {
class FakeHandle final : public EchoHandle {
public:
    explicit FakeHandle(FakeEcho& owner) : owner_(owner) {}
    ~FakeHandle() override { ++owner_.closed; }

    int sendEcho(uint32_t destination, std::string_view payload, const EchoRequestOptions& options,
                 EchoAnswer& answer, int timeoutMs) override {
        owner_.requests.push_back({destination, std::string(payload), options, timeoutMs});
        if (owner_.duringWait)
            owner_.duringWait();
        FakeEcho::Reply r;
        if (owner_.responder) {
            r = owner_.responder(owner_.requests.back());
        } else if (!owner_.script.empty()) {
            r = owner_.script.front();
            owner_.script.pop_front();
        } else {
            r = FakeEcho::timeout();
        }
        if (r.replies)
            answer = r.answer;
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

void FakeEcho::answerFromDestination(int32_t rtt) {
    responder = [rtt](const Request& q) {
        std::array<uint8_t, 4> from;
        std::memcpy(from.data(), &q.destination, from.size());
        return success(from, rtt);
    };
}

FakeEcho::Reply FakeEcho::success(std::array<uint8_t, 4> from, int32_t rtt, int16_t size) {
    return {1, {from, ipstatus::kSuccess, rtt, size}};
}

FakeEcho::Reply FakeEcho::error(std::array<uint8_t, 4> from, int32_t status) {
    return {1, {from, status, 0, 0}};
}

FakeEcho::Reply FakeEcho::timeout() {
    return {0, {}};
}

} // namespace fathomer
