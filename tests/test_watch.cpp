// Watching hosts through the fakes on a clock moved by hand: rounds at the
// interval, lost echoes marked and counted, the figures of sample runs, the
// span kept, and the CSV of every sample.

#include "operations/watch_report.h"
#include "support/watch_rig.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace fathomer;
using testrig::WatchRig;

namespace {

const IpAddress kA(192, 0, 2, 1);
const IpAddress kB(192, 0, 2, 2);

// Answers each host's echoes in turn from its own script of round trips in
// ms (-1: no answer, -2: host unreachable); once a script runs out its last
// entry goes on.
struct Scripts {
    std::map<IpAddress, std::vector<int>> rtts;
    std::map<IpAddress, size_t> next;
    std::mutex mutex;

    FakeEcho::Reply operator()(const FakeEcho::Request& r) {
        const std::lock_guard lock(mutex);
        const std::vector<int>& script = rtts.at(r.destination);
        size_t& i = next[r.destination];
        const int rtt = script[std::min(i++, script.size() - 1)];
        if (rtt == -1)
            return FakeEcho::timeout();
        if (rtt == -2)
            return FakeEcho::error(r.destination, ipstatus::kDestHostUnreachable);
        FakeEcho::Reply reply = FakeEcho::success(r.destination, rtt);
        reply.answer.roundTripMicros = rtt * 1000LL + 250;
        return reply;
    }
};

void answerFrom(WatchRig& rig, std::shared_ptr<Scripts> scripts) {
    rig.echo.responder = [scripts](const FakeEcho::Request& r) { return (*scripts)(r); };
}

std::vector<int64_t> timesOf(const WatchedHost& host) {
    std::vector<int64_t> at;
    for (const WatchSample& s : host.samples)
        at.push_back(s.atMs);
    return at;
}

} // namespace

TEST(Watch, SendsOneEchoToEachHostEveryIntervalAsPingAllLinksSendsThem) {
    WatchRig rig;
    rig.sockets.hosts = {{QStringLiteral("a.example"), kA}, {QStringLiteral("b.example"), kB}};
    rig.echo.answerFromDestination(12);
    WatchSettings settings;
    settings.interval = std::chrono::milliseconds(1500);
    Watch& watch = rig.make({QStringLiteral("a.example"), QStringLiteral("b.example")}, settings);
    ASSERT_TRUE(watch.start());
    rig.advance(0);
    rig.advance(4600);

    EXPECT_EQ(watch.roundsSent(), 4);
    for (const WatchedHost& host : watch.hosts())
        EXPECT_EQ(timesOf(host), (std::vector<int64_t>{0, 1500, 3000, 4500}))
            << host.name.toStdString();
    const auto requests = rig.echo.requestsNow();
    ASSERT_EQ(requests.size(), 8u);
    for (const FakeEcho::Request& r : requests) {
        EXPECT_EQ(r.timeoutMs, 2700);
        EXPECT_EQ(r.options.ttl, 255);
        EXPECT_EQ(r.payload.size(), 32u);
    }
    EXPECT_EQ(rig.echo.probersOpened, 1);

    // Paused, nothing goes; resumed, a round goes at once and then at the
    // interval again.
    watch.pause();
    rig.advance(10000);
    EXPECT_EQ(watch.roundsSent(), 4);
    watch.resume();
    rig.advance(1500);
    EXPECT_EQ(watch.roundsSent(), 6);
    EXPECT_EQ(timesOf(watch.hosts()[0]).back(), 4600 + 10000 + 1500);

    // Stopped, the prober is closed and nothing more is sent.
    watch.stop();
    rig.advance(5000);
    EXPECT_EQ(watch.roundsSent(), 6);
    EXPECT_TRUE(testrig::until([&] { return rig.echo.probersClosed == 1; }));
}

TEST(Watch, TheIntervalIsKeptBetweenATenthOfASecondAndTenSeconds) {
    struct Case {
        int askedMs, keptMs;
    };
    for (const Case c :
         {Case{50, 200}, Case{200, 200}, Case{750, 750}, Case{10000, 10000}, Case{60000, 10000}}) {
        WatchRig rig;
        WatchSettings settings;
        settings.interval = std::chrono::milliseconds(c.askedMs);
        EXPECT_EQ(rig.make({QStringLiteral("a")}, settings).settings().interval.count(), c.keptMs)
            << c.askedMs;
    }
}

