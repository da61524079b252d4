#pragma once

// The download speed of the best hosts of the history: a round trip says
// how far away a host is, not how fast it serves, so the best few by average
// are timed on a real download of the link they came from.

#include "operations/history_rows.h"
#include "operations/host_links.h"
#include "platform/transfer/timed_transfers.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace fathomer {

inline constexpr int kSpeedHostsByDefault = 10;

// A host to time, with its history average, the address fetched from it
// and the address it connects to: the one its echoes went to. A host
// without one (Ping sent it none, or it was never pinged) is not timed, and
// `whyNot` says why.
struct SpeedHost {
    QString host;
    QString average;
    QString url;
    std::optional<IpAddress> address;
    QString whyNot;
};

// One host's outcome.
struct SpeedRow {
    SpeedHost host;
    TransferTiming timing;
};
using SpeedRows = std::vector<SpeedRow>;

// The address to fetch from `host`: the link it was taken from, or with a
// `path` that link's scheme and host with `path` in place of the rest. A
// host taken from no link (one typed in by hand) is fetched over http, an
// IPv6 address written bare put in brackets.
QString speedUrl(const QString& host, const QString& link, const QString& path);

// The hosts to time: the `count` best by average among those that answered
// echoes, then those that answered none (ICMP could not judge them; a
// server behind a firewall may serve well), at most `count` of those; each
// with the address `links` says its echoes went to.
std::vector<SpeedHost> speedCandidates(const HistoryRows& rows, const HostLinks& links, int count,
                                       const QString& path = {});

// Fastest first by rate; failed transfers after, in the order given.
SpeedRows fastestByRate(SpeedRows rows);

// A rate for people: "850 kB/s", "12.3 MB/s" (1000 bytes a kilobyte).
QString rateText(double bytesPerSecond);
// A rate in whole kB/s, for programs.
long long rateKilobytes(double bytesPerSecond);
// Milliseconds with one decimal, as the rows and their CSV show them.
QString millisecondsText(std::chrono::microseconds time);

// Host, average, connect and first-byte times in ms, and the rate or why
// the transfer failed: as the Download speed window shows a row.
QStringList shownCells(const SpeedRow& row);

// The rows as the window copies them: shownCells a tab apart, a row a line.
QString speedCopyText(const SpeedRows& rows);

// The rows as CSV: host, average_ms, rate_kB_s, connect_ms, first_byte_ms,
// and with `failures` a failure column and the failed rows, else only the
// rows that were timed.
QByteArray speedCsvText(const SpeedRows& rows, bool failures);

// A run of timed downloads over a list of hosts, the rows ranked as they
// come in. Driven by the event loop of the thread it was made on.
class DownloadSpeedStage {
public:
    DownloadSpeedStage(const TransferLimits& limits, const SpeedBounds& bounds);

    // Told when a row comes in and when the run ends.
    std::function<void()> changed;

    void start(std::vector<SpeedHost> hosts);
    // Ends every transfer at once: no row comes after.
    void stop();
    bool running() const { return transfers_.running(); }
    int total() const { return static_cast<int>(hosts_.size()); }
    int finished() const { return static_cast<int>(rows_.size()); }
    // The rows so far, fastest first, failures last.
    const SpeedRows& rows() const { return rows_; }

private:
    TimedTransfers transfers_;
    std::vector<SpeedHost> hosts_;
    SpeedRows rows_;
};

} // namespace fathomer
