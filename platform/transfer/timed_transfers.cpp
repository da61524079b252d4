#include "platform/transfer/timed_transfers.h"

#include "platform/transfer/curl_library.h"
#include "platform/transfer/curl_options.h"
#include "platform/transfer/curl_reasons.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <deque>
#include <map>

namespace fathomer {

namespace {

using Clock = std::chrono::steady_clock;

// The host and port an address names, as libcurl reads them; empty when it
// names none.
QString hostAndPort(const char* url) {
    CURLU* parsed = curl_url();
    char* host = nullptr;
    char* port = nullptr;
    QString out;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out = QString::fromUtf8(host).toLower() + QLatin1Char(':') + QString::fromUtf8(port);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return out;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::chrono::microseconds infoTime(CURL* easy, CURLINFO info) {
    curl_off_t value = 0;
    curl_easy_getinfo(easy, info, &value);
    return std::chrono::microseconds(value);
}

} // namespace

// One download being timed.
struct Job {
    int index = 0;
    QByteArray url;
    EasyHandle easy;
    char errors[CURL_ERROR_SIZE] = {};
    const SpeedBounds* bounds = nullptr;
    Clock::time_point began;
    Clock::time_point first; // the first byte of the body
    Clock::time_point last;  // the last read
    size_t bytes = 0;
    size_t firstChunk = 0; // bytes that came with the first
    bool capped = false;   // ended at the byte cap
    bool timeUp = false;   // ended at the read time
    bool noData = false;   // ended with no byte in time
    long redirects = 0;

    void restart() {
        began = Clock::now();
        bytes = firstChunk = 0;
        capped = timeUp = noData = false;
        errors[0] = '\0';
    }

    // Whether reading is over by the bounds, noted as why.
    bool overTime(Clock::time_point now) {
        if (bytes > 0)
            timeUp = timeUp || now - first >= bounds->readTime;
        else
            noData = noData || now - began >= bounds->firstByteTime;
        return timeUp || noData;
    }

    static size_t take(char*, size_t, size_t count, void* user) {
        auto& job = *static_cast<Job*>(user);
        const Clock::time_point now = Clock::now();
        if (job.bytes == 0) {
            job.first = now;
            job.firstChunk = count;
        }
        job.bytes += count;
        job.last = now;
        job.capped = job.bytes >= job.bounds->capBytes;
        // A short count ends the transfer; what was read is the measurement.
        return job.capped || job.overTime(now) ? 0 : count;
    }

    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& job = *static_cast<Job*>(user);
        return job.overTime(Clock::now()) ? 1 : 0;
    }

    double rate(CURL* easy) const {
        // A transfer ended by the clock read until then, also if the server
        // had stopped sending: a stall is not rewarded.
        const Clock::time_point end = timeUp ? Clock::now() : last;
        const double span = seconds(end - first);
        if (span >= 0.001 && bytes > firstChunk)
            return static_cast<double>(bytes - firstChunk) / span;
        // All of it came at once: libcurl's rate over the whole transfer.
        curl_off_t whole = 0;
        curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &whole);
        return static_cast<double>(whole);
    }
};

