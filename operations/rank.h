#pragma once

#include "operations/echo_knobs.h"
#include "operations/host_result.h"
#include "platform/console/console_toolkit.h"
#include "platform/icmp/echo.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/transfer.h"
#include "probe/probe.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace fathomer {

enum class RankFormat {
    Text, // the host, a tab, the figure of the order asked for
    Csv,  // a header, then the host and its figures, one row a host
    Json, // one document: every host with its figures and samples
};

// What the hosts are measured by.
enum class ProbeChoice {
    Icmp, // echoes, as the window sends them
    Tcp,  // TCP handshakes in their place
    Auto, // echoes, then handshakes for every host that answered none
};

// A run of Ping all links without a window, whose ranking is the output.
struct RankRequest {
    QString url; // the page whose hosts are ranked
    RankFormat format = RankFormat::Text;
    int top = 0; // the first this many; 0 for every host
    const RankOrder* by = &kRankOrders[0];
    // When set, the hosts of this file are ranked instead of a page's, one a
    // line; "-" reads standard input.
    QString list{};
    // Ranks the best hosts by average (`top`, else 10) again by the rate of a
    // download from each: the link each came from, or `path` on every host.
    bool byRate = false;
    QString path{};
    // Echoes a host (1 to kMostEchoesPerRun), and each echo's wait, payload
    // and spacing; the window's own unless set.
    int echoes = kEchoesPerRun;
    EchoKnobs knobs{};
    // The least time between two hosts' first echoes; the window's own
    // (AheadBounds::startPace) unless set.
    std::optional<std::chrono::microseconds> startPace{};
    ProbeChoice probe = ProbeChoice::Icmp;
    uint16_t tcpPort = 0;     // every host's port for TCP; 0: each link's
    bool probeColumn = false; // the text form says which probe each row used
};

// How a rank run ended, as its exit status.
inline constexpr int kRankMeasured = 0; // at least one host measured
// The page, the list, the ICMP socket or the output failed, or the system had
// no resources for some host's look-up.
inline constexpr int kRankFailed = 1;
inline constexpr int kRankNothingMeasured = 3; // the page gave no host that could be measured
inline constexpr int kRankInterrupted = 130;   // ended by Ctrl-C or a request to end

// The outside world of a rank run, chosen by whoever starts it. Messages
// and the progress bar go to the console.
struct RankServices {
    ConsoleToolkit& console;
    SocketService& sockets;
    EchoService& echo;
    Transfer& transfer;
    std::FILE* input = stdin; // what a list named "-" is read from
    // Ends the process with a status, from anywhere in the run: an early
    // answer of --top comes while the walk still waits on a host.
    // Only the output streams are flushed: a list may be being read from
    // a pipe on the run's thread, which holds the lock of its stream.
    std::function<void(int status)> exit = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
};

// Does to the page, or the list, what Ping all links does, on controls that
// are never shown, and writes the ranking to `out`. Needs a Qt application
// object for the controls, but no display.
class RankRun {
public:
    RankRun(const RankRequest& request, const RankServices& services, std::FILE* out);
    ~RankRun();
    RankRun(const RankRun&) = delete;
    RankRun& operator=(const RankRun&) = delete;

    // Runs to the end; returns the exit status.
    int run();
    // Ends the run where it is, from any thread, run() going on meanwhile:
    // erases the progress bar, writes the ranking of every host whose
    // measurement is done (shown, or measured ahead of its turn), in rank
    // order, and says on the console that it is partial; then ends the
    // process with kRankInterrupted through the services' exit, before the
    // run's thread can write anything more. While the downloads of --by rate
    // are timed, whose figures only the run's own thread may read, it does
    // nothing on any other thread and returns false: call it on the run's
    // thread then (it waits there with its events flowing).
    bool interrupt();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// A whole run, start to end.
int rankLinks(const RankRequest& request, const RankServices& services, std::FILE* out);

} // namespace fathomer
