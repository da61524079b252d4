#include "platform/icmp/windows_echo.h"

#include "platform/icmp/windows_icmp_request.h"
#include "platform/icmp/windows_prober.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWinEventNotifier>

#include "platform/system/windows_api.h"

namespace fathomer {

namespace {

// An echo handle over the library's handles, waiting for each answer with
// the window's events flowing.
class WindowsEchoHandle final : public EchoHandle {
public:
    bool opened(QString& whyNot) const { return handles_.open(whyNot); }

    int sendEcho(const IpAddress& destination, std::string_view payload,
                 const EchoRequestOptions& options, EchoAnswer& answer, int timeoutMs) override {
        if (!request_.send(handles_, destination, payload, options, timeoutMs))
            return 0;
        waitFor(request_.event());
        const EchoOutcome outcome = request_.outcome();
        if (outcome.replies)
            answer = outcome.answer;
        return outcome.replies;
    }

private:
    // Until the library has ended the echo, which its own timeout bounds.
    static void waitFor(void* event) {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) {
            ::WaitForSingleObject(event, INFINITE);
            return;
        }
        if (::WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
            return;
        QEventLoop loop;
        QWinEventNotifier notifier(event);
        QObject::connect(&notifier, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }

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
