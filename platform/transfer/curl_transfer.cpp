#include "platform/transfer/curl_transfer.h"

#include "platform/transfer/curl_library.h"
#include "platform/transfer/curl_options.h"
#include "platform/transfer/curl_reasons.h"

#include <QEventLoop>

#include <curl/curl.h>

#include <exception>
#include <system_error>
#include <thread>

namespace fathomer {

namespace {

constexpr int kPollMs = 1000; // Cancel wakes the worker sooner

// The page as it comes in, refused once it grows past the limit.
struct PageSink {
    std::string page;
    size_t limit = 0;
    bool tooLarge = false;
    int socketError = 0; // of a socket that could not be opened
};

size_t takeBytes(char* data, size_t, size_t count, void* user) {
    auto& sink = *static_cast<PageSink*>(user);
    if (count > sink.limit - sink.page.size()) {
        sink.tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    sink.page.append(data, count);
    return count;
}

// Sets the transfer up; false when this libcurl refuses any of it, since a
// transfer without its limits is not one to run. The address itself is
// checked when the transfer starts.
bool configure(CURL* easy, const QByteArray& url, const TransferLimits& limits, PageSink& sink,
               char* errors) {
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    bool ok = setTransferRules(easy, limits, errors, &sink.socketError);
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, limits.maxRedirects);
    set(CURLOPT_ACCEPT_ENCODING, ""); // what this libcurl can decode
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(limits.pageTime).count()));
    // A size the server announces is refused before anything is read.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxPageBytes));
    set(CURLOPT_WRITEFUNCTION, takeBytes);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    // An ftp server's SIZE is taken at its word: "-7" reads as 7 and the page
    // is cut there, unannounced. Read an ftp page until its data connection
    // closes instead. (Not over http, where that would wait out a kept-alive
    // connection.)
    if (isFtp(url))
        set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    return ok;
}

// Drives the transfers of `multi` until they end or `cancelled` is raised.
CURLcode drive(CURLM* multi, const std::atomic<bool>& cancelled) {
    int running = 1;
    while (running) {
        if (cancelled)
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    int left = 0;
    while (const CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            return msg->data.result;
    return CURLE_FAILED_INIT;
}

} // namespace

void CurlTransfer::MultiDeleter::operator()(void* multi) const {
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

CurlTransfer::CurlTransfer(TransferLimits limits) : limits_(limits) {}

bool CurlTransfer::setUp() {
    if (libcurlStarted() && !multi_)
        multi_.reset(curl_multi_init());
    return multi_ != nullptr;
}

CurlTransfer::~CurlTransfer() = default;

void CurlTransfer::Cancel() {
    cancelled_ = true;
    if (multi_)
        curl_multi_wakeup(multi_.get());
}

TransferResult CurlTransfer::OpenURL(const QString& url) {
    const QByteArray address = url.toUtf8();
    // libcurl reads the address up to its first NUL: refuse rather than fetch
    // a different page.
    if (address.contains('\0'))
        return {false, {}, QStringLiteral("the address is not a valid URL")};

    const QString notSetUp = QStringLiteral("the transfer could not be set up");
    if (!setUp()) {
        const QString missing = libcurlMissing();
        return {
            false, {}, missing.isEmpty() ? notSetUp : notSetUp + QStringLiteral(": ") + missing};
    }
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return {false, {}, notSetUp};
    PageSink sink;
    sink.limit = limits_.maxPageBytes;
    char errors[CURL_ERROR_SIZE] = {};
    if (!configure(easy.get(), address, limits_, sink, errors))
        return {false, {}, notSetUp};

    CURLM* multi = multi_.get();
    CURLcode code = CURLE_OK;
    {
        QEventLoop loop;
        // Joins the worker and takes the handle back however this scope is
        // left; an event handler that leaves by an exception stops it first.
        struct Run {
            CurlTransfer& owner;
            CURLM* multi;
            CURL* easy;
            int exceptions = std::uncaught_exceptions();
            std::thread worker;
            ~Run() {
                if (std::uncaught_exceptions() > exceptions)
                    owner.Cancel();
                if (worker.joinable())
                    worker.join();
                curl_multi_remove_handle(multi, easy);
                owner.executing_ = false;
            }
        } run{*this, multi, easy.get(), std::uncaught_exceptions(), {}};
        cancelled_ = false;
        executing_ = true;
        curl_multi_add_handle(multi, easy.get());
        try {
            run.worker = std::thread([&] {
                code = drive(multi, cancelled_);
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        } catch (const std::system_error& e) {
            return {false,
                    {},
                    QStringLiteral("the system could not start the transfer (") +
                        QString::fromLocal8Bit(e.code().message().c_str()) + QLatin1Char(')')};
        }
        loop.exec();
    }

    if (code == CURLE_OK && !sink.tooLarge) {
        if (const QString why = notAPage(easy.get()); !why.isEmpty())
            return {false, {}, why};
        return {true, std::move(sink.page), {}};
    }
    return {false,
            {},
            failureReason(easy.get(), {code, sink.tooLarge, errors, sink.socketError}, limits_)};
}

} // namespace fathomer
