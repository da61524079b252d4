#include "operations/watch.h"

#include "probe/destination.h"
#include "probe/echo_settings.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace fathomer {

namespace {

// Runs begin no closer together than this: ten hosts leave within 5 ms of
// their round's start, and no burst goes out at once.
constexpr std::chrono::microseconds kPace{500};

// One sample in the log on disk: its host and the sample, as they are in memory.
struct LogRecord {
    int32_t host;
    WatchSample sample;
};

} // namespace

Watch::Watch(RunServices services, WatchClock& clock, QStringList hosts, WatchSettings settings)
    : services_(services), clock_(clock), settings_(settings) {
    settings_.interval = std::clamp(settings_.interval, WatchSettings::kShortestInterval,
                                    WatchSettings::kLongestInterval);
    for (const QString& name : hosts)
        hosts_.push_back(WatchedHost{name, std::nullopt, {}, {}, {}});
    queues_.resize(hosts_.size());
    lostInARow_.assign(hosts_.size(), 0);
    // The echoes Ping sends with its settings as they start out.
    const PingSettings ping = settlePingRun(QStringLiteral("255"), QStringLiteral("32"), 0, 0);
    payload_ = ping.echo.payload;
    options_ = ping.echo.options;
}

Watch::~Watch() {
    // Its thread ends with it: no outcome is posted after this.
    prober_.reset();
}

bool Watch::start() {
    int resolved = 0;
    for (WatchedHost& host : hosts_) {
        IpAddress address;
        if (!services_.sockets.gethostbyname(host.name, address)) {
            host.whyNot = services_.sockets.lastErrorDetail();
            if (host.whyNot.isEmpty())
                host.whyNot = QStringLiteral("not found");
            continue;
        }
        if (!isHostAddress(address)) {
            host.whyNot = QStringLiteral("%1 is no host's address").arg(address.text());
            continue;
        }
        host.address = address;
        ++resolved;
    }
    if (resolved == 0) {
        whyNot_ = hosts_.size() == 1
                      ? QStringLiteral("%1: %2").arg(hosts_[0].name, hosts_[0].whyNot)
                      : QStringLiteral("none of the hosts could be found");
        return false;
    }

    EchoProber::Listener listener;
    listener.echoEnded = [this](uint64_t run, int, const EchoOutcome& outcome) {
        // From the prober's thread to the watch's.
        QMetaObject::invokeMethod(
            this, [this, run, outcome] { ended(run, outcome); }, Qt::QueuedConnection);
    };
    prober_ = services_.echo.openProber(kPace, std::move(listener));
    if (!prober_) {
        // The handle says why the socket cannot be had.
        QString why;
        if (services_.echo.open(why))
            why = QStringLiteral("the echoes cannot be sent at an interval here");
        whyNot_ = why;
        return false;
    }
    if (settings_.logEverySample) {
        log_ = std::make_unique<QTemporaryFile>();
        if (!log_->open())
            log_.reset();
    }
    startSteady_ = clock_.steadyMs();
    startWall_ = clock_.wallMs();
    startTicking(true);
    return true;
}

void Watch::startTicking(bool roundNow) {
    if (settings_.rounds > 0 && roundsSent_ >= settings_.rounds)
        return;
    ticking_ = true;
    clock_.every(settings_.interval, [this] { sendRound(); });
    if (roundNow)
        sendRound();
}

void Watch::pause() {
    ticking_ = false;
    clock_.stop();
}

void Watch::resume() {
    if (!ticking_ && prober_)
        startTicking(true);
}

void Watch::stop() {
    pause();
    prober_.reset();
    out_.clear();
}

void Watch::setInterval(std::chrono::milliseconds interval) {
    settings_.interval =
        std::clamp(interval, WatchSettings::kShortestInterval, WatchSettings::kLongestInterval);
    if (ticking_)
        clock_.every(settings_.interval, [this] { sendRound(); });
}

int64_t Watch::nowMs() const {
    return clock_.steadyMs() - startSteady_;
}

