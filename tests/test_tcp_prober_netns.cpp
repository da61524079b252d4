// TCP handshakes timed in the place of echoes, against hosts behind a delay
// line: a listener, a closed port (a reset: refused, and timed) and a silent
// address; many at once within the bound on those in flight; every
// connection closed at once.

#include "platform/tcp/tcp_echo.h"
#include "support/delayed_hosts.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace fathomer;
using testnet::DelayedHost;

namespace {

constexpr int kListening = 8080;
constexpr int kClosed = 8081;
constexpr int kTimeoutMs = 400;
// The kernel's measure of a handshake can fall a few microseconds short of
// the delay the line holds each packet for (seen: 39,989 us for 40 ms on a
// loaded machine); a round trip is "at least the delay" within this.
constexpr int kKernelClockSlackMicros = 50;

IpAddress addressOf(const std::string& dotted) {
    return *IpAddress::parse(QString::fromStdString(dotted));
}

// What a prober told, run by run, until every run is told in full.
class Told {
public:
    EchoProber::Listener listener() {
        return {[this](uint64_t run, int, const EchoOutcome& o) {
                    const std::lock_guard lock(mutex_);
                    outcomes_[run].push_back(o);
                    --outstanding_;
                    done_.notify_all();
                },
                {},
                [this](uint64_t, int, std::chrono::steady_clock::time_point) {
                    const std::lock_guard lock(mutex_);
                    mostOutstanding_ = std::max(mostOutstanding_, ++outstanding_);
                }};
    }
    std::map<uint64_t, std::vector<EchoOutcome>> wait(size_t runs, int each) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, std::chrono::seconds(30), [&] {
            if (outcomes_.size() < runs)
                return false;
            for (const auto& [run, o] : outcomes_)
                if (o.size() < static_cast<size_t>(each))
                    return false;
            return true;
        });
        return outcomes_;
    }
    int mostOutstanding() const { return mostOutstanding_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::map<uint64_t, std::vector<EchoOutcome>> outcomes_;
    int outstanding_ = 0;
    int mostOutstanding_ = 0;
};

class TcpProberNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_F(TcpProberNetns, ListenerClosedPortAndSilentAddress) {
    testnet::DelayedHosts net({{"198.18.0.10", 30}, {"198.18.0.11", 20}, {"198.18.0.12", -1}},
                              {kListening});
    const IpAddress listening = addressOf("198.18.0.10");
    const IpAddress closed = addressOf("198.18.0.11");
    const IpAddress silent = addressOf("198.18.0.12");
    std::map<uint64_t, std::vector<EchoOutcome>> told;
    {
        testnet::Enter in(net.near());
        Told t;
        TcpProber prober([&](const IpAddress& a) { return a == closed ? kClosed : kListening; },
                         std::chrono::microseconds(500), t.listener());
        ASSERT_TRUE(prober.running());
        prober.start(1, {listening, {}, {}, 3, kTimeoutMs, {}});
        prober.start(2, {closed, {}, {}, 3, kTimeoutMs, {}});
        prober.start(3, {silent, {}, {}, 2, kTimeoutMs, {}});
        told = t.wait(3, 2);
    }
    ASSERT_EQ(told[1].size(), 3u);
    for (const EchoOutcome& o : told[1]) {
        EXPECT_EQ(o.replies, 1);
        EXPECT_EQ(o.answer.status, 0);
        EXPECT_FALSE(o.answer.refused);
        EXPECT_EQ(o.answer.address, listening);
        // The handshake's own round trip, held by the line's delay.
        EXPECT_GE(o.answer.roundTripMicros, 30'000 - kKernelClockSlackMicros);
        EXPECT_LT(o.answer.roundTripMicros, kTimeoutMs * 1000);
        EXPECT_EQ(o.answer.roundTripTime, (o.answer.roundTripMicros + 500) / 1000);
    }
    ASSERT_EQ(told[2].size(), 3u);
    for (const EchoOutcome& o : told[2]) {
        EXPECT_EQ(o.replies, 1) << "a reset is the host's answer";
        EXPECT_EQ(o.answer.status, 0);
        EXPECT_TRUE(o.answer.refused);
        EXPECT_GE(o.answer.roundTripMicros, 20'000 - kKernelClockSlackMicros);
        EXPECT_LT(o.answer.roundTripMicros, kTimeoutMs * 1000);
    }
    ASSERT_EQ(told[3].size(), 2u);
    for (const EchoOutcome& o : told[3])
        EXPECT_EQ(o.replies, 0);
    // Closed at once: no connection of ours is left in any state.
    EXPECT_EQ(net.near().out("ss -Htan | grep -v LISTEN | wc -l"), "0\n");
}

TEST_F(TcpProberNetns, ManyInFlightWithinTheBound) {
    std::vector<DelayedHost> hosts;
    for (int i = 0; i < 40; ++i)
        hosts.push_back({"198.18.1." + std::to_string(i + 1), 40});
    testnet::DelayedHosts net(hosts, {kListening});
    constexpr int kBound = 8;
    std::map<uint64_t, std::vector<EchoOutcome>> told;
    int most = 0;
    {
        testnet::Enter in(net.near());
        Told t;
        TcpProber prober([](const IpAddress&) { return kListening; }, std::chrono::microseconds(0),
                         t.listener(), kBound);
        for (size_t i = 0; i < hosts.size(); ++i)
            prober.start(
                i, {addressOf(hosts[i].address), {}, {}, 2, 2700, std::chrono::milliseconds(5)});
        told = t.wait(hosts.size(), 2);
        most = t.mostOutstanding();
    }
    EXPECT_LE(most, kBound);
    EXPECT_GT(most, 1) << "handshakes went one at a time";
    ASSERT_EQ(told.size(), hosts.size());
    for (const auto& [run, outcomes] : told)
        for (const EchoOutcome& o : outcomes) {
            // Waiting for room does not count as waiting for the host.
            EXPECT_EQ(o.replies, 1) << hosts[run].address;
            EXPECT_GE(o.answer.roundTripMicros, 40'000 - kKernelClockSlackMicros);
        }
}

// A route that says the address cannot be reached: the connect fails at
// once, and the outcome is an answer with the status an echo would have.
TEST_F(TcpProberNetns, AnUnreachableAddressIsAnErrorAnswer) {
    testnet::DelayedHosts net({{"198.18.0.10", 5}}, {kListening});
    net.near().run(
        "ip route add unreachable 198.18.9.0/24 && ip route add prohibit 198.18.10.0/24");
    testnet::Enter in(net.near());
    TcpEcho tcp([](const IpAddress&) { return kListening; });
    QString whyNot;
    const std::unique_ptr<EchoHandle> handle = tcp.open(whyNot);
    ASSERT_TRUE(handle);
    for (const char* address : {"198.18.9.1", "198.18.10.1"}) {
        SCOPED_TRACE(address);
        EchoAnswer answer;
        ASSERT_EQ(handle->sendEcho(addressOf(address), "", {}, answer, kTimeoutMs), 1);
        EXPECT_EQ(answer.status, ipstatus::kDestHostUnreachable);
        EXPECT_FALSE(answer.refused);
    }
}

TEST_F(TcpProberNetns, HandleTimesOneHandshakeAtATime) {
    testnet::DelayedHosts net({{"198.18.0.10", 25}, {"198.18.0.12", -1}}, {kListening});
    testnet::Enter in(net.near());
    TcpEcho tcp([](const IpAddress&) { return kListening; });
    QString whyNot;
    const std::unique_ptr<EchoHandle> handle = tcp.open(whyNot);
    ASSERT_TRUE(handle) << whyNot.toStdString();
    EchoAnswer answer;
    ASSERT_EQ(handle->sendEcho(addressOf("198.18.0.10"), "", {}, answer, kTimeoutMs), 1);
    EXPECT_GE(answer.roundTripMicros, 25'000 - kKernelClockSlackMicros);
    EXPECT_FALSE(answer.refused);
    EchoAnswer none;
    EXPECT_EQ(handle->sendEcho(addressOf("198.18.0.12"), "", {}, none, kTimeoutMs), 0);
}

// On this machine's loopback of either family, without a namespace: a
// listener answers, and a port bound but not listened on refuses.
TEST(TcpProberLoopback, ListenerAndClosedPortOfEitherFamily) {
    for (const IpAddress& here : {IpAddress(127, 0, 0, 1), *IpAddress::parse("::1")}) {
        SCOPED_TRACE(here.text().toStdString());
        const int family = socketFamily(here.family());
        UniqueFd listening(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        UniqueFd closed(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const IpAddress::SocketAddress any = here.socketAddress(0);
        if (::bind(listening.get(), any.get(), any.length) != 0 ||
            ::listen(listening.get(), 16) != 0 || ::bind(closed.get(), any.get(), any.length) != 0)
            GTEST_SKIP() << "no loopback of this family here";
        const auto portOf = [](const UniqueFd& fd) {
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size);
            return ntohs(bound.ss_family == AF_INET6
                             ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        };
        const uint16_t open = portOf(listening), shut = portOf(closed);
        for (const uint16_t port : {open, shut}) {
            TcpEcho tcp([port](const IpAddress&) { return port; });
            QString whyNot;
            const std::unique_ptr<EchoHandle> handle = tcp.open(whyNot);
            ASSERT_TRUE(handle);
            EchoAnswer answer;
            ASSERT_EQ(handle->sendEcho(here, "", {}, answer, kTimeoutMs), 1);
            EXPECT_EQ(answer.refused, port == shut);
            EXPECT_EQ(answer.address, here);
            EXPECT_GE(answer.roundTripMicros, 0);
        }
    }
}

} // namespace
