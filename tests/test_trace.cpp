// The Trace command through fake services: hop lines and their numbers, the
// completion line, silent routers, Stop, the failures before the first probe
// and the state a trace leaves alone.

#include "operations/ping.h"
#include "operations/trace.h"
#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace testrig;

namespace {

using Address = std::array<uint8_t, 4>;
// The trace tests rely on the fake resolver giving this address for "target". The responder
// answers with it too, because a trace ends when the replying address is the one it was sent to.
constexpr Address kTarget{10, 0, 0, 1};

// The TTL becomes the third octet, so the address itself shows which probe drew the answer:
// router(3) is 10.1.3.1. The cast keeps the value whole up to 255, the highest TTL a trace uses.
Address router(int ttl) {
    return {10, 1, static_cast<uint8_t>(ttl), 1};
}
QString routerText(int ttl) {
    return QStringLiteral("10.1.%1.1").arg(ttl);
}

// A fake network: the router at each TTL below `targetTtl` reports the TTL
// expired, the target answers from `targetTtl` on (never when it is 0).
// lost[ttl] probes at that TTL go unanswered before it answers; -1: all.
FakeEcho& route(FakeEcho& echo, int targetTtl, std::map<int, int> lost = {}) {
    // The count of lost probes sits behind a shared pointer because the lambda captures by value
    // and its own copies are const. Every copy of the responder then advances the same counts, and
    // each call of route() starts them afresh.
    auto seen = std::make_shared<std::map<int, int>>();
    echo.responder = [=](const FakeEcho::Request& q) {
        const int ttl = q.options.ttl;
        const auto it = lost.find(ttl);
        // A negative count is tested first, so such a TTL stays silent without being counted.
        // Otherwise the old count is compared and then raised: with lost[3] = 2, the probes at TTL
        // 3 see 0 and 1 and time out, and the third sees 2 and is answered. This stands before the
        // target check so that the target can lose answers as well.
        if (it != lost.end() && (it->second < 0 || (*seen)[ttl]++ < it->second))
            return FakeEcho::timeout();
        if (targetTtl != 0 && ttl >= targetTtl)
            return FakeEcho::success(kTarget, 1);
        return FakeEcho::error(router(ttl), ipstatus::kTtlExpiredTransit);
    };
    return echo;
}

// The TTLs in the order of sending, with repeats kept, so that one comparison shows both the path
// of a trace and its retries.
std::vector<int> ttlsSent(const FakeEcho& echo) {
    std::vector<int> out;
    for (const auto& q : echo.requests)
        out.push_back(q.options.ttl);
    return out;
}

// What must hold after a trace however it ended: the plain caption, the operation buttons usable
// again, Stop disabled and both probe flags down. Tests of failures and of Stop end with it too,
// since a path that returns early could leave the window locked.
void expectIdle(const EngineRig& r) {
    EXPECT_EQ(r.caption.text(), "Fathomer");
    EXPECT_TRUE(r.Command1.isEnabled() && r.Command2.isEnabled() && r.Command3.isEnabled() &&
                r.Command5.isEnabled());
    EXPECT_FALSE(r.Command6.isEnabled());
    EXPECT_FALSE(r.probe.busy);
    EXPECT_FALSE(r.probe.TraceMode);
}

// traceCommand returns only when the trace is over, so callers can check the results straight
// away. Anything that has to happen during a trace goes into echo.duringWait.
void trace(EngineRig& r, const QString& host = QStringLiteral("target")) {
    r.Text1.setText(host);
    traceCommand(r.probe);
}

} // namespace

