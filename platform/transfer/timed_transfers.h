#pragma once

#include "platform/net/ip_address.h"
#include "platform/transfer/curl_transfer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace fathomer {

// How much of each download is timed, and how many run at once.
struct SpeedBounds {
    // Reading ends at this many bytes or this long after the first byte,
    // whichever comes first: enough to see a link's rate, not a whole file.
    size_t capBytes = size_t{2} << 20;
    std::chrono::milliseconds readTime{4000};
    // A transfer that has brought no byte this long after it began has failed.
    std::chrono::milliseconds firstByteTime{8000};
    // Downloads at the same time share the user's own link: a few at most.
    int concurrency = 2;
    // Less than this, a file that ended before the cap and the read time, says
    // nothing of a rate: the time it took is that of the first packets.
    size_t leastBytes = size_t{64} << 10;
    // Nor does a whole file that came within this.
    std::chrono::milliseconds leastTime{10};
};

// What a timed download fetches, and the address it connects to: the one
// the host's echoes went to, never one libcurl looks up on its own, so the
// host timed is the host pinged (the address's family included).
struct TimedTarget {
    QString url;
    IpAddress address;
};

// How one timed download went.
struct TransferTiming {
    bool ok = false;
    QString reason; // why it failed, in words a user can act on, when not ok
    // It failed for want of this computer's own resources (descriptors,
    // memory), which says nothing of the server.
    bool localShortage = false;
    // From the start of the transfer: the connection made, the first byte of
    // the answer.
    std::chrono::microseconds connect{0};
    std::chrono::microseconds firstByte{0};
    size_t bytes = 0;          // of the body, as read
    double bytesPerSecond = 0; // from the first byte of the body to the last read
};

// Downloads of a list of addresses, a few at a time, each timed; driven by
// the event loop of the thread that made it, with libcurl's multi interface
// watching its sockets and timers there (nothing waits, nothing polls). The
// transfers keep the rules of the page transfer (protocols, certificates,
// connection limits), except that each connects to its target's address and
// no proxy stands between (what is timed is the host), and a redirect is
// followed only within the same host, whatever its scheme and port (another
// host's rate is not this host's), all of a host's requests within one time
// bound.
class TimedTransfers : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(int index, const TransferTiming& timing)>;

    TimedTransfers(TransferLimits limits, SpeedBounds bounds, QObject* parent = nullptr);
    ~TimedTransfers() override;

    // Times each of `targets`, in their order, bounds.concurrency at a time.
    // `done` is called from the event loop as each ends, with its index in
    // `targets`; it may cancel or start again. A run still going is cancelled.
    void start(const std::vector<TimedTarget>& targets, Done done);
    // Ends every transfer at once; `done` is called for none of them.
    void cancel();
    bool running() const;

    const SpeedBounds& bounds() const { return bounds_; }

private:
    struct Run;
    TransferLimits limits_;
    SpeedBounds bounds_;
    std::unique_ptr<Run> run_;
    int generation_ = 0; // counts the runs ended, so a hand-over sees its own end
};

} // namespace fathomer
