// The prober's runs with echoes a fixed interval apart, over a simulated
// internet on both kinds of socket: hosts that drop chosen echoes, answer
// one late or out of order, answer every echo after the timeout, or never.
// Each host's five outcomes are those of Ping's run, one echo at a time
// through a handle; every round trip is one the reply had on the wire.

#include "platform/icmp/linux_echo.h"
#include "platform/icmp/split_prober.h"
#include "support/simulated_internet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

using namespace fathomer;
using testnet::SimulatedHost;

namespace {

constexpr int kEchoes = 5;
constexpr int kTimeoutMs = 2700; // as Ping waits for each echo
const std::string kPayload(32, 'a');

const std::vector<SimulatedHost> kHosts = {
    {"198.18.0.10", 40, {{2, -1}, {4, -1}}}, // the second and fourth dropped
    {"198.18.0.11", 30, {{1, 2800}}},        // the first answered after the timeout
    {"198.18.0.12", 20, {{3, 150}}},         // the third answered after the fifth
    {"198.18.0.13", 2800},                   // every echo after the timeout
    {"198.18.0.14", -1},                     // silent
    {"198.18.0.15", 15},
};

IpAddress addressOf(const std::string& dotted) {
    return *IpAddress::parse(QString::fromStdString(dotted));
}

using Outcomes = std::vector<EchoOutcome>;

// Ping's run: five echoes through one handle, each after the one before ended.
Outcomes pingRun(LinuxEchoHandle& handle, const IpAddress& destination) {
    Outcomes run(kEchoes);
    for (EchoOutcome& o : run)
        o.replies = handle.sendEcho(destination, kPayload, {}, o.answer, kTimeoutMs);
    return run;
}

// Every answered round trip is within a millisecond of a trip of its own on
// the wire (the set delay, unless the machine's load held a request back).
void expectOnTheWire(const std::vector<Outcomes>& runs,
                     std::map<std::string, std::vector<double>> wire) {
    for (size_t h = 0; h < kHosts.size(); ++h)
        for (const EchoOutcome& o : runs[h]) {
            if (!o.replies)
                continue;
            std::vector<double>& trips = wire[kHosts[h].address];
            const auto near = std::find_if(trips.begin(), trips.end(), [&](double t) {
                return std::abs(o.answer.roundTripTime - t) <= 1.0;
            });
            ASSERT_NE(near, trips.end()) << kHosts[h].address << " " << o.answer.roundTripTime;
            trips.erase(near);
        }
}

class ProberNetns : public ::testing::TestWithParam<IcmpSocketKind> {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
    }
};

} // namespace