TEST(Trace, CompletedTraceListsEveryAnsweringHop) {
    EngineRig r;
    // A router that reports the host unreachable is still a hop like any other.
    r.echo.script = {FakeEcho::error({10, 0, 1, 2}, ipstatus::kTtlExpiredTransit),
                     FakeEcho::error({10, 0, 2, 2}, ipstatus::kDestHostUnreachable),
                     FakeEcho::success(kTarget, 4)};
    trace(r);
    // The full text pins the CRLF line ends and the empty lines around the hops, which r.lines()
    // would show only as list entries.
    EXPECT_EQ(r.Text3.text(), "Tracing Route to 10.0.0.1:\r\n"
                              "\r\n"
                              "  Hop # 01  10.0.1.2\r\n"
                              "  Hop # 02  10.0.2.2\r\n"
                              "  Hop # 03  10.0.0.1\r\n"
                              "\r\n"
                              "Route Trace has Completed\r\n"
                              "\r\n");
    // The first probe goes out with TTL 2, so the hop number is the TTL less one: the answer to
    // TTL 4 stands as hop 03. The router next to the source is never listed.
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 3, 4}));
    for (const auto& q : r.echo.requests) {
        EXPECT_EQ(q.destination, IpAddress(10, 0, 0, 1));
        EXPECT_EQ(q.timeoutMs, 2700);
        EXPECT_EQ(q.payload, "abcdefghijklmnopqrstuvwabcdefghi");
    }
    EXPECT_TRUE(r.toolkit.boxes.empty());
    // One echo handle serves all three probes and is closed once. A handle opened for each probe
    // would give 3 here.
    EXPECT_EQ(r.echo.opened, 1);
    EXPECT_EQ(r.echo.closed, 1);
    EXPECT_EQ(r.sockets.cleanups, 1);
    expectIdle(r);
}

TEST(Trace, HostTwoHopsAwayAnswersTheFirstProbe) {
    EngineRig r;
    // The target answers from TTL 2 on, which is the lowest TTL sent, so the trace is complete
    // after a single probe.
    route(r.echo, 2);
    trace(r);
    EXPECT_EQ(r.lines(), QStringList({"Tracing Route to 10.0.0.1:", "", "  Hop # 01  10.0.0.1", "",
                                      "Route Trace has Completed", ""}));
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2}));
}

TEST(Trace, HopNumbersHaveAtLeastTwoDigits) {
    EngineRig r;
    route(r.echo, 0); // the host never answers: every TTL up to 255
    trace(r);
    const QStringList lines = r.lines();
    // An assertion that stops the test, because the loop below indexes up to lines[255]. Two
    // heading lines and one hop for each TTL from 2 to 255 make 256 entries, with no room for the
    // empty line and the completion line of a finished trace.
    ASSERT_EQ(lines.size(), 2 + 254) << "no completion line";
    // The line for TTL t is lines[t]: the heading and an empty line come first.
    const std::map<int, QString> numbers{
        {2, "01"}, {10, "09"}, {11, "10"}, {101, "100"}, {255, "254"}};
    for (const auto& [ttl, number] : numbers)
        EXPECT_EQ(lines[ttl], "  Hop # " + number + "  " + routerText(ttl)) << "TTL " << ttl;
    // Each router answers its first probe, so no TTL is tried twice and the number of requests
    // equals the number of hops.
    EXPECT_EQ(r.echo.requests.size(), 254u);
    EXPECT_EQ(r.echo.requests.back().options.ttl, 255);
    expectIdle(r);
}

