// Stop during Ping all links while names ahead of the walk wait on a name
// server that never answers: the walk ends once the host shown is done, and
// the look-ups ahead are abandoned, not waited for. The names go to a
// resolver sealed in a namespace of the test's own (see
// support/resolver_sandbox.h), whose only name server is the test's.

#include "operations/harvest.h"
#include "support/dns_stub.h"
#include "support/engine_rig.h"
#include "support/resolver_sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

using namespace fathomer;
using namespace testrig;
using Clock = std::chrono::steady_clock;

namespace {

// 20 hosts named by their addresses, which answer at once, then 30 names
// that only the silent name server could resolve.
std::string pageOfSlowNames() {
    std::string page;
    for (int i = 1; i <= 20; ++i)
        page += "http://127.0.0." + std::to_string(i) + "/\n";
    for (int i = 0; i < 30; ++i)
        page += "http://slow" + std::to_string(i) + ".nowhere.example/\n";
    return page;
}

struct SlowNamesRig : RigFields {
    RecordingToolkit toolkit;
    PosixSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};

    SlowNamesRig() : RigFields(toolkit) {
        attach(probe);
        echo.measuresAhead = true;
        echo.answerFromDestination(1);
        transfer.result = {true, pageOfSlowNames(), {}};
    }
};

void checkStopLeavesTheSlowLookUpsBehind() {
    testnet::LoopbackDns silent(false);
    SlowNamesRig r;
    // Stop at the first pump of the first host shown, once a name ahead
    // has reached the name server; the time of Stop, or of the last row or
    // box after it, is when the host shown was done. The look-up threads
    // need nothing of the window to send their names, so the first pump
    // waits for one: on a loaded machine they may otherwise not have run
    // before the hosts that answer at once are all shown, and the walk
    // would reach the names with no pump left to press Stop in.
    size_t asked = 0;
    Clock::time_point lastShown = Clock::now();
    int rows = 0;
    size_t boxes = 0;
    bool firstPump = true;
    QString shownAtStop;
    r.toolkit.onPump = [&] {
        if (r.List1.count() != rows || r.toolkit.boxes.size() != boxes) {
            rows = r.List1.count();
            boxes = r.toolkit.boxes.size();
            lastShown = Clock::now();
        }
        asked += (std::exchange(firstPump, false) ? silent.takeWaiting(std::chrono::seconds(30))
                                                  : silent.take())
                     .size();
        if (asked > 0 && !r.probe.stopRequested) {
            shownAtStop = r.Text1.text();
            lastShown = Clock::now();
            r.probe.stopRequested = true;
            emptyLinkBuffers(r.links);
        }
    };
    r.toolkit.onMessage = [&] { lastShown = Clock::now(); };
    r.Text8.setText(QStringLiteral("http://page.nowhere.example/"));
    harvestCommand(r.probe, r.links);
    const auto idleAfter = Clock::now() - lastShown;

    ASSERT_GT(asked, 0u) << "names ahead went to the name server";
    EXPECT_FALSE(r.probe.busy);
    EXPECT_TRUE(r.Command5.isEnabled());
    EXPECT_EQ(r.Text1.text(), shownAtStop) << "the walk ended with the host shown at Stop";
    EXPECT_LT(r.List1.count() + static_cast<int>(r.toolkit.boxes.size()), 50);
    // The resolver gives up on the silent server after a second; idle came
    // long before.
    EXPECT_LT(idleAfter, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(idleAfter).count() << " ms";
}

} // namespace

TEST(StopAheadOfSlowNames, EndsTheWalkWithoutWaitingForTheLookUpsAhead) {
    testnet::checkInResolverSandbox("127.0.0.1 localhost\n", "fathomer-box",
                                    checkStopLeavesTheSlowLookUpsBehind);
}
