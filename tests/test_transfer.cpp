// The page transfer over libcurl against a local test server: pages as
// bytes, failures in words, the window's events flowing, and Cancel.

#include "operations/harvest.h"
#include "platform/transfer/curl_transfer.h"
#include "support/engine_rig.h"
#include "support/ftp_stub.h"
#include "support/http_server.h"
#include "support/tls_server.h"
#include "support/usable_window.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace testrig;
using testnet::HttpServer;
using namespace std::string_literals;

namespace {

// Limits short enough for a test; never through a proxy.
TransferLimits testLimits() {
    // The failure messages expected below quote these limits, so changing a value means changing
    // its text as well. connectTimeout stays under pageTime, which lets a server that never
    // finishes its greeting be reported with 3000 ms and not with 4 s.
    TransferLimits l;
    l.connectTimeout = std::chrono::milliseconds(3000);
    l.lowSpeedBytes = 10;
    l.lowSpeedTime = std::chrono::seconds(1);
    l.maxPageBytes = 1024;
    l.maxRedirects = 3;
    l.pageTime = std::chrono::seconds(4);
    l.useProxy = false;
    return l;
}

// The engine with the real transfer; nothing else is real, so nothing but the
// transfer can reach the network.
struct LiveRig : RigFields {
    // Members are built in the order they stand: the services come before the bundle that is made
    // from them, and the probe comes last because it needs both the bundle and the fields of the
    // base class. Moving one up would hand over an object not yet constructed.
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    CurlTransfer transfer{testLimits()};
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};

    // A history row from before, and a host that answers.
    LiveRig() : RigFields(toolkit) {
        attach(probe);
        List1.addItem(QStringLiteral("seed.example"));
        List2.addItem(QStringLiteral("42"));
        sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
        echo.responder = [](const FakeEcho::Request&) {
            return FakeEcho::success({10, 0, 0, 1}, 7);
        };
    }

    bool idle() const {
        return caption.text() == "Fathomer" && Command1.isEnabled() && Command2.isEnabled() &&
               Command3.isEnabled() && Command5.isEnabled() && !Command6.isEnabled() && !probe.busy;
    }
    // Nothing lost: the row from before is there, and a Ping still works.
    void expectUsable() {
        testrig::expectUsable(*this, toolkit, {{"seed.example"}, {"42"}}, QStringLiteral("target"),
                              QStringLiteral("10.0.0.1"));
    }
};

} // namespace

TEST(Transfer, ThePageArrivesAsBytes) {
    HttpServer server;
    // The s suffix keeps the bytes after the NUL; from a plain literal the string would end at
    // "links". The NUL and the 0xff byte would also expose any handling of the page as text on its
    // way through. The page is 27 bytes long.
    const std::string page = "links\0and \xff bytes http://x/"s;
    server.route("/page", HttpServer::page(page));
    server.route("/moved", HttpServer::redirect("/page"));
    CurlTransfer transfer(testLimits());
    // One transfer object fetches both paths, so a second OpenURL must work after the first. The
    // redirect has to end in the same bytes as the direct address.
    for (const char* path : {"/page", "/moved"}) {
        const TransferResult r = transfer.OpenURL(server.url(path));
        EXPECT_TRUE(r.ok) << path << ": " << r.reason.toStdString();
        EXPECT_EQ(r.page, page) << path;
    }
    EXPECT_FALSE(transfer.StillExecuting());

    // Without an announced length the limit can only be applied to the bytes as they arrive.
    // Exactly 1024 must pass; the failure test uses 1025 for the other side of the limit.
    HttpServer::Response unannounced = HttpServer::page(std::string(1024, 'x'));
    unannounced.announceLength = false;
    server.route("/full", unannounced);
    EXPECT_EQ(transfer.OpenURL(server.url("/full")).page.size(), 1024u) << "the limit itself fits";
    // An ftp server's SIZE is no part of the page: one that lies gets the
    // page whole all the same.
    for (const char* size : {"27", "-7", "7", "99999"}) {
        testnet::FtpStub ftp(page, size);
        const TransferResult r = transfer.OpenURL(ftp.url("/list.html"));
        EXPECT_TRUE(r.ok) << "SIZE " << size << ": " << r.reason.toStdString();
        EXPECT_EQ(r.page, page) << "SIZE " << size;
    }
}