void Watch::sendRound() {
    if (!prober_ || !ticking_)
        return;
    const int round = roundsSent_++;
    Round& r = rounds_[round];
    r.samples.resize(hosts_.size());
    const int64_t atMs = nowMs();
    const int64_t wallMs = startWall_ + atMs;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (!hosts_[i].address)
            continue;
        const uint64_t run = nextRun_++;
        out_[run] = {round, static_cast<int>(i)};
        ++r.waiting;
        // The sample's time is its round's; the prober fills in the rest.
        r.samples[i] = WatchSample{atMs, wallMs, WatchSample::kLost, kWatchTimedOut};
        prober_->start(run, EchoRun{*hosts_[i].address, payload_, options_, 1, kEchoTimeoutMs,
                                    std::chrono::microseconds{0}});
    }
    if (settings_.rounds > 0 && roundsSent_ >= settings_.rounds)
        pause();
}

void Watch::ended(uint64_t run, const EchoOutcome& outcome) {
    const auto found = out_.find(run);
    if (found == out_.end())
        return; // of a watch stopped since
    const Pending pending = found->second;
    out_.erase(found);
    Round& round = rounds_[pending.round];
    WatchSample& sample = *round.samples[static_cast<size_t>(pending.host)];
    if (outcome.replies > 0 && outcome.answer.status == ipstatus::kSuccess) {
        const EchoAnswer& a = outcome.answer;
        const int64_t us = a.roundTripMicros >= 0 ? a.roundTripMicros : a.roundTripTime * 1000LL;
        sample.roundTripUs = static_cast<int32_t>(std::clamp<int64_t>(us, 0, INT32_MAX));
        sample.status = ipstatus::kSuccess;
    } else if (outcome.replies > 0) {
        sample.status = outcome.answer.status; // an ICMP error: no round trip
    }
    --round.waiting;

    // The host's samples go out in the order of its rounds: a later echo
    // may be answered while an earlier one is still waiting out its time.
    HostQueue& queue = queues_[static_cast<size_t>(pending.host)];
    queue.ended[pending.round] = sample;
    for (auto next = queue.ended.find(queue.next); next != queue.ended.end();
         next = queue.ended.find(queue.next)) {
        keep(pending.host, next->second);
        queue.ended.erase(next);
        ++queue.next;
    }
    endRounds();
}

void Watch::keep(int host, const WatchSample& sample) {
    WatchedHost& h = hosts_[static_cast<size_t>(host)];
    h.figures.add(sample);
    h.samples.push_back(sample);
    const int64_t oldest =
        sample.atMs - std::chrono::milliseconds(WatchSettings::kKeptSpan).count();
    while (!h.samples.empty() && h.samples.front().atMs < oldest)
        h.samples.pop_front();
    if (log_) {
        const LogRecord record{host, sample};
        log_->write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    emit sampled(host, sample);
    int& lost = lostInARow_[static_cast<size_t>(host)];
    lost = sample.lost() ? lost + 1 : 0;
    if (lost == 1)
        emit lossBegan(host);
}

void Watch::endRounds() {
    for (auto r = rounds_.find(roundsEnded_); r != rounds_.end() && r->second.waiting == 0;
         r = rounds_.find(roundsEnded_)) {
        const std::vector<std::optional<WatchSample>> samples = std::move(r->second.samples);
        rounds_.erase(r);
        emit roundEnded(roundsEnded_++, samples);
    }
    if (settings_.rounds > 0 && roundsEnded_ >= settings_.rounds && rounds_.empty()) {
        stop();
        emit finished();
    }
}

std::vector<std::pair<int, WatchSample>> Watch::everySample() const {
    std::vector<std::pair<int, WatchSample>> out;
    if (log_) {
        const qint64 end = log_->pos();
        const bool read = log_->seek(0);
        const QByteArray bytes = read ? log_->read(end) : QByteArray();
        log_->seek(end);
        if (read && bytes.size() == end) {
            const size_t count = static_cast<size_t>(bytes.size()) / sizeof(LogRecord);
            out.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                LogRecord record;
                std::memcpy(&record, bytes.constData() + i * sizeof record, sizeof record);
                out.emplace_back(record.host, record.sample);
            }
        }
    }
    if (out.empty())
        for (size_t h = 0; h < hosts_.size(); ++h)
            for (const WatchSample& s : hosts_[h].samples)
                out.emplace_back(static_cast<int>(h), s);
    // By round, and within a round by host: a host's late answer or timeout
    // is logged when it ends, after those of later rounds.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.atMs, a.first) < std::pair(b.second.atMs, b.first);
    });
    return out;
}

} // namespace fathomer
