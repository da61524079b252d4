// Ping all links from the main window, end to end: a page served on
// 127.0.0.1 links to loopback hosts, fetched over libcurl, resolved by the
// system resolver (numeric addresses only) and measured in turn.

#include "forms/form1.h"
#include "platform/curl_transfer.h"
#include "platform/fake_echo.h"
#include "platform/fake_toolkit.h"
#include "platform/sockets.h"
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

// The window on the real transfer and resolver; echoes answer from the
// address they were sent to, after as many ms as its last number.
struct Window {
    RecordingToolkit toolkit;
    PosixSockets sockets;
    FakeEcho echo;
    CurlTransfer transfer{loopbackLimits()};
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};
    HttpServer server;

    Window() {
        echo.responder = [](const FakeEcho::Request& q) {
            std::array<uint8_t, 4> from;
            std::memcpy(from.data(), &q.destination, 4);
            return FakeEcho::success(from, from[3]);
        };
        server.route("/mirrors", HttpServer::page(kMirrorPage));
        server.route("/slow", HttpServer::dripping(std::string(600, 'x'), 1));
        form.Text8.setText(server.url("/mirrors"));
    }
    QStringList rows(const ListField& list) const {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.itemText(i);
        return out;
    }
    bool idle() const {
        return form.windowTitle() == "Fathomer" && form.Command1.isEnabled() &&
               form.Command2.isEnabled() && form.Command3.isEnabled() &&
               form.Command5.isEnabled() && !form.Command6.isEnabled();
    }
};

} // namespace

TEST(HarvestWindow, RanksEveryLinkedHostOnceAndAgainAfterClearAll) {
    Window w;
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts);
    EXPECT_EQ(w.rows(w.form.List2), QStringList({"2", "5", "3", "4"}));
    EXPECT_TRUE(w.toolkit.boxes.empty()) << w.toolkit.texts().join(", ").toStdString();
    EXPECT_EQ(w.echo.requests.size(), 20u);
    EXPECT_TRUE(w.idle());

    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts) << "hosts in the history are not measured again";
    EXPECT_EQ(w.echo.requests.size(), 20u);

    w.form.Command2.click(); // Clear All
    w.form.Text8.setText(w.server.url("/mirrors"));
    QTest::keyClick(&w.form.Text8, Qt::Key_Return);
    EXPECT_EQ(w.rows(w.form.List1), kHosts);
    EXPECT_EQ(w.echo.requests.size(), 40u);
    EXPECT_EQ(w.server.requests(), 3);
}

TEST(HarvestWindow, StopDuringTheFirstHostLeavesExactlyOneRow) {
    Window w;
    w.echo.duringWait = [&] {
        if (w.echo.requests.size() == 1)
            w.form.Command6.click();
    };
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), QStringList({"127.0.0.2"}));
    EXPECT_EQ(w.echo.requests.size(), 5u) << "the host being measured gets its five echoes";
    EXPECT_TRUE(w.idle());

    w.echo.duringWait = nullptr;
    w.form.Command5.click();
    EXPECT_EQ(w.rows(w.form.List1), kHosts) << "the next run measures the rest";
}

TEST(HarvestWindow, StopWhileThePageComesInEndsTheTransferAndMeasuresNothing) {
    Window w;
    w.form.Text8.setText(w.server.url("/slow"));
    QTimer::singleShot(200, &w.form, [&] { w.form.Command6.click(); });
    w.form.Command5.click();
    EXPECT_TRUE(w.toolkit.boxes.empty()) << w.toolkit.texts().join(", ").toStdString();
    EXPECT_TRUE(w.echo.requests.empty());
    EXPECT_FALSE(w.transfer.StillExecuting());
    EXPECT_TRUE(w.idle());
}

TEST(HarvestWindow, QuitDuringASlowTransferCancelsItAndEnds) {
    Window w;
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
