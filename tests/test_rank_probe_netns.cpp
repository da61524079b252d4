// --probe tcp and --probe auto through the real program, against hosts
// behind a delay line: listeners on the port of each link, a closed port, a
// host that drops echoes but lets TCP through, and a silent one.

#include "support/delayed_hosts.h"
#include "support/http_server.h"
#include "support/program_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using testnet::DelayedHost;
using testrig::Outcome;

namespace {

// Answers echoes and has a listener on 80 and 8443; 443 and 21 are closed.
const std::vector<DelayedHost> kHosts = {
    {"198.18.0.10", 20},
    {"198.18.0.11", 30, true}, // drops echoes
    {"198.18.0.12", 15, true},
    {"198.18.0.13", -1}, // silent to everything
};

class RankProbeNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
        net_ = std::make_unique<testnet::DelayedHosts>(kHosts, std::vector<int>{80, 8443});
    }
    Outcome rank(const QStringList& arguments) {
        return testrig::runWithoutDisplay(
            QStringList{"-c", "2", "-t", "400", "-p", "0", "--format", "json"} + arguments, 60000,
            {}, {"ip", "netns", "exec", QString::fromStdString(net_->near().name())});
    }
    // The rows of a JSON ranking, by host.
    static std::map<QString, QJsonObject> rows(const Outcome& o) {
        std::map<QString, QJsonObject> by;
        for (const QJsonValue row : QJsonDocument::fromJson(o.out.toUtf8()).array())
            by[row["host"].toString()] = row.toObject();
        return by;
    }
    std::unique_ptr<testnet::DelayedHosts> net_;
};

TEST_F(RankProbeNetns, TcpTimesTheHandshakeToEachLinksPort) {
    char path[] = "/tmp/fathomer-probe-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << "198.18.0.10\n"              // port 80 by default
                        << "http://198.18.0.11:8443/\n" // its own port
                        << "https://198.18.0.12/pub\n"  // 443, closed: refused
                        << "198.18.0.13\n";             // silent
    const Outcome o = rank({"-f", path, "--probe", "tcp"});
    ::unlink(path);
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    std::map<QString, QJsonObject> by = rows(o);
    ASSERT_EQ(by.size(), 4u) << o.out.toStdString();
    const struct {
        const char* host;
        QJsonValue status;
        double leastMs; // the line's delay; a mean is no less
    } expected[] = {
        {"198.18.0.10", QJsonValue::Null, 20},
        {"198.18.0.11:8443", QJsonValue::Null, 30}, // as the list writes it
        {"198.18.0.12", "refused", 15},
        {"198.18.0.13", "no answer", -1},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.host);
        const QJsonObject row = by[e.host];
        EXPECT_EQ(row["probe"], "tcp");
        EXPECT_EQ(row["status"], e.status);
        if (e.leastMs < 0) {
            EXPECT_EQ(row["mean"], QJsonValue::Null);
            EXPECT_EQ(row["average"], 3000);
        } else {
            EXPECT_EQ(row["received"], 2) << "a reset is timed as an answer";
            EXPECT_GE(row["mean"].toDouble(), e.leastMs);
            EXPECT_LT(row["mean"].toDouble(), 400);
        }
    }
}

// A page whose hosts answer echoes, only TCP, a TCP reset, or nothing: auto
// measures each by echoes and then, the hosts that answered none, by TCP.
TEST_F(RankProbeNetns, AutoTriesTcpForTheHostsThatAnsweredNoEcho) {
    std::unique_ptr<testnet::HttpServer> server;
    {
        testnet::Enter in(net_->near());
        server = std::make_unique<testnet::HttpServer>();
    }
    server->route("/list", testnet::HttpServer::page("<a href=\"http://198.18.0.10/\">a</a>\n"
                                                     "<a href=\"http://198.18.0.11/\">b</a>\n"
                                                     "<a href=\"ftp://198.18.0.12/\">c</a>\n"
                                                     "<a href=\"http://198.18.0.13/\">d</a>\n"));
    const QString url = server->url("/list");

    const Outcome json = rank({"--rank", url, "--probe", "auto"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    std::map<QString, QJsonObject> by = rows(json);
    ASSERT_EQ(by.size(), 4u) << json.out.toStdString();
    EXPECT_EQ(by["198.18.0.10"]["probe"], "icmp");
    EXPECT_EQ(by["198.18.0.10"]["status"], QJsonValue::Null);
    EXPECT_GE(by["198.18.0.10"]["mean"].toDouble(), 20);
    EXPECT_EQ(by["198.18.0.11"]["probe"], "tcp");
    EXPECT_EQ(by["198.18.0.11"]["status"], QJsonValue::Null);
    EXPECT_GE(by["198.18.0.11"]["mean"].toDouble(), 30);
    EXPECT_EQ(by["198.18.0.12"]["probe"], "tcp"); // port 21 by its scheme, closed
    EXPECT_EQ(by["198.18.0.12"]["status"], "refused");
    EXPECT_EQ(by["198.18.0.13"]["probe"], "tcp");
    EXPECT_EQ(by["198.18.0.13"]["status"], "no answer");

    // The text form names each row's probe in a third column.
    const Outcome text = rank({"--rank", url, "--probe", "auto", "--format", "text"});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << text.out.toStdString();
    QStringList probes;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(198\\.18\\.0\\.1\\d)\\t(\\d+)\\t(icmp|tcp)$"))
                .match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        probes << m.captured(1) + QLatin1Char(' ') + m.captured(3);
    }
    probes.sort();
    EXPECT_EQ(probes, QStringList({"198.18.0.10 icmp", "198.18.0.11 tcp", "198.18.0.12 tcp",
                                   "198.18.0.13 tcp"}));
}

} // namespace