TEST(Watch, ALostEchoIsMarkedCountedAndItsHostsSamplesStayInTheirRoundsOrder) {
    WatchRig rig;
    rig.sockets.hosts = {{QStringLiteral("a.example"), kA}, {QStringLiteral("b.example"), kB}};
    auto scripts = std::make_shared<Scripts>();
    // b's first echo waits out its 2700 ms while its next two are answered.
    scripts->rtts = {{kA, {10}}, {kB, {-1, 20, 21, -1, -1, -2, 22}}};
    answerFrom(rig, scripts);
    Watch& watch = rig.make({QStringLiteral("a.example"), QStringLiteral("b.example")});
    std::vector<int> lossesBegan;
    QObject::connect(&watch, &Watch::lossBegan, [&](int host) { lossesBegan.push_back(host); });
    std::vector<std::vector<bool>> lostByRound;
    QObject::connect(&watch, &Watch::roundEnded, [&](int, const auto& samples) {
        lostByRound.push_back({samples[0]->lost(), samples[1]->lost()});
    });
    ASSERT_TRUE(watch.start());
    rig.advance(6000);

    const WatchedHost& b = watch.hosts()[1];
    std::vector<int32_t> trips;
    for (const WatchSample& s : b.samples)
        trips.push_back(s.roundTripUs);
    const int32_t lost = WatchSample::kLost;
    EXPECT_EQ(trips, (std::vector<int32_t>{lost, 20250, 21250, lost, lost, lost, 22250}));
    EXPECT_EQ(timesOf(b), (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(b.samples[0].status, kWatchTimedOut);
    EXPECT_EQ(b.samples[5].status, ipstatus::kDestHostUnreachable);
    EXPECT_EQ(b.figures.sent(), 7);
    EXPECT_EQ(b.figures.lost(), 4);
    // A loss is told where it begins, not at every echo lost after it.
    EXPECT_EQ(lossesBegan, (std::vector<int>{1, 1}));
    ASSERT_EQ(lostByRound.size(), 7u);
    EXPECT_EQ(lostByRound[0], (std::vector<bool>{false, true}));
    EXPECT_EQ(lostByRound[1], (std::vector<bool>{false, false}));
    EXPECT_EQ(legendRows(watch.hosts())[1],
              (QStringList{"b.example", "22 ms", "21 ms", "20 ms", "22 ms", "1 ms", "57.1 %"}));
}

TEST(Watch, TheLegendsFiguresOfSampleRuns) {
    struct Case {
        const char* what;
        std::vector<int32_t> us; // -1: lost
        QStringList row;         // after the host
        const char* sentence;
    };
    const Case cases[] = {
        {"nothing yet",
         {},
         {"-", "-", "-", "-", "-", "-"},
         "h: last none yet, mean none yet, min none yet, max none yet, jitter none yet, "
         "loss none yet"},
        {"one answer",
         {23400},
         {"23 ms", "23 ms", "23 ms", "23 ms", "-", "0 %"},
         "h: last 23 ms, mean 23 ms, min 23 ms, max 23 ms, jitter none yet, loss 0 %"},
        {"steady",
         {23000, 24000, 25000, 24000},
         {"24 ms", "24 ms", "23 ms", "25 ms", "1 ms", "0 %"},
         nullptr},
        {"a spike",
         {10000, 100000, 10000},
         {"10 ms", "40 ms", "10 ms", "100 ms", "90 ms", "0 %"},
         nullptr},
        // Jitter goes from answer to answer, over the losses between.
        {"losses between",
         {10000, -1, -1, 16000},
         {"16 ms", "13 ms", "10 ms", "16 ms", "6 ms", "50 %"},
         nullptr},
        {"the last lost",
         {10000, 12000, -1},
         {"lost", "11 ms", "10 ms", "12 ms", "2 ms", "33.3 %"},
         "h: last lost, mean 11 ms, min 10 ms, max 12 ms, jitter 2 ms, loss 33.3 %"},
        {"nothing answered", {-1, -1}, {"lost", "-", "-", "-", "-", "100 %"}, nullptr},
        {"halves round to even neighbours no more than ping does",
         {500, 1500},
         {"2 ms", "1 ms", "1 ms", "2 ms", "1 ms", "0 %"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedHost host{QStringLiteral("h"), IpAddress(192, 0, 2, 9), {}, {}, {}};
        for (const int32_t us : c.us)
            host.figures.add({0, 0, us, 0});
        EXPECT_EQ(legendRows({host}).front(), QStringList{"h"} + c.row);
        if (c.sentence) {
            EXPECT_EQ(legendSentence(host).toStdString(), c.sentence);
        }
    }
    const WatchedHost unresolved{
        QStringLiteral("nowhere"), std::nullopt, QStringLiteral("Host not found"), {}, {}};
    EXPECT_EQ(legendRows({unresolved}).front(), (QStringList{"nowhere", "Host not found"}));
}

TEST(Watch, KeepsTheLongestSpanAGraphShowsAndCountsEverySample) {
    WatchRig rig;
    rig.sockets.hosts = {{QStringLiteral("a"), kA}};
    rig.echo.answerFromDestination(5);
    WatchSettings settings;
    settings.interval = std::chrono::seconds(10);
    settings.logEverySample = true;
    Watch& watch = rig.make({QStringLiteral("a")}, settings);
    ASSERT_TRUE(watch.start());
    rig.advance(20 * 60 * 1000); // 20 minutes: 121 rounds
    const WatchedHost& a = watch.hosts()[0];
    EXPECT_EQ(a.figures.sent(), 121);
    // The 15 minutes up to the last sample, both ends in.
    EXPECT_EQ(a.samples.size(), 91u);
    EXPECT_EQ(a.samples.front().atMs, 5 * 60 * 1000);
    // The log on disk has all of them, for a CSV file of the whole watch.
    EXPECT_EQ(watch.everySample().size(), 121u);
}

TEST(Watch, TheCsvHoldsEverySampleWithItsTime) {
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "from the log on disk" : "from the span kept");
        WatchRig rig;
        rig.sockets.hosts = {{QStringLiteral("a.example"), kA}, {QStringLiteral("b,c"), kB}};
        auto scripts = std::make_shared<Scripts>();
        scripts->rtts = {{kA, {7, -1, 9}}, {kB, {30}}};
        answerFrom(rig, scripts);
        WatchSettings settings;
        settings.interval = std::chrono::milliseconds(250);
        settings.logEverySample = logged;
        Watch& watch = rig.make(
            {QStringLiteral("a.example"), QStringLiteral("b,c"), QStringLiteral("gone.example")},
            settings);
        ASSERT_TRUE(watch.start());
        rig.advance(500);
        EXPECT_EQ(samplesCsv(watch).toStdString(),
                  "time,host,address,round_trip_ms,status\r\n"
                  "2027-01-02T06:00:00.000Z,a.example,192.0.2.1,7.250,Success\r\n"
                  "2027-01-02T06:00:00.000Z,\"b,c\",192.0.2.2,30.250,Success\r\n"
                  "2027-01-02T06:00:00.250Z,a.example,192.0.2.1,,Rqst Timed Out\r\n"
                  "2027-01-02T06:00:00.250Z,\"b,c\",192.0.2.2,30.250,Success\r\n"
                  "2027-01-02T06:00:00.500Z,a.example,192.0.2.1,9.250,Success\r\n"
                  "2027-01-02T06:00:00.500Z,\"b,c\",192.0.2.2,30.250,Success\r\n");
    }
}

TEST(Watch, EndsAfterTheRoundsAskedForAndSaysWhyWhenNothingCanBeWatched) {
    WatchRig rig;
    rig.sockets.hosts = {{QStringLiteral("a"), kA}};
    rig.echo.answerFromDestination(5);
    WatchSettings settings;
    settings.rounds = 3;
    Watch& watch = rig.make({QStringLiteral("a"), QStringLiteral("nowhere")}, settings);
    bool finished = false;
    QObject::connect(&watch, &Watch::finished, [&] { finished = true; });
    ASSERT_TRUE(watch.start());
    EXPECT_FALSE(watch.hosts()[1].address);
    EXPECT_FALSE(watch.hosts()[1].whyNot.isEmpty());
    rig.advance(10000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(watch.roundsSent(), 3);
    EXPECT_TRUE(watch.stopped());

    WatchRig none;
    EXPECT_FALSE(none.make({QStringLiteral("nowhere")}).start());
    EXPECT_TRUE(none.watch->whyNot().startsWith(QStringLiteral("nowhere: ")));

    WatchRig noSocket;
    noSocket.sockets.hosts = {{QStringLiteral("a"), kA}};
    noSocket.echo.measuresAhead = false;
    noSocket.echo.openFails = true;
    EXPECT_FALSE(noSocket.make({QStringLiteral("a")}).start());
    EXPECT_EQ(noSocket.watch->whyNot(), QStringLiteral("not permitted"));
}
