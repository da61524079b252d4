#pragma once

#include "platform/transfer/transfer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace fathomer {

// What ends a transfer that has gone wrong or grown too large.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer slower than lowSpeedBytes a second for lowSpeedTime is ended.
    long lowSpeedBytes = 100;
    std::chrono::seconds lowSpeedTime{30};
    // The longest one page may take, however fast it comes: a server
    // dripping bytes just above the low-speed limit would take days.
    std::chrono::seconds pageTime{120};
    // A larger page is refused, not cut short.
    size_t maxPageBytes = size_t{64} << 20;
    long maxRedirects = 10;
    // Whether the proxy named in the environment (http_proxy and its kin) is used.
    bool useProxy = true;
};

// Page transfers over libcurl: http, https and ftp only, certificates
// verified. The transfer runs on a worker thread while OpenURL waits in a
// local event loop, so the window's events keep flowing; Cancel wakes the
// worker at once.
class CurlTransfer final : public Transfer {
public:
    explicit CurlTransfer(TransferLimits limits = {});
    ~CurlTransfer() override;
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    TransferResult OpenURL(const QString& url) override;
    bool StillExecuting() const override { return executing_; }
    void Cancel() override;

private:
    bool setUp();

    struct MultiDeleter {
        void operator()(void* multi) const;
    };

    TransferLimits limits_;
    std::unique_ptr<void, MultiDeleter> multi_; // a CURLM once set up, kept for Cancel to wake
    std::atomic<bool> executing_{false};
    std::atomic<bool> cancelled_{false};
};

} // namespace fathomer
