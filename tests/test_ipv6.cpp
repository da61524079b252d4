// IPv6 with the real resolver and ICMP sockets of both kinds: names with an
// IPv6 address only or with both, addresses written out bare and in brackets,
// links naming a port or a user, in a namespace whose hosts file is the
// test's own and whose loopback answers at fd00:: addresses; and Trace across
// two IPv6 routers built from namespaces.

#include "operations/rank.h"
#include "platform/console/console_toolkit.h"
#include "support/echo_checks.h"
#include "support/rank_rig.h"
#include "support/real_form_rig.h"
#include "support/resolver_sandbox.h"
#include "support/usable_window.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace fathomer;
using namespace testrig;
using testnet::NetNs;

namespace {

constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "fd00::5 only6.sandbox\n"
                               "fd00::9 both.sandbox\n"
                               "198.18.0.9 both.sandbox\n";

// The sandbox's loopback answers at these addresses itself.
void addLoopbackAddresses() {
    testnet::sh("ip addr add fd00::5/128 dev lo nodad && ip addr add fd00::9/128 dev lo nodad && "
                "ip addr add 198.18.0.9/32 dev lo");
}

// Each of the five lines of a run answered from `from`.
void expectAnswered(const QStringList& lines, const QString& from) {
    ASSERT_EQ(lines.size(), 5) << lines.join(" / ").toStdString();
    const QRegularExpression answered(
        QStringLiteral("^  %1: Bytes = 32 Time = \\d+$").arg(QRegularExpression::escape(from)));
    for (const QString& line : lines)
        EXPECT_TRUE(answered.match(line).hasMatch()) << line.toStdString();
}

constexpr const char* kMixedPage = "<a href=\"http://only6.sandbox/pub/\">v6 only</a>\n"
                                   "<a href=\"http://[fd00::9]:8080/x\">literal, port</a>\n"
                                   "<a href=\"ftp://anonymous@both.sandbox/\">user</a>\n"
                                   "<a href=\"http://user:pw@only6.sandbox:21/\">both</a>\n"
                                   "<a href=\"https://198.18.0.9/\">v4</a>\n"
                                   "<a href=\"http://[fd00::9]:8080/again\">again</a>\n";
const QStringList kMixedHosts = {"only6.sandbox", "[fd00::9]:8080", "user:pw@only6.sandbox:21",
                                 "anonymous@both.sandbox", "198.18.0.9"};

void checkPingAndLinks(IcmpSocketKind kind) {
    SCOPED_TRACE(kindName(kind));
    RealFormRig w(kind);
    const struct {
        const char* typed;
        const char* address;
    } rows[] = {
        {"only6.sandbox", "fd00::5"},
        {"both.sandbox", "198.18.0.9"}, // its IPv4 address, as ever
        {"fd00::9", "fd00::9"},
        {"[fd00:0::9]", "fd00::9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        w.form.Text1.setText(QString::fromLatin1(row.typed));
        w.form.Command1_Click();
        EXPECT_TRUE(w.toolkit.boxes.empty()) << boxesFrom(w.toolkit).join(" / ").toStdString();
        EXPECT_EQ(w.form.Label3.text(), row.address);
        expectAnswered(logLines(w.form.Text3), QString::fromLatin1(row.address));
        EXPECT_EQ(w.form.List1.itemText(w.form.List1.count() - 1), row.typed);
    }

    // Ping all links: the texts as harvested, each measured at the host
    // within it, the same text once.
    w.form.Command2_Click();
    w.transfer.result = {true, kMixedPage, {}};
    w.form.Text8.setText(QStringLiteral("http://mirrors.sandbox/list"));
    w.form.Command5_Click();
    EXPECT_TRUE(w.toolkit.boxes.empty()) << boxesFrom(w.toolkit).join(" / ").toStdString();
    const History history = historyOf(w.form);
    EXPECT_EQ(history.hosts, kMixedHosts);
    for (const QString& average : history.averages)
        EXPECT_LT(average.toInt(), 100) << "every echo answered";
}

} // namespace

TEST(Ipv6, PingAndPingAllLinksMeasureEveryHostAPageNames) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", [] {
        addLoopbackAddresses();
        checkPingAndLinks(IcmpSocketKind::Datagram);
        checkPingAndLinks(IcmpSocketKind::Raw);
    });
}

TEST(Ipv6, RankChoosesTheFamilyOfANameWithBoth) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", [] {
        addLoopbackAddresses();
        for (const FamilyChoice family :
             {FamilyChoice::Either, FamilyChoice::V4, FamilyChoice::V6}) {
            Capture out, err;
            PosixSockets sockets(family);
            LinuxEcho echo;
            FakeTransfer transfer;
            transfer.result = {true, kMixedPage, {}};
            ConsoleToolkit console(err.file(), false);
            RankRequest request;
            request.url = QStringLiteral("http://mirrors.sandbox/list");
            request.format = RankFormat::Csv;
            EXPECT_EQ(rankLinks(request, {console, sockets, echo, transfer}, out.file()),
                      kRankMeasured);
            const QString ranked = QString::fromLatin1(out.bytes());
            // Every host text once; with -4 the hosts that have only an IPv6
            // address are not found.
            for (const QString& host : kMixedHosts) {
                const bool v6Only = host.contains(QStringLiteral("only6"));
                EXPECT_EQ(ranked.contains(host), family != FamilyChoice::V4 || !v6Only)
                    << host.toStdString() << " in\n"
                    << ranked.toStdString();
            }
            EXPECT_EQ(QString::fromLatin1(err.bytes()).contains(QStringLiteral("only6.sandbox")),
                      family == FamilyChoice::V4)
                << err.bytes().toStdString();
        }
    });
}

