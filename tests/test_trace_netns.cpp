// Trace in the real window with the real resolver and ICMP sockets, across a
// chain of routers built from network namespaces.

#include "support/echo_checks.h"
#include "support/engine_rig.h"
#include "support/real_form_rig.h"
#include "support/router_chain.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fathomer;
using testnet::Chain;
using testnet::NetNs;
using testrig::kindName;

namespace {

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
