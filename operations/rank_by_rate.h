#pragma once

#include "operations/download_speed.h"
#include "operations/host_result.h"
#include "platform/console/console_toolkit.h"

#include <cstdio>
#include <vector>

namespace fathomer {

// What a ranking by download rate is given besides the hosts measured.
struct RateRequest {
    int hosts = kSpeedHostsByDefault; // the best this many by average are timed
    QString path;                     // fetched from every host; empty: each host's link
    bool csv = false;                 // CSV instead of text
    TransferLimits limits;
    SpeedBounds bounds;
};

// The second stage of a rank run: times a download from the best of the
// measured `hosts` by average and writes them to `out` fastest first by rate,
// "host<TAB>average<TAB>rate in kB/s" a line (or CSV with the connect and
// first-byte times too); those whose download failed go to the console after
// it, each with its reason. Runs an event loop until the downloads end.
class RateRanking {
public:
    RateRanking(const RateRequest& request, ConsoleToolkit& console)
        : request_(request), console_(console), stage_(request.limits, request.bounds) {}

    // Returns an exit status of a rank run (kRankMeasured when a download was timed).
    int run(const std::vector<HostResult>& hosts, const HostLinks& links, std::FILE* out);
    // Writes what was timed so far, as run() does at its end.
    int write(std::FILE* out);

private:
    RateRequest request_;
    ConsoleToolkit& console_;
    DownloadSpeedStage stage_;
};

} // namespace fathomer
