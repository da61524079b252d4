// Three mirrors in a namespace of the test's own whose round trips and
// download rates disagree: the nearest serves through a 1 Mbit/s token
// bucket, the next at 20 Mbit/s, the farthest unlimited. By average the
// nearest leads; the Download speed window ranks them the other way round,
// each rate within 20 % of its limit.

#include "support/http_server.h"
#include "support/real_form_rig.h"
#include "support/sanitized.h"
#include "support/simulated_internet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace testrig;
using testnet::HttpServer;
using namespace std::chrono_literals;

namespace {

struct Mirror {
    const char* address;
    double delayMs;
    double bitsPerSecond; // 0: unlimited
};
constexpr Mirror kMirrors[] = {
    {"198.18.0.10", 1, 1e6},
    {"198.18.0.11", 5, 20e6},
    {"198.18.0.12", 30, 0},
};
// Answers echoes in 2 ms, but serves nothing: its connections are refused.
constexpr const char* kRefusing = "198.18.0.13";
constexpr const char* kPageServer = "198.18.0.20";

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The mirrors' echoes, and each one's web server on port 80 with the
// namespace's loopback shaping what it sends by its token bucket.
struct Mirrors {
    testnet::SimulatedInternet internet;
    testnet::Enter inside;
    std::vector<std::unique_ptr<HttpServer>> servers;

    static std::vector<testnet::SimulatedHost> hosts() {
        std::vector<testnet::SimulatedHost> out;
        for (const Mirror& m : kMirrors)
            out.push_back({m.address, m.delayMs});
        out.push_back({kRefusing, 2});
        return out;
    }

    Mirrors() : internet(hosts()), inside(internet.ns()) {
        const testnet::NetNs& ns = internet.ns();
        // Packets no larger than a token bucket's burst.
        ns.run("ip link set lo mtu 1500");
        ns.run("tc qdisc add dev lo root handle 1: htb");
        int klass = 10;
        for (const Mirror& m : kMirrors) {
            servers.push_back(std::make_unique<HttpServer>(m.address, 80));
            servers.back()->route("/pub/file", HttpServer::page(std::string(3 << 20, 'm')));
            if (m.bitsPerSecond == 0)
                continue;
            const std::string id = "1:" + std::to_string(klass);
            const std::string rate = std::to_string(static_cast<long>(m.bitsPerSecond)) + "bit";
            ns.run("tc class add dev lo parent 1: classid " + id + " htb rate 10gbit");
            ns.run("tc qdisc add dev lo parent " + id + " tbf rate " + rate +
                   " burst 16kb latency 1s");
            ns.run(std::string("tc filter add dev lo parent 1: protocol ip u32 match ip src ") +
                   m.address + "/32 match ip sport 80 0xffff flowid " + id);
            ++klass;
        }
    }

    static std::string page(bool refusing = false) {
        std::string out = "<ul>\n";
        for (const Mirror& m : kMirrors)
            out += std::string("<li><a href=\"http://") + m.address + "/pub/file\">mirror</a>\n";
        if (refusing)
            out += std::string("<li><a href=\"http://") + kRefusing + "/pub/file\">mirror</a>\n";
        return out + "</ul>\n";
    }
};

class DownloadSpeedNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// How far a measured rate may be from its mirror's limit. Under
// AddressSanitizer, beside the rest of the suite, the program reads its
// sockets late and the rate says as much of the machine as of the mirror; the
// limits are still twenty times apart, so the order and a looser bound hold.
constexpr double kRateTolerance = testrig::kUnderAddressSanitizer ? 0.5 : 0.2;

} // namespace

TEST_F(DownloadSpeedNetns, TheWindowRanksByRateWhereTheAverageRanksTheOtherWay) {
    Mirrors mirrors;
    RealFormRig w;
    w.toolkit.processQtEvents = true;
    w.transfer.result = {true, Mirrors::page(), {}};
    w.form.speedLimits.useProxy = false;
    w.form.speedBounds.readTime = 2000ms;
    w.form.Command5_Click();
    ASSERT_EQ(w.form.List1.count(), 3) << w.toolkit.texts().join('\n').toStdString();

    const HistoryRows byAverage = fastestFirst(w.form.history().rows());
    EXPECT_EQ(byAverage.front().host, kMirrors[0].address);
    EXPECT_EQ(byAverage.back().host, kMirrors[2].address);

    w.form.openDownloadSpeed();
    DownloadSpeedWindow& speed = *w.form.downloadSpeed();
    speed.measure.click();
    ASSERT_TRUE(waitUntil([&] { return !speed.stage().running(); }));
    const SpeedRows& rows = speed.stage().rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const SpeedRow& r : rows)
        ASSERT_TRUE(r.timing.ok) << r.host.host.toStdString() << ": "
                                 << r.timing.reason.toStdString();
    // By rate the order turns round.
    EXPECT_EQ(rows[0].host.host, kMirrors[2].address);
    EXPECT_EQ(rows[1].host.host, kMirrors[1].address);
    EXPECT_EQ(rows[2].host.host, kMirrors[0].address);
    EXPECT_EQ(speed.table.topLevelItem(0)->text(DownloadSpeedWindow::Host), kMirrors[2].address);
    for (int i : {0, 1}) {
        const SpeedRow& r = rows[static_cast<size_t>(2 - i)];
        const double limit = kMirrors[i].bitsPerSecond / 8;
        EXPECT_NEAR(r.timing.bytesPerSecond, limit, limit * kRateTolerance) << kMirrors[i].address;
    }
}

TEST_F(DownloadSpeedNetns, RankByRateWritesTheMirrorsFastestFirstAndTheFailuresOnStandardError) {
    Mirrors mirrors;
    HttpServer pages(kPageServer, 80);
    pages.route("/list", HttpServer::page(Mirrors::page(true)));
    QTemporaryDir dir;
    const std::string errors = dir.filePath("errors").toStdString();
    const std::string command = std::string("env -u http_proxy -u HTTP_PROXY -u https_proxy "
                                            "-u HTTPS_PROXY -u all_proxy -u ALL_PROXY ") +
                                FATHOMER_BINARY + " --rank http://" + kPageServer +
                                "/list --by rate";
    const std::string text = mirrors.internet.ns().out(command + " 2>" + errors + "; echo exit=$?");
    // host, average, whole kB/s: by rate the farthest first.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[3], "exit=0");
    for (int i = 0; i < 3; ++i) {
        const Mirror& m = kMirrors[2 - i];
        const QStringList cells = QString::fromStdString(lines[static_cast<size_t>(i)]).split('\t');
        ASSERT_EQ(cells.size(), 3) << lines[static_cast<size_t>(i)];
        EXPECT_EQ(cells[0], m.address);
        EXPECT_NEAR(cells[1].toInt(), m.delayMs, 3) << m.address;
        if (m.bitsPerSecond > 0) {
            EXPECT_NEAR(cells[2].toDouble(), m.bitsPerSecond / 8000,
                        m.bitsPerSecond / 8000 * kRateTolerance)
                << m.address;
        }
    }
    const std::string said = testnet::shOut("cat " + errors);
    EXPECT_NE(said.find(std::string("fathomer: ") + kRefusing +
                        ": the server could not be reached (Connection refused)"),
              std::string::npos)
        << said;
}