TEST(Trace, LostAnswersAreRetriedAndASilentTtlIsPassedAfterItsTries) {
    struct Case {
        const char* what;
        // Passed on to route(): the TTL, then how many probes at it go unanswered, or -1 for all
        // of them.
        std::map<int, int> lost;
        // The TTLs expected on the wire. A repeated TTL is a retry, so {2, 3, 3, 4} means that the
        // second probe at TTL 3 was answered.
        std::vector<int> ttls;
        // The address column of the hop lines, with one entry for each TTL however many tries it
        // took. A TTL whose tries all fail gives "*".
        QStringList hops;
    };
    const Case cases[] = {
        {"one answer lost to a rate limit",
         {{3, 1}},
         {2, 3, 3, 4},
         {"10.1.2.1", "10.1.3.1", "10.0.0.1"}},
        {"answered on the last try",
         {{3, 2}},
         {2, 3, 3, 3, 4},
         {"10.1.2.1", "10.1.3.1", "10.0.0.1"}},
        {"a router that never answers", {{3, -1}}, {2, 3, 3, 3, 4}, {"10.1.2.1", "*", "10.0.0.1"}},
        {"two silent routers in a row",
         {{2, -1}, {3, -1}},
         {2, 2, 2, 3, 3, 3, 4},
         {"*", "*", "10.0.0.1"}},
        {"the host itself slow to answer",
         {{4, 2}},
         {2, 3, 4, 4, 4},
         {"10.1.2.1", "10.1.3.1", "10.0.0.1"}},
    };
    // The table spells out three tries for a silent TTL and two losses before a last try. If the
    // constant changes, the build stops here and the rows have to be rewritten.
    static_assert(kTraceAttemptsPerTtl == 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig r;
        // The target sits at TTL 4 in every case, so a full trace has three hops. The rig is new
        // for each case, which keeps requests and log lines from running together.
        route(r.echo, 4, c.lost);
        trace(r);
        EXPECT_EQ(ttlsSent(r.echo), c.ttls);
        QStringList expected{"Tracing Route to 10.0.0.1:", ""};
        // The leading zero is fixed in the format, which holds only while a case has fewer than
        // ten hops.
        for (int i = 0; i < c.hops.size(); ++i)
            expected << QStringLiteral("  Hop # 0%1  %2").arg(i + 1).arg(c.hops[i]);
        expected << ""
                 << "Route Trace has Completed"
                 << "";
        EXPECT_EQ(r.lines(), expected);
    }
}

TEST(Trace, AnEarlierPingsReplyCannotEndTheTrace) {
    EngineRig r;
    // The losses concern TTL 2 alone. The ping sends with a TTL of 255, so it still reaches the
    // target and gets its reply.
    route(r.echo, 3, {{2, -1}});
    r.Text1.setText(QStringLiteral("target"));
    pingCommand(r.probe);
    // The precondition of the test: the address left by the ping equals the address about to be
    // traced. If the trace compared this leftover after a timeout, it would take the silent TTL 2
    // for the target and stop at hop 01.
    ASSERT_EQ(r.probe.ReplyAddress, "10.0.0.1");
    r.echo.requests.clear();

    trace(r);
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 2, 2, 3}));
    EXPECT_EQ(r.lines().mid(2, 2), QStringList({"  Hop # 01  *", "  Hop # 02  10.0.0.1"}));
}

TEST(Trace, LeavesSamplesAverageHistoryAndTtlSettingAlone) {
    EngineRig r;
    r.Text1.setText(QStringLiteral("target"));
    // One answer for each of the ping's five requests, which uses the script up, so the trace
    // below is answered by route(). Their mean, (10 + 20 + 30 + 40 + 50) / 5 = 30, is the value
    // List2 must still hold at the end.
    r.echo.script = {FakeEcho::success(kTarget, 10), FakeEcho::success(kTarget, 20),
                     FakeEcho::success(kTarget, 30), FakeEcho::success(kTarget, 40),
                     FakeEcho::success(kTarget, 50)};
    pingCommand(r.probe);
    // State from the middle of a run, to see that the trace leaves it as it is.
    r.probe.SampleCount = 3;
    r.probe.SampleIndex = 3;
    // 20 differs from the 30 the ping worked out, so a trace that recalculated the average, or
    // copied it into the history, would show up in the checks.
    r.probe.AverageTime = 20;
    r.Text7.setText(QStringLiteral("20"));
    r.Text2.setText(QStringLiteral("abc")); // the trace neither reads nor settles it
    // A copy taken before the trace, to compare every sample and not just the count.
    const auto samples = r.probe.SampleTimes;

    route(r.echo, 4);
    trace(r);
    EXPECT_EQ(r.probe.SampleCount, 3);
    EXPECT_EQ(r.probe.SampleIndex, 3);
    EXPECT_EQ(r.probe.AverageTime, 20);
    EXPECT_EQ(r.probe.SampleTimes, samples);
    EXPECT_EQ(r.Text7.text(), "20");
    EXPECT_EQ(r.history(r.List1), QStringList({"target"}));
    EXPECT_EQ(r.history(r.List2), QStringList({"30"}));
    EXPECT_EQ(r.Text2.text(), "abc");
    EXPECT_EQ(r.Text4.text(), "1") << "until the next ping run sets it back";

    r.echo.requests.clear();
    pingCommand(r.probe);
    EXPECT_EQ(r.Text4.text(), "5");
    EXPECT_EQ(r.echo.requests.size(), 5u);
}

