// Trace in the real window with the real resolver and ICMP sockets, across a
// chain of routers built from network namespaces.

#include "support/echo_checks.h"
#include "support/engine_rig.h"
#include "support/real_form_rig.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fathomer;
using testnet::NetNs;
using testrig::kindName;

namespace {

std::string linkAddress(int link, int side) {
    return "198.18." + std::to_string(link) + "." + std::to_string(side);
}

// A line of namespaces: the source at one end, then `routers` routers, then
// the host. Link i joins node i and node i + 1 on 198.18.i.0/24, with .1 on
// the source's side and .2 on the far side, so router k answers from
// 198.18.(k-1).2, the address that faces the source.
class Chain {
public:
    explicit Chain(int routers) : routers_(routers) {
        for (int i = 0; i < routers + 2; ++i)
            nodes_.push_back(std::make_unique<NetNs>("ftr"));
        for (int i = 0; i <= routers; ++i) {
            const NetNs& near = *nodes_[i];
            const NetNs& far = *nodes_[i + 1];
            testnet::sh("ip -n " + near.name() + " link add right type veth peer name left netns " +
                        far.name());
            near.run("ip addr add " + linkAddress(i, 1) + "/24 dev right && ip link set right up");
            far.run("ip addr add " + linkAddress(i, 2) + "/24 dev left && ip link set left up");
        }
        source().run("ip route add default via " + linkAddress(0, 2));
        nodes_.back()->run("ip route add default via " + linkAddress(routers, 1));
        for (int k = 1; k <= routers; ++k) {
            // No rate limit on the routers' ICMP errors, so that every run
            // sees every answer.
            router(k).run("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0");
            if (k > 1)
                router(k).run("ip route add " + linkAddress(0, 0) + "/24 via " +
                              linkAddress(k - 1, 1));
            if (k < routers)
                router(k).run("ip route add " + host() + "/32 via " + linkAddress(k, 2));
        }
        // Either kind of ICMP socket may be asked for at the source.
        source().run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    }

    const NetNs& source() const { return *nodes_.front(); }
    const NetNs& router(int k) const { return *nodes_[k]; }
    std::string host() const { return linkAddress(routers_, 2); }
    static std::string routerAddress(int k) { return linkAddress(k - 1, 2); }

    // Text3 after a trace that heard every router from the second on.
    std::string completedTrace() const {
        std::string text = "Tracing Route to " + host() + ":\r\n\r\n";
        for (int k = 2; k <= routers_ + 1; ++k) {
            const std::string hop = (k - 1 < 10 ? "0" : "") + std::to_string(k - 1);
            text += "  Hop # " + hop + "  " + (k <= routers_ ? routerAddress(k) : host()) + "\r\n";
        }
        return text + "\r\nRoute Trace has Completed\r\n\r\n";
    }

private:
    int routers_;
    std::vector<std::unique_ptr<NetNs>> nodes_;
};

// The main window with the real resolver and ICMP sockets, opened inside the
// chain's source. Message boxes are recorded instead of shown.
struct Window : testrig::RealFormRig {
    testnet::Enter inside;

    Window(const Chain& chain, IcmpSocketKind kind) : RealFormRig(kind), inside(chain.source()) {
        toolkit.processQtEvents = true;
        form.show();
    }

    void trace(const std::string& host) {
        form.Text1.setText(QString::fromStdString(host));
        QTest::mouseClick(&form.Command3, Qt::LeftButton);
    }

    void expectIdleAfter() const {
        EXPECT_EQ(form.windowTitle(), "Fathomer");
        EXPECT_TRUE(form.Command1.isEnabled() && form.Command2.isEnabled() &&
                    form.Command3.isEnabled() && form.Command5.isEnabled());
        EXPECT_FALSE(form.Command6.isEnabled());
        EXPECT_TRUE(toolkit.texts().isEmpty()) << toolkit.texts().join(" / ").toStdString();
    }
};

} // namespace

TEST(TraceNetns, ListsEveryRouterAndTheHost) {
    SKIP_WITHOUT_NAMESPACES();
    const Chain chain(4);
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        SCOPED_TRACE(kindName(kind));
        Window w(chain, kind);
        w.trace(chain.host());
        EXPECT_EQ(w.form.Text3.text().toStdString(), chain.completedTrace());
        EXPECT_EQ(w.form.Label3.text().toStdString(), chain.host());
        EXPECT_EQ(w.form.Text4.text(), "1");
        EXPECT_TRUE(w.form.Text7.text().isEmpty());
        EXPECT_EQ(w.form.List1.count(), 0);
        w.expectIdleAfter();
    }
}

TEST(TraceNetns, HostTwoHopsAwayAnswersTheFirstProbe) {
    SKIP_WITHOUT_NAMESPACES();
    const Chain chain(1);
    Window w(chain, IcmpSocketKind::Automatic);
    w.trace(chain.host());
    EXPECT_EQ(w.form.Text3.text().toStdString(), "Tracing Route to 198.18.1.2:\r\n\r\n"
                                                 "  Hop # 01  198.18.1.2\r\n"
                                                 "\r\nRoute Trace has Completed\r\n\r\n");
    w.expectIdleAfter();
}

TEST(TraceNetns, GetsPastARouterThatNeverAnswers) {
    SKIP_WITHOUT_NAMESPACES();
    if (std::system("command -v nft >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs nft (nftables) to silence a router";
    const Chain chain(4);
    // Router 3 forwards as before but sends no time-exceeded reports.
    chain.router(3).run("nft add table ip silent && "
                        "nft add chain ip silent out '{ type filter hook output priority 0; }' && "
                        "nft add rule ip silent out icmp type time-exceeded drop");
    Window w(chain, IcmpSocketKind::Automatic);
    w.trace(chain.host());
    EXPECT_EQ(w.form.Text3.text().toStdString(), "Tracing Route to 198.18.4.2:\r\n\r\n"
                                                 "  Hop # 01  198.18.1.2\r\n"
                                                 "  Hop # 02  *\r\n"
                                                 "  Hop # 03  198.18.3.2\r\n"
                                                 "  Hop # 04  198.18.4.2\r\n"
                                                 "\r\nRoute Trace has Completed\r\n\r\n");
    w.expectIdleAfter();
}
