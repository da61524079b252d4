#pragma once

// Watching a few hosts over time: one echo to each every interval, through
// the prober Ping all links measures with, each sample kept for the longest
// span a graph shows and counted in its host's figures.

#include "operations/watch_clock.h"
#include "operations/watch_statistics.h"
#include "platform/icmp/echo.h"
#include "probe/probe.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace fathomer {

// The status a watch gives an echo that got no answer in its wait.
inline constexpr int32_t kWatchTimedOut = 11010;

struct WatchSettings {
    static constexpr int kMostHosts = 10;
    static constexpr std::chrono::milliseconds kShortestInterval{200};
    static constexpr std::chrono::milliseconds kLongestInterval{10000};
    // The longest span a graph of the watch shows: samples older than this
    // are let go, so what the watch holds is bounded however long it runs.
    static constexpr std::chrono::minutes kKeptSpan{15};

    std::chrono::milliseconds interval{1000};
    int rounds = 0; // 0: until stopped
    // Every sample also goes to a file on disk, for a CSV file of the whole
    // watch; without it only the kept span can be written.
    bool logEverySample = false;
};

// A watched host: the name it was given, where its echoes go, and what they
// came to.
struct WatchedHost {
    QString name;
    std::optional<IpAddress> address; // none when the name did not resolve
    QString whyNot;                   // why it did not
    WatchStatistics figures;          // of the whole watch
    std::deque<WatchSample> samples;  // of the kept span, oldest first
};

class Watch final : public QObject {
    Q_OBJECT
public:
    Watch(RunServices services, WatchClock& clock, QStringList hosts, WatchSettings settings);
    ~Watch() override;

    // Resolves the hosts, opens the prober and sends the first round. False
    // when nothing can be watched, with the reason in whyNot(): no host
    // resolved, or no ICMP socket.
    bool start();
    // No further rounds; the echoes out still end and are counted.
    void pause();
    // Rounds again, the first at once.
    void resume();
    // Ends the watch: no further rounds, the echoes out are dropped.
    void stop();

    bool running() const { return ticking_; }
    bool stopped() const { return !prober_; }
    QString whyNot() const { return whyNot_; }
    const std::vector<WatchedHost>& hosts() const { return hosts_; }
    const WatchSettings& settings() const { return settings_; }
    void setInterval(std::chrono::milliseconds interval);
    // Ms from the start, on the watch's steady clock.
    int64_t nowMs() const;
    // The wall-clock time of the start, ms since the epoch.
    int64_t startWallMs() const { return startWall_; }
    int roundsSent() const { return roundsSent_; }

    // Every sample, each with the index of its host, in the order they were
    // kept: from the log on disk when it is kept, else from the kept span.
    std::vector<std::pair<int, WatchSample>> everySample() const;

signals:
    // A host's next sample, in the order of its rounds.
    void sampled(int host, const WatchSample& sample);
    // Every host's echo of round `round` (from 0) has ended, and the rounds
    // before it have: each host's sample of it, none for a host that was
    // not sent one (its name did not resolve).
    void roundEnded(int round, const std::vector<std::optional<WatchSample>>& samples);
    // A host that answered (or had sent nothing yet) has lost an echo.
    void lossBegan(int host);
    // The rounds asked for are all sent and ended.
    void finished();

private:
    struct Pending {
        int round;
        int host;
    };
    struct Round {
        int waiting = 0; // echoes out
        std::vector<std::optional<WatchSample>> samples;
    };
    // What a host's echoes ended with, kept until the rounds before it have.
    struct HostQueue {
        int next = 0; // the round whose sample is told next
        std::unordered_map<int, WatchSample> ended;
    };

    void sendRound();
    void ended(uint64_t run, const EchoOutcome& outcome);
    void keep(int host, const WatchSample& sample);
    void endRounds();
    void startTicking(bool roundNow);

    RunServices services_;
    WatchClock& clock_;
    WatchSettings settings_;
    std::vector<WatchedHost> hosts_;
    std::vector<HostQueue> queues_;
    std::vector<int> lostInARow_;
    std::unique_ptr<EchoProber> prober_;
    QString whyNot_;
    std::string payload_;
    EchoRequestOptions options_;

    int64_t startSteady_ = 0;
    int64_t startWall_ = 0;
    bool ticking_ = false;
    int roundsSent_ = 0;
    int roundsEnded_ = 0;
    std::unordered_map<int, Round> rounds_; // sent, not yet ended
    std::unordered_map<uint64_t, Pending> out_;
    uint64_t nextRun_ = 1;

    std::unique_ptr<QTemporaryFile> log_;
};

} // namespace fathomer