TEST(Trace, BusyStateAndStop) {
    EngineRig r;
    route(r.echo, 0);
    QStringList captions;
    // The starting values suit the operators used in the hook: |= turns the first true if an
    // operation button is enabled during any wait, and &= turns the second false if Stop is
    // disabled during any wait.
    bool operationsEnabled = false, stopEnabled = true;
    r.echo.duringWait = [&] {
        captions << r.caption.text();
        operationsEnabled |= r.Command1.isEnabled() || r.Command2.isEnabled() ||
                             r.Command3.isEnabled() || r.Command5.isEnabled();
        stopEnabled &= r.Command6.isEnabled();
        pingCommand(r.probe); // Enter in the host field starts nothing
        // A request is already recorded when its wait begins, so this fires while the fourth
        // probe, TTL 5, is under way. Its answer is still written, which gives the four hop lines
        // expected below.
        if (r.echo.requests.size() == 4)
            r.probe.stopRequested = true; // what Stop URL ping does
    };
    r.Command6.setEnabled(false); // as any earlier operation leaves it
    trace(r);
    // Four entries also show that the hook ran once for each probe and that the ping tried inside
    // it sent none of its own.
    EXPECT_EQ(captions, QStringList(4, "Fathomer ... Working ..."));
    EXPECT_FALSE(operationsEnabled);
    EXPECT_TRUE(stopEnabled) << "Stop is usable for the whole trace";
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 3, 4, 5})) << "ends after the probe";
    EXPECT_EQ(r.lines().size(), 2 + 4);
    EXPECT_FALSE(r.Text3.text().contains("Completed"));
    EXPECT_EQ(r.echo.closed, 1);
    EXPECT_EQ(r.sockets.cleanups, 1);
    expectIdle(r);
}

TEST(Trace, StopDuringTheTriesAtASilentTtl) {
    EngineRig r;
    // TTL 2 is answered at once and TTL 3 stays silent, so the third request is the second try at
    // TTL 3. Stop must end the trace there, without the remaining try and without a "*" line for a
    // TTL not fully tried.
    route(r.echo, 0, {{3, -1}});
    r.echo.duringWait = [&] {
        if (r.echo.requests.size() == 3)
            r.probe.stopRequested = true;
    };
    trace(r);
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 3, 3}));
    EXPECT_EQ(r.lines().size(), 2 + 1);
    expectIdle(r);
}

TEST(Trace, NoHostNameAtAll) {
    EngineRig r;
    r.Text3.setText(QStringLiteral("old log\r\n"));
    // An empty host field falls back on the local machine's name. With that name empty too there
    // is nothing to resolve, and both messages appear in this order.
    r.sockets.localName.clear();
    traceCommand(r.probe);
    EXPECT_EQ(r.toolkit.texts(), QStringList({"WSock32 Error 10093", "No Hostname Specified!"}));
    EXPECT_EQ(r.toolkit.boxes[1].title, "Sondrix");
    EXPECT_TRUE(r.Text3.text().isEmpty());
    EXPECT_TRUE(r.echo.requests.empty());
    EXPECT_EQ(r.echo.opened, 0);
    // The sockets are cleaned up on this early way out as well, although no echo handle was ever
    // opened.
    EXPECT_EQ(r.sockets.cleanups, 1);
    expectIdle(r);
}

TEST(Trace, EmptyFieldTracesTheLocalMachine) {
    EngineRig r;
    // The answer ignores the TTL and comes from the address that "localbox" resolves to, so the
    // first probe completes the trace.
    r.echo.responder = [](const FakeEcho::Request&) {
        return FakeEcho::success({127, 0, 1, 1}, 0);
    };
    traceCommand(r.probe);
    EXPECT_EQ(r.Text1.text(), "localbox");
    EXPECT_EQ(r.lines(), QStringList({"Tracing Route to 127.0.1.1:", "", "  Hop # 01  127.0.1.1",
                                      "", "Route Trace has Completed", ""}));
}

