#pragma once

#include "platform/console/console_toolkit.h"
#include "platform/icmp/echo.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/transfer.h"

#include <QString>

#include <cstdio>

namespace fathomer {

enum class RankFormat {
    Text, // the host, a tab, its average in ms
    Csv,  // the rows of the history's CSV file
};

// A run of Ping all links without a window, whose ranking is the output.
struct RankRequest {
    QString url;
    RankFormat format = RankFormat::Text;
    int top = 0; // the fastest this many; 0 for every host
};

// How a rank run ended, as its exit status.
inline constexpr int kRankMeasured = 0;        // at least one host measured
inline constexpr int kRankFailed = 1;          // the page, the ICMP socket or the output failed
inline constexpr int kRankNothingMeasured = 3; // the page gave no host that could be measured

// The outside world of a rank run, chosen by whoever starts it. Messages
// and the progress bar go to the console.
struct RankServices {
    ConsoleToolkit& console;
    SocketService& sockets;
    EchoService& echo;
    Transfer& transfer;
};

// Does to the page what Ping all links does, on controls that are never
// shown, and writes the ranking to `out`, fastest first. Needs a Qt
// application object for the controls, but no display.
int rankLinks(const RankRequest& request, const RankServices& services, std::FILE* out);

} // namespace fathomer