struct TimedTransfers::Run {
    TimedTransfers& owner;
    const TransferLimits& limits;
    const SpeedBounds& bounds;
    Done done;
    QStringList urls;
    MultiHandle multi;
    QTimer timer;   // libcurl's own timeouts
    QTimer deliver; // hands finished timings over from a fresh call of the event loop
    std::deque<int> waiting;
    std::map<CURL*, std::unique_ptr<Job>> jobs;
    std::deque<std::pair<int, TransferTiming>> finished;
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
    };
    std::map<curl_socket_t, Watch> watches;
    bool closing = false;

    Run(TimedTransfers& o, const QStringList& list, Done d)
        : owner(o), limits(o.limits_), bounds(o.bounds_), done(std::move(d)), urls(list) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &owner, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        deliver.setSingleShot(true);
        QObject::connect(&deliver, &QTimer::timeout, &owner, [this] { handOver(); });
        for (int i = 0; i < urls.size(); ++i)
            waiting.push_back(i);
    }

    ~Run() {
        closing = true;
        for (auto& [easy, job] : jobs)
            curl_multi_remove_handle(multi.get(), easy);
        jobs.clear();
        multi.reset();
    }

    bool begin() {
        if (libcurlStarted())
            multi.reset(curl_multi_init());
        if (!multi)
            return false;
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &Run::onSocket);
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, static_cast<void*>(this));
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, &Run::onTimer);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, static_cast<void*>(this));
        fill();
        return true;
    }

    // Starts waiting transfers until bounds.concurrency run.
    void fill() {
        while (!waiting.empty() &&
               static_cast<int>(jobs.size()) < std::max(1, bounds.concurrency)) {
            const int index = waiting.front();
            waiting.pop_front();
            auto job = std::make_unique<Job>();
            job->index = index;
            job->url = urls[index].toUtf8();
            job->bounds = &bounds;
            job->easy.reset(curl_easy_init());
            QString whyNot;
            if (job->url.contains('\0'))
                whyNot = QStringLiteral("the address is not a valid URL");
            else if (!job->easy || !configure(*job))
                whyNot = QStringLiteral("the transfer could not be set up");
            if (!whyNot.isEmpty()) {
                finish(index, {.ok = false, .reason = whyNot});
                continue;
            }
            job->restart();
            CURL* easy = job->easy.get();
            jobs.emplace(easy, std::move(job));
            curl_multi_add_handle(multi.get(), easy);
        }
    }

    bool configure(Job& job) {
        CURL* easy = job.easy.get();
        bool ok = setTransferRules(easy, limits, job.errors);
        const auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
        };
        set(CURLOPT_URL, job.url.constData());
        // Redirects are looked at here: only one to the same host is followed.
        set(CURLOPT_FOLLOWLOCATION, 0L);
        // The bytes on the wire are what is timed, not what they decode to.
        set(CURLOPT_TIMEOUT_MS,
            static_cast<long>(
                (bounds.firstByteTime + bounds.readTime + std::chrono::seconds(1)).count()));
        set(CURLOPT_WRITEFUNCTION, &Job::take);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&job));
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Job::progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&job));
        set(CURLOPT_PRIVATE, static_cast<void*>(&job));
        if (isFtp(job.url))
            set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        return ok;
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
        static_cast<Run*>(user)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* user) {
        auto& run = *static_cast<Run*>(user);
        if (timeoutMs < 0)
            run.timer.stop();
        else
            run.timer.start(static_cast<int>(std::min<long>(timeoutMs, 1 << 30)));
        return 0;
    }

    // Watches `socket` for what libcurl waits on. A notifier let go of may be
    // the one whose signal is being handled, so it goes at the next turn of
    // the event loop, and is switched off at once.
    void watch(curl_socket_t socket, int what) {
        if (closing)
            return;
        Watch& w = watches[socket];
        const auto letGo = [](std::unique_ptr<QSocketNotifier>& n) {
            if (n) {
                n->setEnabled(false);
                n.release()->deleteLater();
            }
        };
        const auto want = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type,
                              int selected) {
            if (!n) {
                n = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(n.get(), &QSocketNotifier::activated, &owner,
                                 [this, socket, selected] { act(socket, selected); });
            }
            n->setEnabled(true);
        };
        if (what == CURL_POLL_REMOVE) {
            letGo(w.read);
            letGo(w.write);
            watches.erase(socket);
            return;
        }
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
            want(w.read, QSocketNotifier::Read, CURL_CSELECT_IN);
        else if (w.read)
            w.read->setEnabled(false);
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
            want(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
        else if (w.write)
            w.write->setEnabled(false);
    }

    void act(curl_socket_t socket, int selected) {
        int running = 0;
        curl_multi_socket_action(multi.get(), socket, selected, &running);
        int left = 0;
        while (const CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE)
                ended(msg->easy_handle, msg->data.result);
        fill();
    }

    void ended(CURL* easy, CURLcode code) {
        const auto found = jobs.find(easy);
        if (found == jobs.end())
            return;
        Job& job = *found->second;
        curl_multi_remove_handle(multi.get(), easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK && status >= 300 && status < 400 && followed(job))
            return;
        TransferTiming t = timing(job, code, status);
        const int index = job.index;
        jobs.erase(found);
        finish(index, std::move(t));
    }

    // Follows a redirect to the same host; false when it is not followed.
    bool followed(Job& job) {
        CURL* easy = job.easy.get();
        const char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (!location || hostAndPort(location) != hostAndPort(job.url.constData()) ||
            job.redirects >= limits.maxRedirects)
            return false;
        ++job.redirects;
        job.url = location;
        if (curl_easy_setopt(easy, CURLOPT_URL, job.url.constData()) != CURLE_OK)
            return false;
        job.restart();
        curl_multi_add_handle(multi.get(), easy);
        return true;
    }

    TransferTiming timing(Job& job, CURLcode code, long status) {
        CURL* easy = job.easy.get();
        TransferTiming t;
        t.connect = infoTime(easy, CURLINFO_CONNECT_TIME_T);
        t.firstByte = infoTime(easy, CURLINFO_STARTTRANSFER_TIME_T);
        t.bytes = job.bytes;
        const bool timedOut = code == CURLE_OPERATION_TIMEDOUT;
        const bool read = job.bytes > 0 && (code == CURLE_OK || job.capped || job.timeUp ||
                                            (timedOut && !job.noData));
        if (read && (code == CURLE_OK || status < 300)) {
            t.ok = true;
            job.timeUp = job.timeUp || timedOut;
            t.bytesPerSecond = job.rate(easy);
            return t;
        }
        if (code == CURLE_OK && status >= 300 && status < 400) {
            const char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            t.reason = location ? QStringLiteral("the server redirects to another host (%1)")
                                      .arg(QString::fromUtf8(location))
                                : notAPage(easy);
            if (location && job.redirects >= limits.maxRedirects &&
                hostAndPort(location) == hostAndPort(job.url.constData()))
                t.reason = QStringLiteral("the page redirects more than %1 times")
                               .arg(limits.maxRedirects);
        } else if (code == CURLE_OK) {
            t.reason = QStringLiteral("the server sent no data");
        } else if (job.noData || timedOut) {
            const QString within = QString::number(seconds(bounds.firstByteTime), 'g', 3);
            t.reason = t.connect.count() > 0
                           ? QStringLiteral("timed out: no data came within %1 s").arg(within)
                           : QStringLiteral("timed out: the server did not answer within %1 s")
                                 .arg(within);
        } else {
            t.reason = failureReason(easy, {code, false, job.errors}, limits);
        }
        return t;
    }

    void finish(int index, TransferTiming t) {
        finished.emplace_back(index, std::move(t));
        deliver.start(0);
    }

    // Hands each finished timing to `done`, which may end or replace this run.
    void handOver() {
        const QPointer<TimedTransfers> o(&owner);
        const int generation = owner.generation_;
        while (!finished.empty()) {
            auto [index, t] = std::move(finished.front());
            finished.pop_front();
            done(index, t);
            if (!o || o->generation_ != generation)
                return;
        }
    }

    bool over() const { return jobs.empty() && waiting.empty() && finished.empty(); }
};

TimedTransfers::TimedTransfers(TransferLimits limits, SpeedBounds bounds, QObject* parent)
    : QObject(parent), limits_(limits), bounds_(bounds) {}

TimedTransfers::~TimedTransfers() = default;

void TimedTransfers::start(const QStringList& urls, Done done) {
    cancel();
    run_ = std::make_unique<Run>(*this, urls, std::move(done));
    if (!run_->begin()) {
        const QString missing = libcurlMissing();
        QString why = QStringLiteral("the transfer could not be set up");
        if (!missing.isEmpty())
            why += QStringLiteral(": ") + missing;
        for (int i : run_->waiting)
            run_->finish(i, {.ok = false, .reason = why});
        run_->waiting.clear();
    }
}

void TimedTransfers::cancel() {
    ++generation_;
    run_.reset();
}

bool TimedTransfers::running() const {
    return run_ && !run_->over();
}

} // namespace fathomer