TEST(Trace, FailedResolutionSendsNothingToThePreviousHost) {
    EngineRig r;
    route(r.echo, 2);
    trace(r);
    r.echo.requests.clear();

    trace(r, QStringLiteral("nowhere"));
    EXPECT_EQ(r.toolkit.texts(), QStringList({"Winsock Error 11001"}));
    EXPECT_EQ(r.toolkit.boxes[0].title, "Sondrix");
    EXPECT_TRUE(r.echo.requests.empty());
    EXPECT_EQ(r.echo.opened, 1) << "no handle opened for the unresolved host";
    EXPECT_TRUE(r.Text3.text().isEmpty());
    EXPECT_EQ(r.Label3.text(), "10.0.0.1") << "the address state is left as it was";
    // One cleanup for each trace, the failed one included.
    EXPECT_EQ(r.sockets.cleanups, 2);
    expectIdle(r);
}

// Without an echo handle there is nothing to trace with: the trace ends at
// once instead of writing a silent hop for every TTL.
TEST(Trace, NoEchoHandleEndsAtOnce) {
    EngineRig r;
    r.echo.openFails = true;
    trace(r);
    EXPECT_EQ(r.toolkit.texts(),
              QStringList({"Unable to Create File Handle", "ICMP Closed with Error"}));
    EXPECT_EQ(r.toolkit.boxes[0].title, "Tarnel");
    EXPECT_EQ(r.toolkit.boxes[1].title, "Sondrix");
    EXPECT_TRUE(r.echo.requests.empty());
    EXPECT_TRUE(r.Text3.text().isEmpty()) << r.Text3.text().toStdString();
    expectIdle(r);
}

TEST(Trace, DoesNothingWhileAPingRuns) {
    EngineRig r;
    route(r.echo, 2);
    // The reverse of the ping tried during a trace. Had this call started anything, there would be
    // a request with TTL 2 and a second handle.
    r.echo.duringWait = [&] { traceCommand(r.probe); };
    r.Text1.setText(QStringLiteral("target"));
    pingCommand(r.probe);
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>(5, 255));
    EXPECT_EQ(r.echo.opened, 1);
    EXPECT_FALSE(r.Text3.text().contains("Tracing"));
}

TEST(TraceWindow, TraceButtonAndStopButton) {
    FormRig r;
    Form1& f = *r.form;
    route(r.echo, 0);
    QStringList captions;
    r.echo.duringWait = [&] {
        captions << f.windowTitle();
        QTest::mouseClick(&f.Command3, Qt::LeftButton); // disabled: starts nothing
        // The click reaches the Stop button while the third probe waits, so TTL 4 is the last one
        // sent.
        if (r.echo.requests.size() == 3)
            QTest::mouseClick(&f.Command6, Qt::LeftButton);
    };
    f.Text1.setText(QStringLiteral("target"));
    QTest::mouseClick(&f.Command3, Qt::LeftButton);
    EXPECT_EQ(captions, QStringList(3, "Fathomer ... Working ..."));
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 3, 4}));
    EXPECT_TRUE(
        f.Text3.text().startsWith("Tracing Route to 10.0.0.1:\r\n\r\n  Hop # 01  10.1.2.1"));
    EXPECT_EQ(f.windowTitle(), "Fathomer");
    EXPECT_FALSE(f.Command6.isEnabled());
    EXPECT_TRUE(f.Command1.isEnabled() && f.Command3.isEnabled());

    // The next trace runs to its end: the stop request went with the last one.
    r.echo.duringWait = nullptr;
    route(r.echo, 3);
    r.echo.requests.clear();
    QTest::mouseClick(&f.Command3, Qt::LeftButton);
    EXPECT_EQ(ttlsSent(r.echo), std::vector<int>({2, 3}));
    EXPECT_TRUE(f.Text3.text().endsWith("\r\nRoute Trace has Completed\r\n\r\n"));
}