namespace {

// source - router 1 - router 2 - host, on fd00:0:0:i::/64 for link i, .1 on
// the source's side and .2 on the far side; addresses without duplicate
// address detection, so they are usable at once.
class Chain6 {
public:
    Chain6() {
        for (int i = 0; i < 4; ++i)
            nodes_.push_back(std::make_unique<NetNs>("f6r"));
        for (int i = 0; i < 3; ++i) {
            const NetNs& near = *nodes_[i];
            const NetNs& far = *nodes_[i + 1];
            testnet::sh("ip -n " + near.name() + " link add right type veth peer name left netns " +
                        far.name());
            near.run("ip -6 addr add " + address(i, 1) +
                     "/64 dev right nodad && "
                     "ip link set right up");
            far.run("ip -6 addr add " + address(i, 2) +
                    "/64 dev left nodad && "
                    "ip link set left up");
        }
        nodes_[0]->run("ip -6 route add default via " + address(0, 2));
        nodes_[3]->run("ip -6 route add default via " + address(2, 1));
        for (int k = 1; k <= 2; ++k)
            nodes_[k]->run("sysctl -qw net.ipv6.conf.all.forwarding=1 net.ipv6.icmp.ratelimit=0");
        nodes_[1]->run("ip -6 route add " + address(2, 0) + "/64 via " + address(1, 2));
        nodes_[2]->run("ip -6 route add " + address(0, 0) + "/64 via " + address(1, 1));
        nodes_[0]->run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    }
    static std::string address(int link, int side) {
        return "fd00:0:0:" + std::to_string(link + 1) + "::" + std::to_string(side);
    }
    const NetNs& source() const { return *nodes_[0]; }

private:
    std::vector<std::unique_ptr<NetNs>> nodes_;
};

} // namespace

TEST(Ipv6, TraceGoesPastTwoRoutersByHopLimit) {
    SKIP_WITHOUT_NAMESPACES();
    const Chain6 chain;
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        SCOPED_TRACE(kindName(kind));
        testnet::Enter inside(chain.source());
        RealFormRig w(kind);
        const std::string host = Chain6::address(2, 2);
        w.form.Text1.setText(QString::fromStdString("[" + host + "]"));
        w.form.Command3_Click();
        // The probes start at a hop limit of 2, so the first line is the
        // second router's, on the address that faces the source.
        EXPECT_EQ(w.form.Text3.text().toStdString(), "Tracing Route to " + host + ":\r\n\r\n" +
                                                         "  Hop # 01  " + Chain6::address(1, 2) +
                                                         "\r\n" + "  Hop # 02  " + host + "\r\n" +
                                                         "\r\nRoute Trace has Completed\r\n\r\n");
        EXPECT_TRUE(w.toolkit.boxes.empty()) << boxesFrom(w.toolkit).join(" / ").toStdString();
    }
}

namespace {

enum class Forgery { FromElsewhere, OtherIdentifier, OtherPayload, Faithful };

// Answers every ICMPv6 echo request that loopback carries with a reply of
// its own making, from a raw socket bound to `source`, changed as `forgery`
// says; the kernel's own replies are off.
class Ipv6Forger {
public:
    Ipv6Forger(const char* source, Forgery forgery) : forgery_(forgery) {
        fd_ = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
        const auto from = IpAddress::parse(QString::fromLatin1(source)).value().socketAddress();
        if (fd_ < 0 || ::bind(fd_, from.get(), from.length) != 0)
            ADD_FAILURE() << "no forger: " << std::strerror(errno);
        thread_ = std::thread([this] { serve(); });
    }
    ~Ipv6Forger() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 20) != 1)
                continue;
            uint8_t m[512];
            sockaddr_in6 peer{};
            socklen_t length = sizeof peer;
            const ssize_t n =
                ::recvfrom(fd_, m, sizeof m, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (n < 8 || m[0] != 128)
                continue;
            m[0] = 129; // the reply, its checksum the kernel's
            m[2] = m[3] = 0;
            if (forgery_ == Forgery::OtherIdentifier)
                m[4] ^= 0x40;
            if (forgery_ == Forgery::OtherPayload && n > 8)
                m[n - 1] ^= 1;
            ::sendto(fd_, m, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    Forgery forgery_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(Ipv6, ForgedRepliesAreNeverCounted) {
    SKIP_WITHOUT_NAMESPACES();
    const NetNs ns("f6f");
    ns.run("ip link set lo up && ip addr add fd00::77/128 dev lo nodad && "
           "sysctl -qw net.ipv6.icmp.echo_ignore_all=1 "
           "net.ipv4.ping_group_range='0 2147483647'");
    testnet::Enter inside(ns);
    const struct {
        Forgery forgery;
        const char* source;
        bool counted;
    } rows[] = {
        {Forgery::FromElsewhere, "fd00::77", false},
        {Forgery::OtherIdentifier, "::1", false},
        {Forgery::OtherPayload, "::1", false},
        {Forgery::Faithful, "::1", true},
    };
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        QString why;
        auto handle = LinuxEcho(kind).openHandle(why);
        ASSERT_TRUE(handle) << why.toStdString();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(kindName(kind)) + ", forged from " + row.source + " as " +
                         std::to_string(static_cast<int>(row.forgery)));
            const Ipv6Forger forger(row.source, row.forgery);
            const Echo e = echoOnce(*handle, "::1", 64, 400);
            EXPECT_EQ(e.count, row.counted ? 1 : 0);
            if (e.count == 1) {
                EXPECT_EQ(dotted(e.answer.address), "::1");
            }
        }
    }
}
