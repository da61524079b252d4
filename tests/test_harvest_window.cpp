// Ping all links from the main window, end to end: a page served on
// 127.0.0.1 links to loopback hosts, fetched over libcurl, resolved by the
// system resolver (numeric addresses only) and measured in turn, by real
// ICMP echoes on the host's loopback where this user may send them, and by
// scripted ones everywhere.

#include "fakes/fake_echo.h"
#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/curl_transfer.h"
#include "support/engine_rig.h"
#include "support/http_server.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fathomer;
using testnet::HttpServer;

namespace {

// Every host is an IPv4 literal, so nothing but loopback is ever asked.
const char* const kMirrorPage = R"(<html><body><h1>Mirrors</h1>
<a href="http://127.0.0.2/pub/">first</a>
<a href="ftp://127.0.0.3/mirror/">by ftp</a>
<a href="https://127.0.0.4/">secure</a>
<a href="http://127.0.0.2/again/">the first again</a>
<A HREF="HTTP://127.0.0.5/">shouting</A>
</body></html>)";

const QStringList kHosts = {"127.0.0.2", "127.0.0.5", "127.0.0.3", "127.0.0.4"};

TransferLimits loopbackLimits() {
    TransferLimits l;
    l.useProxy = false;
    return l;
}

// Scripted echoes answer from the address they were sent to, after as many
// ms as its last number.
std::unique_ptr<FakeEcho> scriptedEcho() {
    auto echo = std::make_unique<FakeEcho>();
    echo->responder = [](const FakeEcho::Request& q) {
        return FakeEcho::success(q.destination, q.destination.v4Bytes()[3]);
    };
    return echo;
}

// The window on the real transfer and resolver, with either kind of echo.
struct Window {
    explicit Window(bool realEcho)
        : echo(realEcho ? std::unique_ptr<EchoService>(std::make_unique<LinuxEcho>())
                        : scriptedEcho()),
          scripted(dynamic_cast<FakeEcho*>(echo.get())) {
        server.route("/mirrors", HttpServer::page(kMirrorPage));
        server.route("/slow", HttpServer::dripping(std::string(600, 'x'), 1));
        form.Text8.setText(server.url("/mirrors"));
    }

    RecordingToolkit toolkit;
    PosixSockets sockets;
    std::unique_ptr<EchoService> echo;
    FakeEcho* scripted; // null for real echoes
    CurlTransfer transfer{loopbackLimits()};
    Services services{toolkit, sockets, *echo, transfer};
    Form1 form{services};
    HttpServer server;

    QStringList rows(const ListField& list) const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }
    // Each host's average as the scripted echoes give it; real ones on
    // loopback answer, well under the 3000 ms of a lost echo.
    void expectAverages(const QStringList& scriptedAverages) const {
        const QStringList averages = rows(form.List2);
        if (scripted) {
            EXPECT_EQ(averages, scriptedAverages);
            return;
        }
        ASSERT_EQ(averages.size(), scriptedAverages.size());
        for (const QString& a : averages)
            EXPECT_LT(a.toInt(), 3000) << a.toStdString();
    }
    bool idle() const {
        return form.windowTitle() == "Fathomer" && form.Command1.isEnabled() &&
               form.Command2.isEnabled() && form.Command3.isEnabled() &&
               form.Command5.isEnabled() && !form.Command6.isEnabled();
    }
};

class HarvestWindow : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!GetParam())
            return;
        QString whyNot;
        if (!LinuxEcho().open(whyNot))
            GTEST_SKIP() << "no ICMP socket for this user: " << whyNot.toStdString();
    }
};

} // namespace

TEST_P(HarvestWindow, RanksEveryLinkedHostOnceAndAgainAfterClearAll) {
    Window w(GetParam());
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts);
    w.expectAverages({"2", "5", "3", "4"});
    EXPECT_TRUE(w.toolkit.boxes.empty()) << w.toolkit.texts().join(", ").toStdString();
    EXPECT_TRUE(w.idle());

    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts) << "hosts in the history are not measured again";

    w.form.Command2.click(); // Clear All
    w.form.Text8.setText(w.server.url("/mirrors"));
    QTest::keyClick(&w.form.Text8, Qt::Key_Return);
    EXPECT_EQ(w.rows(w.form.List1), kHosts);
    w.expectAverages({"2", "5", "3", "4"});
    EXPECT_EQ(w.server.requests(), 3);
}

TEST_P(HarvestWindow, StopDuringTheFirstHostLeavesExactlyOneRow) {
    Window w(GetParam());
    // The first pump comes before the first echo to the first host.
    w.toolkit.onPump = [&] {
        if (w.toolkit.pumps == 1)
            w.form.Command6.click();
    };
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), QStringList({"127.0.0.2"}));
    EXPECT_EQ(w.rows(w.form.List2).size(), 1) << "the host being measured gets its row";
    EXPECT_TRUE(w.idle());

    w.toolkit.onPump = nullptr;
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts) << "the next run measures the rest";
}

TEST(HarvestWindowFetch, StopWhileThePageComesInEndsTheTransferAndMeasuresNothing) {
    Window w(false);
    w.form.Text8.setText(w.server.url("/slow"));
    QTimer::singleShot(200, &w.form, [&] { w.form.Command6.click(); });
    w.form.Command5.click();
    EXPECT_TRUE(w.toolkit.boxes.empty()) << w.toolkit.texts().join(", ").toStdString();
    EXPECT_EQ(w.toolkit.pumps, 0) << "no echo went out";
    EXPECT_FALSE(w.transfer.StillExecuting());
    EXPECT_TRUE(w.idle());
}

TEST(HarvestWindowFetch, QuitDuringASlowTransferCancelsItAndEnds) {
    Window w(false);
    w.form.Text8.setText(w.server.url("/slow"));
    bool wasExecuting = false;
    QTimer::singleShot(200, &w.form, [&] {
        wasExecuting = w.transfer.StillExecuting();
        try {
            w.form.Command4_Click();
        } catch (const ProgramEnded&) {
        }
    });
    const auto started = std::chrono::steady_clock::now();
    w.form.Command5.click();
    EXPECT_TRUE(wasExecuting);
    EXPECT_EQ(w.toolkit.endRequests, 1);
    EXPECT_FALSE(w.transfer.StillExecuting()) << "the transfer was cancelled";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "long before the page would have been complete";
}

INSTANTIATE_TEST_SUITE_P(Echoes, HarvestWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RealIcmpOnLoopback" : "Scripted";
                         });
