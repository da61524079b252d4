// The Linux echo backend across a small routed network of namespaces: what
// routers say about our requests, a host that ignores echoes, and another
// pinger's replies arriving while ours are out.
//
//   client 198.18.1.1 -- 198.18.1.254 router 198.18.2.254 -- 198.18.2.2-4 host

#include "operations/ping.h"
#include "support/echo_checks.h"
#include "support/real_engine_rig.h"

#include <atomic>
#include <span>
#include <thread>

using namespace testrig;

namespace {

constexpr const char* kRouter = "198.18.1.254";

// Destinations and how the router's filter rejects them.
const std::pair<const char*, const char*> kRejects[] = {
    {"198.18.20.1", "net-unreachable"},  {"198.18.21.1", "host-unreachable"},
    {"198.18.22.1", "prot-unreachable"}, {"198.18.23.1", "port-unreachable"},
    {"198.18.24.1", "net-prohibited"},   {"198.18.25.1", "host-prohibited"},
    {"198.18.26.1", "admin-prohibited"},
};

struct RoutedNet {
    testnet::NetNs client{"rc"}, router{"rr"}, host{"rh"};

    RoutedNet() {
        client.run("ip link add c0 type veth peer name r0 netns " + router.name());
        router.run("ip link add r1 type veth peer name h0 netns " + host.name());
        client.run("ip addr add 198.18.1.1/24 dev c0 && ip link set c0 up && "
                   "ip route add default via 198.18.1.254 && "
                   "sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
        router.run("ip addr add 198.18.1.254/24 dev r0 && ip link set r0 up && "
                   "ip addr add 198.18.2.254/24 dev r1 && ip link set r1 up && "
                   "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 && "
                   "ip route add default via 198.18.2.2");
        // Destinations the router refuses. A route that rejects answers only
        // a burst of five errors per sender, then one a second
        // (net.ipv4.route.error_burst and error_cost, which are not per
        // namespace); the filter's rejects obey icmp_ratelimit alone.
        router.run("ip route add unreachable 198.18.10.0/24 && "
                   "ip route add prohibit 198.18.11.0/24 && "
                   "ip route add throw 198.18.12.0/24 && "
                   "nft add table ip f && "
                   "nft add chain ip f transit '{ type filter hook forward priority 0; }'");
        for (const auto& [net, reject] : kRejects)
            router.run("nft add rule ip f transit ip daddr " + std::string(net) +
                       " reject with icmp type " + reject);
        // 198.18.2.2 answers; .3 ignores every echo; .4 ignores only requests
        // of 60 bytes, which is what ours are with 32 bytes of data.
        host.run(
            "ip addr add 198.18.2.2/24 dev h0 && ip addr add 198.18.2.3/24 dev h0 && "
            "ip addr add 198.18.2.4/24 dev h0 && ip link set h0 up && "
            "ip route add default via 198.18.2.254 && "
            "nft add table ip f && "
            "nft add chain ip f inbound '{ type filter hook input priority 0; }' && "
            "nft add rule ip f inbound ip daddr 198.18.2.3 icmp type echo-request drop && "
            "nft add rule ip f inbound ip daddr 198.18.2.4 ip length 60 icmp type echo-request "
            "drop");
    }
};

const IcmpSocketKind kKinds[] = {IcmpSocketKind::Datagram, IcmpSocketKind::Raw};

} // namespace

namespace {

struct Answer {
    const char* to;
    uint8_t ttl;
    int32_t status;
    const char* from;
};

// Sends one echo per case through a new handle of `kind`, from the calling
// thread's namespace.
void expectAnswers(IcmpSocketKind kind, std::span<const Answer> cases) {
    SCOPED_TRACE(kindName(kind));
    QString why;
    auto handle = LinuxEcho(kind).openHandle(why);
    ASSERT_TRUE(handle) << why.toStdString();
    for (const Answer& c : cases) {
        const Echo e = echoOnce(*handle, c.to, c.ttl);
        ASSERT_EQ(e.count, 1) << c.to << " ttl " << int(c.ttl);
        EXPECT_EQ(e.answer.status, c.status) << c.to;
        EXPECT_EQ(dotted(e.answer.address), c.from) << c.to;
    }
}

} // namespace

TEST(EchoRoutes, RouterErrorsCarryTheirStatusAndTheRouter) {
    SKIP_WITHOUT_NAMESPACES();
    RoutedNet net;
    testnet::Enter inside(net.client);
    const Answer cases[] = {
        {"198.18.2.2", 64, ipstatus::kSuccess, "198.18.2.2"},
        {"198.18.2.2", 1, ipstatus::kTtlExpiredTransit, kRouter},
        {"198.18.20.1", 64, ipstatus::kDestNetUnreachable, kRouter},
        {"198.18.21.1", 64, ipstatus::kDestHostUnreachable, kRouter},
        {"198.18.22.1", 64, ipstatus::kDestProtUnreachable, kRouter},
        {"198.18.23.1", 64, ipstatus::kDestPortUnreachable, kRouter},
        {"198.18.24.1", 64, ipstatus::kDestNetUnreachable, kRouter},
        {"198.18.25.1", 64, ipstatus::kDestHostUnreachable, kRouter},
        {"198.18.26.1", 64, ipstatus::kDestHostUnreachable, kRouter},
    };
    for (IcmpSocketKind kind : kKinds)
        expectAnswers(kind, cases);
}

TEST(EchoRoutes, RejectingRoutesNameTheirKind) {
    SKIP_WITHOUT_NAMESPACES();
    const Answer cases[] = {
        // unreachable: host unreachable
        {"198.18.10.1", 64, ipstatus::kDestHostUnreachable, kRouter},
        // prohibit: communication administratively prohibited
        {"198.18.11.1", 64, ipstatus::kDestHostUnreachable, kRouter},
        // throw: no route after all, net unreachable
        {"198.18.12.1", 64, ipstatus::kDestNetUnreachable, kRouter},
    };
    for (IcmpSocketKind kind : kKinds) {
        // A fresh router each time, to stay within its burst of errors.
        RoutedNet net;
        testnet::Enter inside(net.client);
        expectAnswers(kind, cases);
    }
}

TEST(EchoRoutes, PingReportsTheRoutersUnreachable) {
    SKIP_WITHOUT_NAMESPACES();
    RoutedNet net;
    testnet::Enter inside(net.client);
    RealEngineRig r;
    // Five errors: just the burst the rejecting route allows (see above).
    r.Text1.setText(QStringLiteral("198.18.10.1"));
    pingCommand(r.probe);
    EXPECT_EQ(r.lines(),
              QStringList(5, "  Reply from 198.18.1.254: Dest Host Not Reachable (11003)"));
    EXPECT_EQ(r.Text7.text(), "3000");
    EXPECT_EQ(r.history(r.List2), QStringList({"3000"}));
    EXPECT_TRUE(r.toolkit.boxes.empty());
}

TEST(EchoRoutes, PingOfAHostThatIgnoresEchoesTimesOut) {
    SKIP_WITHOUT_NAMESPACES();
    RoutedNet net;
    testnet::Enter inside(net.client);
    RealEngineRig r;
    r.Text1.setText(QStringLiteral("198.18.2.3"));
    pingCommand(r.probe);
    EXPECT_EQ(r.lines(), QStringList(5, "ICMP Request Timeout"));
    EXPECT_EQ(r.Text7.text(), "3000");
    EXPECT_EQ(r.history(r.List1), QStringList({"198.18.2.3"}));
    EXPECT_EQ(r.history(r.List2), QStringList({"3000"}));
}

TEST(EchoRoutes, AnotherPingersRepliesAreNotCounted) {
    SKIP_WITHOUT_NAMESPACES();
    RoutedNet net;
    testnet::Enter inside(net.client);
    for (IcmpSocketKind kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        QString why;
        auto handle = LinuxEcho(kind).openHandle(why);
        ASSERT_TRUE(handle) << why.toStdString();
        // The system's ping, with larger requests the host does answer, runs
        // while ours go out to the same host.
        std::atomic<bool> done{false};
        std::string pingOutput;
        std::thread other([&] {
            try {
                pingOutput = net.client.out("ping -n -c 10 -i 0.1 -s 56 198.18.2.4");
            } catch (const std::exception& e) {
                pingOutput = e.what();
            }
            done = true;
        });
        int sent = 0;
        while (!done || sent < 3) {
            EXPECT_EQ(echoOnce(*handle, "198.18.2.4", 64, 300).count, 0);
            ++sent;
        }
        other.join();
        EXPECT_NE(pingOutput.find(" 10 received"), std::string::npos)
            << "the other pinger got its replies meanwhile:\n"
            << pingOutput;
    }
}
