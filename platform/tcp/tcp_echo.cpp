#include "platform/tcp/tcp_echo.h"

#include "platform/icmp/readable_wait.h"

#include <cstring>
#include <mutex>

namespace fathomer {

namespace {

// One handshake at a time, as Ping sends one echo at a time: the prober
// times it on its thread while this one waits with the window's events
// flowing.
class TcpEchoHandle final : public EchoHandle {
public:
    explicit TcpEchoHandle(const PortOf& port)
        : prober_(port, std::chrono::microseconds(0),
                  {[this](uint64_t, int, const EchoOutcome& o) {
                       {
                           const std::lock_guard lock(mutex_);
                           outcome_ = o;
                       }
                       done_.ring();
                   },
                   {},
                   {}},
                  1) {}

    bool usable() const { return prober_.running() && static_cast<bool>(done_); }

    int sendEcho(const IpAddress& destination, std::string_view, const EchoRequestOptions& options,
                 EchoAnswer& answer, int timeoutMs) override {
        {
            const std::lock_guard lock(mutex_);
            outcome_.reset();
        }
        done_.clear();
        prober_.start(++run_, EchoRun{destination, {}, options, 1, timeoutMs, {}});
        // The prober ends the handshake at its deadline; the margin only
        // covers its thread's turn.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(timeoutMs) + std::chrono::seconds(1);
        std::optional<EchoOutcome> got;
        waitReadable(done_.fd(), deadline, [&] {
            done_.clear();
            const std::lock_guard lock(mutex_);
            got = outcome_;
            return got.has_value();
        });
        if (!got || got->replies == 0)
            return 0;
        answer = got->answer;
        return 1;
    }

private:
    Wakeup done_;
    std::mutex mutex_;
    std::optional<EchoOutcome> outcome_;
    uint64_t run_ = 0;
    TcpProber prober_; // last: its thread goes before what it tells
};

} // namespace

std::unique_ptr<EchoHandle> TcpEcho::open(QString& whyNot) {
    auto handle = std::make_unique<TcpEchoHandle>(port_);
    if (!handle->usable()) {
        whyNot = QString::fromLocal8Bit(std::strerror(EMFILE));
        return nullptr;
    }
    return handle;
}

std::unique_ptr<EchoProber> TcpEcho::openProber(std::chrono::microseconds pace,
                                                EchoProber::Listener listener) {
    auto prober = std::make_unique<TcpProber>(port_, pace, std::move(listener));
    if (!prober->running())
        return nullptr;
    return prober;
}

} // namespace fathomer