TEST_P(ProberNetns, RunsWithAnIntervalEndAsPingsRunsDo) {
    const testnet::SimulatedInternet internet(kHosts);
    const testnet::Enter inside(internet.ns());
    LinuxEcho echo(GetParam());

    // Ping of each host, the hosts side by side.
    std::vector<Outcomes> pinged(kHosts.size());
    {
        std::vector<std::unique_ptr<LinuxEchoHandle>> handles;
        for (size_t h = 0; h < kHosts.size(); ++h) {
            QString whyNot;
            handles.push_back(echo.openHandle(whyNot));
            ASSERT_TRUE(handles.back()) << whyNot.toStdString();
        }
        std::vector<std::thread> pings;
        for (size_t h = 0; h < kHosts.size(); ++h)
            pings.emplace_back(
                [&, h] { pinged[h] = pingRun(*handles[h], addressOf(kHosts[h].address)); });
        for (std::thread& t : pings)
            t.join();
    }
    const auto pingWire = internet.wireRoundTrips(kPayload.size());

    // The prober's runs, all at once, 20 ms between a run's echoes: at a
    // pace one thread keeps, and with none, where the runs are dealt out to
    // several threads and sockets.
    for (const auto pace : {std::chrono::microseconds(1000), std::chrono::microseconds(0)}) {
        SCOPED_TRACE(pace.count());
        std::mutex mutex;
        std::condition_variable allTold;
        std::vector<Outcomes> probed(kHosts.size());
        std::vector<std::vector<int>> order(kHosts.size());
        size_t told = 0;
        EchoProber::Listener listener;
        listener.echoEnded = [&](uint64_t run, int echo, const EchoOutcome& o) {
            const std::lock_guard lock(mutex);
            probed[run].push_back(o);
            order[run].push_back(echo);
            if (++told == kHosts.size() * kEchoes)
                allTold.notify_all();
        };
        {
            const auto prober = echo.openProber(pace, listener);
            ASSERT_TRUE(prober);
            EXPECT_EQ(dynamic_cast<SplitProber*>(prober.get()) != nullptr, pace.count() == 0);
            for (size_t h = 0; h < kHosts.size(); ++h)
                prober->start(h, {addressOf(kHosts[h].address),
                                  kPayload,
                                  {},
                                  kEchoes,
                                  kTimeoutMs,
                                  std::chrono::milliseconds(20)});
            std::unique_lock lock(mutex);
            allTold.wait_for(lock, std::chrono::minutes(1),
                             [&] { return told == kHosts.size() * kEchoes; });
        }
        const auto probedWire = internet.wireRoundTrips(kPayload.size());

        for (size_t h = 0; h < kHosts.size(); ++h) {
            SCOPED_TRACE(kHosts[h].address);
            EXPECT_EQ(order[h], (std::vector<int>{0, 1, 2, 3, 4})) << "told in the run's order";
            ASSERT_EQ(probed[h].size(), pinged[h].size());
            for (int e = 0; e < kEchoes; ++e) {
                SCOPED_TRACE(e);
                const EchoOutcome &p = pinged[h][e], &q = probed[h][e];
                EXPECT_EQ(q.replies, p.replies);
                EXPECT_EQ(q.answer.status, p.answer.status);
                EXPECT_EQ(q.answer.address, p.answer.address);
                EXPECT_EQ(q.answer.dataSize, p.answer.dataSize);
                const auto& delays = kHosts[h].echoDelayMs;
                const auto own = delays.find(e + 1);
                const double delay = own == delays.end() ? kHosts[h].delayMs : own->second;
                EXPECT_EQ(q.replies, delay >= 0 && delay < kTimeoutMs ? 1 : 0);
            }
        }
        expectOnTheWire(probed, probedWire);
    }
    expectOnTheWire(pinged, pingWire);
}

// More echoes out at once than there are sequence numbers: a hundred echoes
// a millisecond apart to each of 700 hosts that never answer, all begun at
// once. What cannot go waits for the first deadlines to free their numbers,
// and every echo still ends, in its run's order, as a timeout.
TEST_P(ProberNetns, EchoesBeyondTheSequenceNumbersWaitForOne) {
    const testnet::SimulatedInternet internet({{"198.18.0.20", -1}});
    const testnet::Enter inside(internet.ns());
    LinuxEcho echo(GetParam());
    constexpr size_t kRuns = 700;
    constexpr int kEchoesEach = 100;
    std::mutex mutex;
    std::condition_variable allTold;
    std::vector<std::vector<int>> order(kRuns);
    size_t told = 0, answered = 0;
    EchoProber::Listener listener;
    listener.echoEnded = [&](uint64_t run, int e, const EchoOutcome& o) {
        const std::lock_guard lock(mutex);
        order[run].push_back(e);
        answered += o.replies;
        if (++told == kRuns * kEchoesEach)
            allTold.notify_all();
    };
    {
        // At a pace one thread keeps: one table of echoes out.
        const auto prober = echo.openProber(std::chrono::microseconds(1000), listener);
        ASSERT_TRUE(prober);
        ASSERT_EQ(dynamic_cast<SplitProber*>(prober.get()), nullptr);
        for (size_t r = 0; r < kRuns; ++r)
            prober->start(r, {addressOf("198.18.0.20"),
                              kPayload,
                              {},
                              kEchoesEach,
                              1000,
                              std::chrono::milliseconds(1)});
        std::unique_lock lock(mutex);
        ASSERT_TRUE(allTold.wait_for(lock, std::chrono::minutes(1),
                                     [&] { return told == kRuns * kEchoesEach; }))
            << told << " of " << kRuns * kEchoesEach << " told";
    }
    EXPECT_EQ(answered, 0u);
    std::vector<int> inOrder(kEchoesEach);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    for (size_t r = 0; r < kRuns; ++r)
        ASSERT_EQ(order[r], inOrder) << "run " << r;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProberNetns,
                         ::testing::Values(IcmpSocketKind::Datagram, IcmpSocketKind::Raw),
                         [](const ::testing::TestParamInfo<IcmpSocketKind>& info) {
                             return info.param == IcmpSocketKind::Raw ? "raw" : "datagram";
                         });
