#include "platform/icmp/windows_echo.h"

#include "platform/icmp/windows_icmp_request.h"
#include "platform/icmp/windows_prober.h"

#include "platform/system/windows_api.h"
#include "platform/threads/off_window_thread.h"

namespace fathomer {

namespace {

// An echo handle over the library's handles, waiting for each answer with
// the window's events flowing.
class WindowsEchoHandle final : public EchoHandle {
public:
    bool opened(QString& whyNot) const { return handles_.open(whyNot); }

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override {
        if (!request_.send(handles_, destination, payload, options, timeoutMs)) {
            answer.sendError = request_.sendError();
            return 0;
        }
        // Until the library has ended the echo, which its own timeout bounds,
        // on a thread of its own while the window's events flow.
        offWindowThread([&] { return ::WaitForSingleObject(request_.event(), INFINITE); });
        const EchoOutcome outcome = request_.outcome();
        if (outcome.replies)
            answer = outcome.answer;
        return outcome.replies;
    }

private:
    IcmpHandles handles_;
    IcmpRequest request_;
};

} // namespace

std::unique_ptr<EchoHandle> WindowsEcho::open(QString& whyNot) {
    auto handle = std::make_unique<WindowsEchoHandle>();
    if (!handle->opened(whyNot))
        return nullptr;
    return handle;
}

std::unique_ptr<EchoProber> WindowsEcho::openProber(std::chrono::microseconds pace,
                                                    EchoProber::Listener listener) {
    auto prober = std::make_unique<WindowsProber>(pace, std::move(listener));
    if (!prober->running())
        return nullptr;
    return prober;
}

} // namespace fathomer
