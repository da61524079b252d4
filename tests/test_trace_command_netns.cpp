// fathomer --trace through a chain of routers built from network
// namespaces: the route as the window's Trace finds it, one hop a line or as
// JSON, and an exit status that says whether the host was reached.

#include "support/program_run.h"
#include "support/router_chain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using testnet::Chain;
using testrig::Outcome;

namespace {

Outcome traceFrom(const Chain& chain, const QStringList& arguments) {
    return testrig::runWithoutDisplay(
        QStringList{"--trace"} + arguments, 120000, {},
        {"ip", "netns", "exec", QString::fromStdString(chain.source().name())});
}

class TraceCommandNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
        if (std::system("command -v nft >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs nft (nftables) to silence a router";
    }
};

// Four routers, the third of which forwards but never reports: its hop is
// a "*" after its three tries.
TEST_F(TraceCommandNetns, TheRouteInTextAndInJson) {
    const Chain chain(4);
    chain.router(3).run("nft add table ip silent && "
                        "nft add chain ip silent out '{ type filter hook output priority 0; }' && "
                        "nft add rule ip silent out icmp type time-exceeded drop");
    const Outcome text = traceFrom(chain, {QString::fromStdString(chain.host())});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList hops = {"198.18.1.2", "*", "198.18.3.2", "198.18.4.2"};
    ASSERT_EQ(lines.size(), hops.size()) << text.out.toStdString();
    for (qsizetype i = 0; i < hops.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 3);
        EXPECT_EQ(cells[0], QString::number(i + 1));
        EXPECT_EQ(cells[1], hops[i]);
        if (hops[i] == "*")
            EXPECT_EQ(cells[2], "*");
        else
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(cells[2]).hasMatch());
    }

    const Outcome json =
        traceFrom(chain, {QString::fromStdString(chain.host()), "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject route = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(route["host"], QString::fromStdString(chain.host()));
    EXPECT_EQ(route["address"], QString::fromStdString(chain.host()));
    EXPECT_EQ(route["reached"], true);
    const QJsonArray rows = route["hops"].toArray();
    ASSERT_EQ(rows.size(), hops.size()) << json.out.toStdString();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject hop = rows[i].toObject();
        SCOPED_TRACE(hops[i].toStdString());
        EXPECT_EQ(hop["hop"], i + 1);
        const QJsonArray samples = hop["samples"].toArray();
        if (hops[i] == "*") {
            EXPECT_EQ(hop["address"], QJsonValue::Null);
            EXPECT_EQ(hop["round_trip"], QJsonValue::Null);
            EXPECT_EQ(samples, QJsonArray({QJsonValue::Null, QJsonValue::Null, QJsonValue::Null}));
        } else {
            EXPECT_EQ(hop["address"], hops[i]);
            ASSERT_EQ(samples.size(), 1);
            EXPECT_EQ(hop["round_trip"], samples[0]);
            EXPECT_GE(samples[0].toDouble(), 0);
        }
    }
}

// A name that does not resolve, in a namespace whose resolver asks only its
// own loopback: nothing is traced, the resolver's reason is on standard
// error, and the exit status says the host was not reached.
TEST_F(TraceCommandNetns, AHostNotReachedExitsWithOne) {
    const Chain chain(1);
    const std::string etc = "/etc/netns/" + chain.source().name();
    testnet::sh("mkdir -p " + etc + " && echo 'nameserver 127.0.0.1' > " + etc +
                "/resolv.conf && : > " + etc + "/hosts");
    const Outcome o = traceFrom(chain, {"nosuch.invalid", "--format", "json"});
    testnet::sh("rm -rf " + etc);
    EXPECT_EQ(o.status, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("nosuch.invalid")) << o.err.toStdString();
    const QJsonObject route = QJsonDocument::fromJson(o.out.toUtf8()).object();
    EXPECT_EQ(route["reached"], false);
    EXPECT_EQ(route["address"], QJsonValue::Null);
    EXPECT_TRUE(route["hops"].toArray().isEmpty());
}

} // namespace
