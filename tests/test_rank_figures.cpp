// The figures a rank run writes for scripts: the text form's figure of the
// order asked for, the CSV's header and figures, and the knobs (count, wait,
// spacing, size) as the echoes go out.

#include "support/rank_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace fathomer;
using testrig::kLost;
using testrig::linked;
using testrig::RankRig;
using testrig::script;
using Scripted = testrig::ScriptedHost;

namespace {

const RankOrder* orderNamed(const char* name) {
    for (const RankOrder& order : kRankOrders)
        if (std::string_view(order.name) == name)
            return &order;
    return nullptr;
}

const std::vector<Scripted> kHosts = {
    {"spiky", {10, 0, 0, 1}, {5000, 5000, 5000, 2000000, 2000000}},
    {"lossy", {10, 0, 0, 2}, {1250, kLost, 1000, 1000, 1000}},
    {"even", {10, 0, 0, 3}, {50500, 50500, 50500, 50500, 50500}},
    {"silent", {10, 0, 0, 4}, {kLost}},
};

} // namespace

TEST(RankFigures, TheTextFormWritesTheFigureOfTheOrderAskedFor) {
    const struct {
        const char* by;
        const char* out;
    } cases[] = {
        // The window's whole milliseconds, a lost echo counted as 3000.
        {"average", "even\t50\nlossy\t601\nspiky\t803\nsilent\t3000\n"},
        // Milliseconds to the microsecond, over the answered echoes; none: "-".
        {"median", "lossy\t1.000\nspiky\t5.000\neven\t50.500\nsilent\t-\n"},
        {"mean", "lossy\t1.063\neven\t50.500\nspiky\t803.000\nsilent\t-\n"},
        // The share lost, in percent.
        {"loss", "even\t0\nspiky\t0\nlossy\t20\nsilent\t100\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by);
        RankRig r(linked(kHosts).toStdString());
        script(r, kHosts);
        RankRequest request;
        request.by = orderNamed(c.by);
        ASSERT_TRUE(request.by);
        EXPECT_EQ(r.run(request), kRankMeasured);
        EXPECT_EQ(r.out.bytes().toStdString(), c.out);
    }
}

TEST(RankFigures, CsvCarriesTheFiguresOfTheJsonForm) {
    RankRig r(linked(kHosts).toStdString());
    script(r, kHosts);
    RankRequest request;
    request.format = RankFormat::Csv;
    request.by = orderNamed("loss");
    EXPECT_EQ(r.run(request), kRankMeasured);
    EXPECT_EQ(r.out.bytes().toStdString(),
              "host,average_ms,mean_ms,sent,received,loss_percent,min_ms,median_ms,max_ms,"
              "jitter_ms,status,probe\r\n"
              "even,50,50.5,5,5,0,50.5,50.5,50.5,0,,icmp\r\n"
              "spiky,803,803,5,5,0,5,5,2000,498.75,,icmp\r\n"
              "lossy,601,1.063,5,4,20,1,1,1.25,0.083,,icmp\r\n"
              "silent,3000,,5,0,100,,,,,no answer,icmp\r\n");
}

// Each host's run as the knobs ask, whether it is measured ahead of its turn
// (through the prober, on whose clock the spacing is exact) or at its turn.
TEST(RankFigures, TheKnobsSetEachEchoOfEveryRun) {
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "measured ahead" : "one by one");
        const std::vector<Scripted> hosts = {
            {"near", {10, 0, 0, 1}, {1000}},
            {"lossy", {10, 0, 0, 2}, {2000, kLost}},
        };
        RankRig r(linked(hosts).toStdString());
        script(r, hosts);
        r.echo.measuresAhead = ahead;
        RankRequest request;
        request.format = RankFormat::Json;
        request.echoes = 7;
        request.knobs.timeoutMs = 900;
        request.knobs.period = std::chrono::milliseconds(45);
        request.knobs.payloadBytes = 60;
        EXPECT_EQ(r.run(request), kRankMeasured);

        std::map<IpAddress, std::vector<FakeEcho::Request>> sent;
        for (const FakeEcho::Request& q : r.echo.requestsNow())
            sent[q.destination].push_back(q);
        ASSERT_EQ(sent.size(), 2u);
        const std::string payload = "abcdefghijklmnopqrstuvwabcdefghijklmnopqrstuvwabcdefghijklmn";
        for (const auto& [address, requests] : sent) {
            SCOPED_TRACE(address.text().toStdString());
            ASSERT_EQ(requests.size(), 7u);
            for (size_t i = 0; i < requests.size(); ++i) {
                EXPECT_EQ(requests[i].timeoutMs, 900);
                EXPECT_EQ(requests[i].payload, payload);
                if (ahead && i > 0) {
                    EXPECT_DOUBLE_EQ(requests[i].sentMs - requests[i - 1].sentMs, 45);
                }
            }
        }
        // The average over the seven, a lost echo counting 3000; the mean of
        // the answered ones only.
        const QJsonArray rows = QJsonDocument::fromJson(r.out.bytes()).array();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0]["host"], "near");
        EXPECT_EQ(rows[0]["sent"], 7);
        EXPECT_EQ(rows[0]["average"], 1);
        EXPECT_EQ(rows[1]["host"], "lossy");
        EXPECT_EQ(rows[1]["received"], 4);
        EXPECT_EQ(rows[1]["average"], 1287); // (4 * 2 + 3 * 3000) / 7, rounded
        EXPECT_EQ(rows[1]["mean"], 2);
    }
}
