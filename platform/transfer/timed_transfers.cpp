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

// The host an address names, as libcurl reads it; empty when it names none.
QString hostOf(const char* url) {
    CURLU* parsed = curl_url();
    char* host = nullptr;
    QString out;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        out = QString::fromUtf8(host).toLower();
    curl_free(host);
    curl_url_cleanup(parsed);
    return out;
}

// `location` read against `base`, as a browser follows a relative redirect.
QByteArray resolvedAgainst(const QByteArray& base, const QByteArray& location) {
    CURLU* parsed = curl_url();
    char* url = nullptr;
    QByteArray out;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, base.constData(), 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, location.constData(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &url, 0) == CURLUE_OK)
        out = url;
    curl_free(url);
    curl_url_cleanup(parsed);
    return out;
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's rule for connecting every host and port of a transfer to
// `address`, on the port the URL names: "::ADDRESS:".
QByteArray connectToRule(const IpAddress& address) {
    const QString host =
        address.isV6() ? QLatin1Char('[') + address.text() + QLatin1Char(']') : address.text();
    return QByteArrayLiteral("::") + host.toLatin1() + ':';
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
    IpAddress address; // where every request of the host connects
    CurlList connectTo;
    bool ftp = false;
    EasyHandle easy;
    char errors[CURL_ERROR_SIZE] = {};
    const SpeedBounds* bounds = nullptr;
    Clock::time_point began; // the host's first request: one time bound covers them all
    Clock::time_point first; // the first byte of the body
    Clock::time_point last;  // the last read
    size_t bytes = 0;
    size_t firstChunk = 0;     // bytes that came with the first
    bool capped = false;       // ended at the byte cap
    bool timeUp = false;       // ended at the read time
    bool noData = false;       // ended with no byte in time
    bool redirectBody = false; // a redirect's body came, and was not read
    int socketError = 0;       // of a socket that could not be opened
    QByteArray location;       // the latest answer's Location header
    long redirects = 0;

    // Before each request of the host.
    void restart() {
        location.clear();
        bytes = firstChunk = 0;
        capped = timeUp = noData = redirectBody = false;
        errors[0] = '\0';
    }

    // The longest all the host's requests may take together.
    std::chrono::milliseconds wholeTime() const {
        return bounds->firstByteTime + bounds->readTime + std::chrono::seconds(1);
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
        if (job.bytes == 0 && !job.ftp) {
            // Where a redirect points is all it says: its body, however slowly
            // it comes, is not read.
            long status = 0;
            curl_easy_getinfo(job.easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status >= 300 && status < 400) {
                job.redirectBody = true;
                return 0;
            }
        }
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

    // Keeps the Location of the latest answer, which libcurl does not give
    // for a transfer ended before its body.
    static size_t header(char* data, size_t, size_t count, void* user) {
        auto& job = *static_cast<Job*>(user);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(count)).trimmed();
        if (line.startsWith("HTTP/"))
            job.location.clear();
        else if (line.toLower().startsWith("location:"))
            job.location = line.mid(9).trimmed();
        return count;
    }

    // Where the redirect just answered points, as an absolute address.
    QByteArray redirectUrl() const {
        const char* given = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &given);
        if (given)
            return given;
        return location.isEmpty() ? QByteArray() : resolvedAgainst(url, location);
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
    std::vector<TimedTarget> targets;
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

    Run(TimedTransfers& o, const std::vector<TimedTarget>& list, Done d)
        : owner(o), limits(o.limits_), bounds(o.bounds_), done(std::move(d)), targets(list) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &owner, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        deliver.setSingleShot(true);
        QObject::connect(&deliver, &QTimer::timeout, &owner, [this] { handOver(); });
        for (int i = 0; i < static_cast<int>(targets.size()); ++i)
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
            job->url = targets[static_cast<size_t>(index)].url.toUtf8();
            job->address = targets[static_cast<size_t>(index)].address;
            job->ftp = isFtp(job->url);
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
            job->began = Clock::now();
            CURL* easy = job->easy.get();
            jobs.emplace(easy, std::move(job));
            curl_multi_add_handle(multi.get(), easy);
        }
    }

    bool configure(Job& job) {
        CURL* easy = job.easy.get();
        bool ok = setTransferRules(easy, limits, job.errors, &job.socketError);
        const auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
        };
        set(CURLOPT_URL, job.url.constData());
        // The host pinged is the host timed: every request connects to the
        // address its echoes went to, straight and not through a proxy.
        job.connectTo.reset(curl_slist_append(nullptr, connectToRule(job.address).constData()));
        ok = ok && job.connectTo;
        set(CURLOPT_CONNECT_TO, job.connectTo.get());
        set(CURLOPT_PROXY, "");
        // Redirects are looked at here: only one to the same host is followed.
        set(CURLOPT_FOLLOWLOCATION, 0L);
        // The bytes on the wire are what is timed, not what they decode to.
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(job.wholeTime().count()));
        set(CURLOPT_WRITEFUNCTION, &Job::take);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&job));
        set(CURLOPT_HEADERFUNCTION, &Job::header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&job));
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Job::progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&job));
        set(CURLOPT_PRIVATE, static_cast<void*>(&job));
        if (job.ftp)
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
        // A redirect whose body was left unread ended on purpose.
        const bool redirect = !job.ftp && status >= 300 && status < 400 &&
                              (code == CURLE_OK || (job.redirectBody && code == CURLE_WRITE_ERROR));
        if (redirect && followed(job))
            return;
        TransferTiming t = timing(job, redirect ? CURLE_OK : code, status);
        const int index = job.index;
        jobs.erase(found);
        finish(index, std::move(t));
    }

    // Follows a redirect to the same host, whatever its scheme and port, in
    // what is left of the host's time; false when it is not followed.
    bool followed(Job& job) {
        CURL* easy = job.easy.get();
        const QByteArray location = job.redirectUrl();
        if (location.isEmpty() || hostOf(location.constData()) != hostOf(job.url.constData()) ||
            job.redirects >= limits.maxRedirects)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            job.wholeTime() - (Clock::now() - job.began));
        if (left.count() <= 0 || Clock::now() - job.began >= bounds.firstByteTime) {
            job.noData = true;
            return false;
        }
        ++job.redirects;
        job.url = location;
        job.ftp = isFtp(job.url);
        if (curl_easy_setopt(easy, CURLOPT_URL, job.url.constData()) != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK)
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
            job.timeUp = job.timeUp || timedOut;
            // A whole file that was small, or came at once, took the time of
            // its first packets: no rate can be read from it.
            if (!job.capped && !job.timeUp &&
                (job.bytes < bounds.leastBytes || job.last - job.first < bounds.leastTime)) {
                t.reason = QStringLiteral("too small to time (%1 bytes)").arg(job.bytes);
                return t;
            }
            t.ok = true;
            t.bytesPerSecond = job.rate(easy);
            return t;
        }
        if (job.noData || timedOut) {
            const QString within = QString::number(seconds(bounds.firstByteTime), 'g', 3);
            t.reason = t.connect.count() > 0 || job.redirects > 0
                           ? QStringLiteral("timed out: no data came within %1 s").arg(within)
                           : QStringLiteral("timed out: the server did not answer within %1 s")
                                 .arg(within);
        } else if (code == CURLE_OK && status >= 300 && status < 400) {
            const QByteArray location = job.redirectUrl();
            t.reason = !location.isEmpty()
                           ? QStringLiteral("the server redirects to another host (%1)")
                                 .arg(QString::fromUtf8(location))
                           : notAPage(easy);
            if (!location.isEmpty() && job.redirects >= limits.maxRedirects &&
                hostOf(location.constData()) == hostOf(job.url.constData()))
                t.reason = QStringLiteral("the page redirects more than %1 times")
                               .arg(limits.maxRedirects);
        } else if (code == CURLE_OK) {
            t.reason = QStringLiteral("the server sent no data");
        } else {
            const TransferOutcome outcome{code, false, job.errors, job.socketError};
            t.reason = failureReason(easy, outcome, limits);
            t.localShortage = localShortage(easy, outcome);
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

void TimedTransfers::start(const std::vector<TimedTarget>& targets, Done done) {
    cancel();
    run_ = std::make_unique<Run>(*this, targets, std::move(done));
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