TEST(Transfer, FailuresAreReportedAndEndInTheIdleState) {
    HttpServer server;
    // The error pages carry a link on purpose. If the harvest read them, the link's host would
    // turn up in sockets.lookups, which has to stay empty.
    server.route("/gone", HttpServer::Response{404, "<a href=http://trap/>", {}, true, 0});
    server.route("/error", HttpServer::Response{500, "<a href=http://trap/>", {}, true, 0});
    server.route("/file", HttpServer::redirect("file:///etc/hostname"));
    server.route("/loop", HttpServer::redirect("/loop"));
    server.route("/big", HttpServer::page(std::string(1025, 'x')));
    HttpServer::Response unannounced = HttpServer::page(std::string(5000, 'x'));
    unannounced.announceLength = false;
    server.route("/big-unannounced", unannounced);
    // One byte a second is below the 10 that lowSpeedBytes asks for, so the low-speed limit ends
    // this one before pageTime does.
    server.route("/slow", HttpServer::dripping("http://trap/ " + std::string(100, 'x'), 1));
    // Above the low-speed limit, but the page would take a minute.
    server.route("/dripping", HttpServer::dripping("http://trap/ " + std::string(1000, 'x'), 100));
    HttpServer::Response giantHeader = HttpServer::page("http://trap/");
    // The page itself is tiny; only this header line, 1 MiB long, goes over the 100 KiB allowed.
    // The Location of 200,000 characters below meets the same limit by way of a redirect.
    giantHeader.headers.push_back("X-Padding: " + std::string(size_t{1} << 20, 'x'));
    server.route("/giant-header", giantHeader);
    server.route("/giant-location", HttpServer::redirect("/" + std::string(200'000, 'a')));
    // A redirect status with no Location header. The link in its body must not be followed or
    // harvested in its place.
    server.route("/nowhere", HttpServer::Response{302, "<a href=http://trap/>", {}, true, 0});
    // An FTP server whose greeting trickles in, a byte a second.
    HttpServer ftpBanner;
    HttpServer::Response banner;
    banner.body = "220 " + std::string(100, '-') + " Welcome\r\n";
    // The greeting is 114 bytes long, so at this rate it takes nearly two minutes, far beyond the
    // 3000 ms allowed for connecting.
    banner.bytesPerSecond = 1;
    ftpBanner.greet(banner);

    // FTP servers that go wrong: a greeting without end, a reply cut short,
    // a transfer ended without the server's OK.
    testnet::FtpScript endless;
    endless.greeting = "220-" + std::string(1000, 'x');
    // In FTP a reply goes on while its lines start with "220-" and ends at "220 ". Each line here
    // is only about 1000 bytes, but 320 of them at 1006 bytes make 321,920, above the 307,200 of
    // 300 KiB, so it is the total that fails and not a single line.
    for (int i = 0; i < 320; ++i)
        endless.greeting += "\r\n220-" + std::string(1000, 'y');
    endless.greeting += "\r\n220 ok";
    testnet::FtpStub giantGreeting("http://trap/", "12", endless);
    testnet::FtpScript cut;
    cut.cutAtLogIn = true;
    testnet::FtpStub cutShort("http://trap/", "12", cut);
    testnet::FtpScript aborted;
    // The file is sent and its size, 12, is right, so the 426 is the only sign of trouble. A page
    // counts as fetched only once the server confirms it.
    aborted.afterFile = "426 transfer aborted";
    testnet::FtpStub notConfirmed("http://trap/", "12", aborted);

    struct Case {
        QString url;
        QString reason;
    };
    // Nothing listens on this port, so the connection is refused at once and no timeout is
    // involved.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(testnet::closedPort());
    // The addresses refused for their form or scheme come from the user, while /file reaches a
    // forbidden scheme through a redirect and has its own message. The address with a NUL is given
    // its length, 19, because the conversion would otherwise stop after the 17 characters before
    // the NUL and yield a valid URL.
    const Case cases[] = {
        {refused, "the server could not be reached (Connection refused)"},
        {server.url("/gone"), "the server answered with HTTP status 404"},
        {server.url("/error"), "the server answered with HTTP status 500"},
        {"http://[::1", "the address is not a valid URL"},
        {"http://127.0.0.1:99999/", "the address is not a valid URL"},
        {QString::fromLatin1("http://127.0.0.1/\0x", 19), "the address is not a valid URL"},
        {"file:///etc/hostname", "only http, https and ftp addresses can be fetched"},
        {"gopher://127.0.0.1/", "only http, https and ftp addresses can be fetched"},
        {server.url("/file"), "the page redirects to an address that is not http, https or ftp"},
        {server.url("/loop"), "the page redirects more than 3 times"},
        {server.url("/big"), "the page is larger than 1024 bytes"},
        {server.url("/big-unannounced"), "the page is larger than 1024 bytes"},
        {server.url("/slow"), "the transfer was too slow (under 10 bytes a second for 1 s)"},
        {server.url("/dripping"), "the page did not arrive within 4 s"},
        {server.url("/giant-header"), "the server sent a header line longer than 100 KiB"},
        {server.url("/giant-location"), "the server sent a header line longer than 100 KiB"},
        {server.url("/nowhere"),
         "the server answered with HTTP status 302 but named no page to go to"},
        {ftpBanner.url("/").replace("http:", "ftp:"), "the server did not answer within 3000 ms"},
        {giantGreeting.url("/list.html"), "the server's answer was longer than 300 KiB"},
        {cutShort.url("/list.html"), "the connection to the server broke off"},
        {notConfirmed.url("/list.html"),
         "the FTP server did not confirm that the page was sent whole (it answered 426)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // A new rig for each case, so exactly one message box is expected and nothing carries over
        // from the failure before.
        LiveRig r;
        r.Text8.setText(c.url);
        harvestCommand(r.probe, r.links);
        EXPECT_EQ(r.toolkit.texts(), QStringList({"Could not fetch " + c.url + ": " + c.reason}));
        EXPECT_EQ(r.toolkit.boxes.at(0).title, "Fathomer");
        EXPECT_TRUE(r.idle());
        EXPECT_TRUE(r.sockets.lookups.isEmpty()) << "nothing is measured from an error page";
        // Comes last because it runs a ping, which resolves a host and would spoil the check that
        // no lookup took place.
        r.expectUsable();
    }
}

TEST(Transfer, EventsFlowWhileThePageComesInAndCancelEndsItAtOnce) {
    HttpServer server;
    server.route("/slow", HttpServer::dripping(std::string(600, 'x'), 1)); // ten minutes
    TransferLimits limits = testLimits();
    // Zero switches the low-speed limit off, since one byte a second would otherwise fail it after
    // a second, and the reason would not be the cancelling.
    limits.lowSpeedBytes = 0; // only Cancel ends it
    CurlTransfer transfer(limits);

    int ticks = 0;
    bool executing = false;
    QTimer timer;
    // The timer can only fire if OpenURL keeps the event loop running while it waits. The state is
    // read before Cancel, so even on the fifth tick it shows a transfer still under way.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        executing = transfer.StillExecuting();
        // Five ticks of 50 ms bring the cancel after about 250 ms, well inside the 4 s of
        // pageTime. The test for equality makes sure Cancel is called only once.
        if (++ticks == 5)
            transfer.Cancel();
    });
    timer.start(50);
    const auto started = std::chrono::steady_clock::now();
    const TransferResult r = transfer.OpenURL(server.url("/slow"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "the transfer was cancelled");
    EXPECT_GE(ticks, 5) << "the window's events flowed, and the transfer ended on Cancel";
    EXPECT_TRUE(executing);
    EXPECT_FALSE(transfer.StillExecuting());
    // The bound is generous for a loaded machine, yet a tenth of the 600 seconds the whole page
    // would need.
    EXPECT_LT(took, std::chrono::seconds(60)) << "long before the page would have been complete";
}

TEST(Transfer, AnUntrustedCertificateIsRefused) {
    testnet::UntrustedTlsServer server;
    // The server gives a reason when it cannot run here, and the test is then skipped instead of
    // failing on a connection error.
    if (!server.whyNot().empty())
        GTEST_SKIP() << server.whyNot();
    LiveRig r;
    r.Text8.setText(server.url());
    harvestCommand(r.probe, r.links);
    // Stops the test if no box was recorded, because the next line reads the first one.
    ASSERT_EQ(r.toolkit.boxes.size(), 1u);
    const QString text = r.toolkit.boxes[0].text;
    // Only the start is compared; the detail in the brackets is left open.
    EXPECT_TRUE(
        text.startsWith("Could not fetch " + server.url() + ": the secure connection failed ("))
        << text.toStdString();
    EXPECT_TRUE(r.idle());
    r.expectUsable();
}
