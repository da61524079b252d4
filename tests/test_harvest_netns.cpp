// Ping all links through the window over a simulated internet: hosts in a
// network namespace answering after delays of their own, one silent, on both
// kinds of socket. Measured ahead, the history is the one-by-one walk's, each
// average within a millisecond of the host's delay, while another program
// pings the same hosts and none of its replies are counted. The averages are
// held against the round trips the replies had on the wire, which are the set
// delays unless the machine's load held a request back on its way.

#include "support/real_form_rig.h"
#include "support/simulated_internet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace testrig;
using testnet::SimulatedHost;

namespace {

constexpr int kHosts = 24;
constexpr size_t kPayloadBytes = 32; // the echoes' data with the default settings

// The mean of a host's five round trips on the wire (NaN when it had not five).
double meanOf(const std::map<std::string, std::vector<double>>& wire, const std::string& address) {
    const auto trips = wire.find(address);
    if (trips == wire.end() || trips->second.size() != 5)
        return std::nan("");
    double sum = 0;
    for (double t : trips->second)
        sum += t;
    return sum / 5;
}

class HarvestNetns : public ::testing::TestWithParam<IcmpSocketKind> {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// A mirror list of the hosts, the first three twice and by ftp and https too.
std::string pageOf(const std::vector<SimulatedHost>& hosts) {
    std::string page = "<html><ul>\n";
    for (const SimulatedHost& h : hosts)
        page += "<li><a href=\"http://" + h.address + "/pub/\">" + h.address + "</a>\n";
    for (int i = 0; i < 3; ++i)
        page += "<a href=\"ftp://" + hosts[static_cast<size_t>(i)].address + "/\">" +
                "<a href=\"https://" + hosts[static_cast<size_t>(i)].address + "/\">\n";
    return page + "</ul></html>\n";
}

QStringList rows(const ListField& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.itemText(i);
    return out;
}

struct Walked {
    QStringList hosts, averages, boxes;
};

Walked walk(IcmpSocketKind kind, const std::string& page, const AheadBounds& bounds) {
    RealFormRig w(kind);
    w.toolkit.processQtEvents = true;
    w.form.aheadBounds = bounds;
    w.transfer.result = {true, page, {}};
    w.form.Command5_Click();
    return {rows(w.form.List1), rows(w.form.List2), w.toolkit.texts()};
}

} // namespace

TEST_P(HarvestNetns, TheHistoryIsTheOneByOneWalksAndNoOtherProgramsRepliesCount) {
    std::vector<SimulatedHost> hosts = testnet::simulatedHosts(kHosts, 2, 30, 0, 10);
    hosts[7].delayMs = -1; // silent: five timeouts
    const testnet::SimulatedInternet internet(hosts);
    const testnet::Enter inside(internet.ns());
    const std::string page = pageOf(hosts);

    const Walked oneByOne = walk(GetParam(), page, AheadBounds{.hostsInFlight = 0});
    const auto oneByOneWire = internet.wireRoundTrips(kPayloadBytes);
    // Another pinger on the same hosts meanwhile, from the same namespace:
    // on a raw socket its replies reach ours too.
    internet.ns().run("for h in " + hosts[0].address + " " + hosts[1].address + " " +
                      hosts[2].address + "; do ping -q -i 0.005 -w 12 $h >/dev/null 2>&1 & done");
    const Walked ahead = walk(GetParam(), page, AheadBounds{});
    const auto aheadWire = internet.wireRoundTrips(kPayloadBytes);

    EXPECT_TRUE(oneByOne.boxes.empty()) << oneByOne.boxes.join(", ").toStdString();
    EXPECT_TRUE(ahead.boxes.empty()) << ahead.boxes.join(", ").toStdString();
    ASSERT_EQ(ahead.hosts.size(), kHosts);
    EXPECT_EQ(ahead.hosts, oneByOne.hosts);
    for (int i = 0; i < kHosts; ++i) {
        SCOPED_TRACE(hosts[static_cast<size_t>(i)].address);
        EXPECT_EQ(ahead.hosts[i], QString::fromStdString(hosts[static_cast<size_t>(i)].address));
        const double delay = hosts[static_cast<size_t>(i)].delayMs;
        if (delay < 0) {
            EXPECT_EQ(ahead.averages[i], "3000");
            EXPECT_EQ(oneByOne.averages[i], "3000");
        } else {
            const std::string& address = hosts[static_cast<size_t>(i)].address;
            EXPECT_LE(std::abs(ahead.averages[i].toInt() - meanOf(aheadWire, address)), 1.0)
                << "set delay " << delay;
            EXPECT_LE(std::abs(oneByOne.averages[i].toInt() - meanOf(oneByOneWire, address)), 1.0)
                << "set delay " << delay;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HarvestNetns,
                         ::testing::Values(IcmpSocketKind::Datagram, IcmpSocketKind::Raw),
                         [](const ::testing::TestParamInfo<IcmpSocketKind>& info) {
                             return info.param == IcmpSocketKind::Raw ? "raw" : "datagram";
                         });
