// Timed downloads from the history's best hosts, against servers on
// 127.0.0.1: which hosts are timed and from where, what each failing or
// misleading server shows, and the Download speed window driven as a user
// drives it (progress, Stop, Copy, Save as CSV).

#include "app/command_line.h"
#include "operations/download_speed.h"
#include "support/history_menu_rig.h"
#include "support/http_server.h"
#include "support/tls_server.h"

#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace testrig;
using testnet::HttpServer;
using namespace std::chrono_literals;

namespace {

TransferLimits testLimits() {
    TransferLimits l;
    l.connectTimeout = 3000ms;
    l.useProxy = false;
    return l;
}

// Short enough for a test: 1 MiB or 1 s of reading, 1.5 s for a first byte.
SpeedBounds testBounds() {
    SpeedBounds b;
    b.capBytes = size_t{1} << 20;
    b.readTime = 1000ms;
    b.firstByteTime = 1500ms;
    return b;
}

// Handles the event loop's events until `done` holds (false if it never did).
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

const SpeedRow* rowOf(const SpeedRows& rows, const QString& host) {
    for (const SpeedRow& r : rows)
        if (r.host.host == host)
            return &r;
    return nullptr;
}

} // namespace

// Each host keeps its latest link and where it was latest pinged, whatever
// else the other hosts noted in between.
TEST(HostLinks, EachHostKeepsItsLatestLinkAndAddress) {
    HostLinks links;
    links.take("a", "http://a/x?p=1&amp;q=2&amp;amp;r");
    links.take("b", "ftp://b/\xc3\xa9t\xc3\xa9/");
    links.take("a", "http://a/x?p=1&amp;q=2&amp;amp;r");
    EXPECT_EQ(links.linkOf("a"), "http://a/x?p=1&q=2&amp;r");
    EXPECT_EQ(links.linkOf("b"), QString::fromUtf8("ftp://b/\xc3\xa9t\xc3\xa9/"));
    links.take("a", "https://a/");
    links.take("c", "");
    EXPECT_EQ(links.linkOf("a"), "https://a/");
    EXPECT_EQ(links.linkOf("b"), QString::fromUtf8("ftp://b/\xc3\xa9t\xc3\xa9/"));
    EXPECT_EQ(links.linkOf("c"), "");
    EXPECT_EQ(links.linkOf("never"), "");

    EngineRig rig;
    Probe& p = rig.probe;
    QString whyNot = QStringLiteral("untouched");
    EXPECT_FALSE(links.pingedAt("a", &whyNot)) << "taken, not yet pinged";
    EXPECT_EQ(whyNot, "untouched");
    p.measuredHost = QStringLiteral("a");
    p.destination = IpAddress(0, 0, 0, 0);
    p.StatusText = QStringLiteral(" Bad Destination (11018) ");
    links.noteRun(p);
    EXPECT_FALSE(links.pingedAt("a", &whyNot));
    EXPECT_EQ(whyNot, "Ping sent it no echo: Bad Destination (11018)");
    p.destination = IpAddress(198, 18, 0, 7);
    links.noteRun(p);
    p.measuredHost = QStringLiteral("typed");
    p.destination = IpAddress(198, 18, 0, 8);
    links.noteRun(p);
    p.resolveFailed = true;
    p.measuredHost = QStringLiteral("unresolved");
    links.noteRun(p);
    EXPECT_EQ(links.pingedAt("a", &whyNot), IpAddress(198, 18, 0, 7));
    EXPECT_EQ(whyNot, "") << "measured again at an address";
    EXPECT_EQ(links.pingedAt("typed"), IpAddress(198, 18, 0, 8));
    EXPECT_EQ(links.linkOf("typed"), "") << "pinged, taken from no link";
    EXPECT_FALSE(links.pingedAt("unresolved"));
    EXPECT_EQ(links.linkOf("a"), "https://a/");
}

TEST(DownloadSpeed, TheBestHostsThatAnsweredAndThoseThatAnsweredNoneAreTimed) {
    const HistoryRows rows{{"slow", "90"},    {"dark", "3000"}, {"near", "4"},    {"mid", "20"},
                           {"dark2", "3000"}, {"far", "200"},   {"dark3", "3000"}};
    HostLinks links;
    links.take("near", "http://near/pub/file.iso?x=1&amp;y=2");
    links.take("dark", "ftp://dark:2121/pub/");
    QStringList hosts, urls;
    for (const SpeedHost& h : speedCandidates(rows, links, 2)) {
        hosts << h.host;
        urls << h.url;
    }
    EXPECT_EQ(hosts, QStringList({"near", "mid", "dark", "dark2"}));
    EXPECT_EQ(urls, QStringList({"http://near/pub/file.iso?x=1&y=2", "http://mid/",
                                 "ftp://dark:2121/pub/", "http://dark2/"}));

    // A path given replaces everything after the host of each link.
    const struct {
        const char* link;
        const char* path;
        const char* url;
    } cases[] = {
        {"http://h:8080/a/b?c#d", "/debian/ls-lR.gz", "http://h:8080/debian/ls-lR.gz"},
        {"https://h?q", "x.bin", "https://h/x.bin"},
        {"ftp://h/pub/", "", "ftp://h/pub/"},
        {"", "/x", "http://h/x"},
        {"http://fd00::2", "", "http://[fd00::2]"},
        {"http://u@fd00::2/a", "/b", "http://u@[fd00::2]/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedUrl("h", c.link, c.path), c.url) << c.link << " + " << c.path;
    // A host typed in, an IPv6 address among them.
    EXPECT_EQ(speedUrl(" fd00::2 ", "", ""), "http://[fd00::2]/");
    EXPECT_EQ(speedUrl("u@h:81", "", "x"), "http://u@h:81/x");
}

TEST(DownloadSpeed, ALinkEndsAtABlankAQuoteAnAngleBracketOrAControlByte) {
    for (std::string_view text : {"http://a/b.iso\"", "http://a/b.iso c", "http://a/b.iso'>",
                                  "http://a/b.iso\n", "http://a/b.iso<"})
        EXPECT_EQ(text.substr(0, linkLength(text)), "http://a/b.iso") << text;
    EXPECT_EQ(linkLength(std::string(5000, 'x')), size_t(kLongestLinkTaken));
}

TEST(DownloadSpeed, RatesAreShownInKilobytesOrMegabytesOfAThousand) {
    const struct {
        double rate;
        const char* text;
        long long kB;
    } cases[] = {{850'400, "850 kB/s", 850},
                 {12'340'000, "12.3 MB/s", 12'340},
                 {999'999, "1.0 MB/s", 1000},
                 {400, "0 kB/s", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(rateText(c.rate), c.text);
        EXPECT_EQ(rateKilobytes(c.rate), c.kB);
    }
}

TEST(DownloadSpeed, TheCommandLineRanksByRateWithAPathOrTheLinks) {
    const CommandLine byRate = parseCommandLine(
        {"fathomer", "--rank", "http://x/", "--by", "rate", "--top", "4", "--path", "/f.gz"});
    ASSERT_EQ(byRate.mode, CommandLine::Mode::Rank) << byRate.text.toStdString();
    EXPECT_TRUE(byRate.rank.byRate);
    EXPECT_EQ(byRate.rank.top, 4);
    EXPECT_EQ(byRate.rank.path, "/f.gz");
    EXPECT_FALSE(parseCommandLine({"fathomer", "--rank", "u", "--by", "median"}).rank.byRate);
    const struct {
        QStringList arguments;
        const char* error;
    } mistakes[] = {
        {{"fathomer", "--rank", "u", "--path", "/f"}, "--path goes with --by rate only"},
        {{"fathomer", "--rank", "u", "--by", "rate", "--format", "json"},
         "--by rate writes text or csv, not json"},
        {{"fathomer", "--by", "rate"}, "--by goes with --rank or --file only"},
    };
    for (const auto& m : mistakes) {
        const CommandLine line = parseCommandLine(m.arguments);
        EXPECT_EQ(line.mode, CommandLine::Mode::Error) << m.error;
        EXPECT_TRUE(line.text.contains(m.error)) << line.text.toStdString();
    }
}

// Each server that fails or misleads, and what its row shows; the ones timed
// come first, fastest first.
TEST(DownloadSpeed, EachFailingOrMisleadingServerShowsWhy) {
    HttpServer server;
    HttpServer other("127.0.0.2");
    const std::string big(3 << 20, 'x');
    server.route("/big", HttpServer::page(big));
    server.route("/moved", HttpServer::redirect("/big"));
    server.route("/elsewhere", HttpServer::redirect(other.url("/big").toStdString()));
    other.route("/big", HttpServer::page(big));
    HttpServer::Response stall = HttpServer::page(big);
    stall.stallAfterHeaders = true;
    server.route("/stall", stall);
    // 400 bytes a second: the read time ends it, not the cap.
    server.route("/drip", HttpServer::dripping(std::string(100'000, 'd'), 400));
    testnet::UntrustedTlsServer tls;
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(testnet::closedPort());

    // A redirect whose body never ends is followed once its headers are in.
    HttpServer::Response slowRedirect = HttpServer::dripping(std::string(10'000, 'r'), 50);
    slowRedirect.status = 302;
    slowRedirect.headers = {"Location: /big"};
    server.route("/slowly-moved", slowRedirect);
    server.route("/tiny", HttpServer::page(std::string(10, 't')));
    HttpServer::Response badChunks = HttpServer::page("zz\r\nabc\r\n0\r\n\r\n");
    badChunks.announceLength = false;
    badChunks.headers = {"Transfer-Encoding: chunked"};
    server.route("/bad-chunks", badChunks);
    // Redirects to itself after most of the first-byte time: the second
    // request has only what is left of the host's time, so the host times
    // out rather than running through every redirect with limits anew.
    HttpServer::Response lateLoop = HttpServer::redirect("/late-loop");
    lateLoop.delayMs = 1000;
    server.route("/late-loop", lateLoop);

    const IpAddress local(127, 0, 0, 1);
    const std::vector<SpeedHost> hosts{
        {"over the cap", "5", server.url("/big"), local, {}},
        {"same host", "6", server.url("/moved"), local, {}},
        {"silent to ICMP", "3000", server.url("/big"), local, {}},
        {"another host", "7", server.url("/elsewhere"), local, {}},
        {"missing", "8", server.url("/nothing"), local, {}},
        {"stalls", "9", server.url("/stall"), local, {}},
        {"drips", "10", server.url("/drip"), local, {}},
        {"refused", "11", refused, local, {}},
        {"bad certificate", "12", tls.whyNot().empty() ? tls.url() : refused, local, {}},
        {"redirect drips", "13", server.url("/slowly-moved"), local, {}},
        {"tiny", "14", server.url("/tiny"), local, {}},
        {"bad chunks", "15", server.url("/bad-chunks"), local, {}},
        {"not pinged", "3000", server.url("/big"), std::nullopt, "Ping sent it no echo: why"},
        {"late loop", "16", server.url("/late-loop"), local, {}},
    };
    DownloadSpeedStage stage(testLimits(), testBounds());
    stage.start(hosts);
    ASSERT_TRUE(waitUntil([&] { return !stage.running(); }));
    const SpeedRows& rows = stage.rows();
    ASSERT_EQ(rows.size(), hosts.size());

    for (const char* host : {"over the cap", "same host", "silent to ICMP", "redirect drips"}) {
        const SpeedRow* r = rowOf(rows, host);
        ASSERT_TRUE(r) << host;
        EXPECT_TRUE(r->timing.ok) << host << ": " << r->timing.reason.toStdString();
        // Read up to the cap and no further than the chunk that reached it.
        EXPECT_GE(r->timing.bytes, testBounds().capBytes) << host;
        EXPECT_LT(r->timing.bytes, testBounds().capBytes + (1 << 18)) << host;
        EXPECT_GT(r->timing.bytesPerSecond, 1e6) << host;
        EXPECT_GT(r->timing.firstByte, r->timing.connect) << host;
    }
    const SpeedRow* drips = rowOf(rows, "drips");
    ASSERT_TRUE(drips);
    EXPECT_TRUE(drips->timing.ok) << drips->timing.reason.toStdString();
    // Ended by the read time, however fast the machine let the server drip:
    // the rate is what was read over about that second.
    EXPECT_GT(drips->timing.bytes, 0u);
    EXPECT_LT(drips->timing.bytes, 2000u);
    const double perReadTime =
        drips->timing.bytesPerSecond * std::chrono::duration<double>(testBounds().readTime).count();
    EXPECT_GT(perReadTime, 0.4 * static_cast<double>(drips->timing.bytes));
    EXPECT_LT(perReadTime, 1.2 * static_cast<double>(drips->timing.bytes));

    const struct {
        const char* host;
        const char* reason;
    } failures[] = {
        {"another host", "the server redirects to another host (http://127.0.0.2:"},
        {"missing", "the server answered with HTTP status 404"},
        {"stalls", "timed out: no data came within 1.5 s"},
        {"refused", "the server could not be reached (Connection refused)"},
        {"bad certificate", "the secure connection failed ("},
        {"tiny", "too small to time (10 bytes)"},
        {"bad chunks", "the server sent a malformed chunked body ("},
        {"not pinged", "Ping sent it no echo: why"},
        {"late loop", "timed out: no data came within 1.5 s"},
    };
    for (const auto& f : failures) {
        const SpeedRow* r = rowOf(rows, f.host);
        ASSERT_TRUE(r) << f.host;
        EXPECT_FALSE(r->timing.ok) << f.host;
        EXPECT_TRUE(r->timing.reason.startsWith(f.reason))
            << f.host << ": " << r->timing.reason.toStdString();
        EXPECT_EQ(shownCells(*r).back(), r->timing.reason) << "no rate, the reason";
    }
    if (!tls.whyNot().empty())
        ADD_FAILURE() << "no TLS server: " << tls.whyNot();
    EXPECT_EQ(other.requests(), 0) << "the other host's page was fetched";

    // Timed rows first, fastest first; the failures after them.
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_FALSE(!rows[i - 1].timing.ok && rows[i].timing.ok) << i;
        if (rows[i].timing.ok) {
            EXPECT_GE(rows[i - 1].timing.bytesPerSecond, rows[i].timing.bytesPerSecond) << i;
        }
    }
}

namespace {

// The main window after Ping all links over a page linking to `servers`,
// each host answering echoes after its own delay, with the Download speed
// window open.
struct SpeedWindowRig : HistoryRig {
    std::vector<std::unique_ptr<HttpServer>> servers;

    // Each server's /file is `body`, served at `bytesPerSecond` (0: at once).
    SpeedWindowRig(int count, const std::string& body, int bytesPerSecond) {
        f.speedLimits = testLimits();
        f.speedBounds = testBounds();
        std::string page;
        for (int i = 0; i < count; ++i) {
            // Each on an address of its own, which its echoes come from.
            const std::string address = "127.0.0." + std::to_string(i + 1);
            servers.push_back(std::make_unique<HttpServer>(address));
            HttpServer& s = *servers.back();
            s.route("/file", bytesPerSecond ? HttpServer::dripping(body, bytesPerSecond)
                                            : HttpServer::page(body));
            sockets.hosts.insert(QString::fromStdString(address),
                                 {127, 0, 0, static_cast<uint8_t>(i + 1)});
            page += "<a href=\"" + s.url("/file").toStdString() + "\">mirror</a>\n";
        }
        // 127.0.0.N answers in 10 + N ms.
        echo.responder = [](const FakeEcho::Request& r) {
            const uint8_t last = r.destination.bytes()[3];
            return FakeEcho::success({127, 0, 0, last}, 10 + last);
        };
        transfer.result = {true, page, {}};
        f.Command5_Click();
        EXPECT_EQ(f.List1.count(), count);
        EXPECT_TRUE(choose(rightClick(f.List1, 0), QStringLiteral("Measure download speed…")));
    }
    DownloadSpeedWindow& window() { return *f.downloadSpeed(); }
};

} // namespace

TEST(DownloadSpeedWindow, ShowsProgressAndTheRowsFastestFirstThenCopiesAndSavesThem) {
    // Larger than the cap: a whole file that comes at once is too small to time.
    SpeedWindowRig rig(3, std::string(testBounds().capBytes + 300'000, 'z'), 0);
    ASSERT_TRUE(rig.f.downloadSpeed());
    DownloadSpeedWindow& w = rig.window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Download speed");
    EXPECT_FALSE(w.stop.isEnabled());

    std::vector<int> progressSeen;
    QObject::connect(&w.progress, &QProgressBar::valueChanged,
                     [&](int v) { progressSeen.push_back(v); });
    w.measure.click();
    EXPECT_TRUE(w.stop.isEnabled());
    EXPECT_FALSE(w.measure.isEnabled());
    EXPECT_EQ(w.progress.maximum(), 3);
    ASSERT_TRUE(waitUntil([&] { return !w.stage().running(); }));
    EXPECT_EQ(progressSeen.back(), 3);
    EXPECT_GE(progressSeen.size(), 3u) << "the bar moved as each host ended";
    EXPECT_EQ(w.status.text(), "Done: 3 hosts, fastest first");
    ASSERT_EQ(w.table.topLevelItemCount(), 3);
    for (const SpeedRow& r : w.stage().rows())
        ASSERT_TRUE(r.timing.ok) << r.timing.reason.toStdString();

    // Each row as the history shows it, fastest first, with the average the
    // walk measured and the link it was taken from.
    QStringList copied;
    for (int i = 0; i < 3; ++i) {
        const SpeedRow& r = w.stage().rows()[static_cast<size_t>(i)];
        EXPECT_EQ(w.table.topLevelItem(i)->text(DownloadSpeedWindow::Rate),
                  rateText(r.timing.bytesPerSecond));
        EXPECT_EQ(r.host.url, QStringLiteral("http://%1/file").arg(r.host.host));
        // 127.0.0.N:port answered in 10 + N ms.
        const int n = r.host.host.section(':', 0, 0).section('.', 3).toInt();
        EXPECT_EQ(r.host.average, QString::number(10 + n));
        copied << shownCells(r).join('\t');
    }
    w.copy.click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied.join('\n'));

    QTemporaryDir dir;
    const QString path = dir.filePath("speeds.csv");
    rig.toolkit.savePaths = {path};
    w.save.click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines[0], "host,average_ms,rate_kB_s,connect_ms,first_byte_ms,failure\r");
    EXPECT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith(w.stage().rows()[0].host.host.toUtf8() + ','));
}

TEST(DownloadSpeedWindow, StopEndsEveryTransferAtOnceAndNoRowComesLate) {
    // Four hosts dripping 200 bytes a second: none ends by itself for a second.
    SpeedWindowRig rig(4, std::string(100'000, 'z'), 200);
    DownloadSpeedWindow& w = rig.window();
    w.measure.click();
    ASSERT_TRUE(w.stage().running());
    // Both transfers under way: each server has its request.
    ASSERT_TRUE(waitUntil([&] {
        int asked = 0;
        for (const auto& s : rig.servers)
            asked += s->requests();
        return asked == 2;
    }));
    w.stop.click();
    EXPECT_FALSE(w.stage().running());
    EXPECT_TRUE(w.measure.isEnabled());
    EXPECT_FALSE(w.stop.isEnabled());
    EXPECT_EQ(w.status.text(), "Stopped: 0 of 4 hosts done");
    // Well past the read time: nothing more arrives, no other server is asked.
    QEventLoop loop;
    QTimer::singleShot(testBounds().readTime * 2, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(w.table.topLevelItemCount(), 0);
    EXPECT_EQ(w.progress.value(), 0);
    int asked = 0;
    for (const auto& s : rig.servers)
        asked += s->requests();
    EXPECT_EQ(asked, 2);
}

// The window's rows are those of the hosts as they were pinged: a host at an
// address Ping refused is listed with the reason and nothing is fetched,
// though a server listens where libcurl alone would have gone; a host a
// history row names but that no run of this window pinged is not timed.
TEST(DownloadSpeedWindow, AHostPingSentNoEchoIsNotTimed) {
    HistoryRig rig;
    HttpServer listener("127.0.0.1");
    listener.route("/secret", HttpServer::page(std::string(3 << 20, 's')));
    rig.f.speedLimits = testLimits();
    rig.f.speedBounds = testBounds();
    rig.sockets.hosts.insert(QStringLiteral("0.0.0.0"), IpAddress(0, 0, 0, 0));
    rig.transfer.result = {true,
                           "<a href=\"http://0.0.0.0:" + std::to_string(listener.port()) +
                               "/secret\">x</a>",
                           {}};
    rig.f.Command5_Click();
    rig.seed({{"typed.example", "12"}});
    ASSERT_EQ(rig.f.List1.count(), 2);
    ASSERT_TRUE(HistoryRig::choose(rig.rightClick(rig.f.List1, 0),
                                   QStringLiteral("Measure download speed…")));
    DownloadSpeedWindow& w = *rig.f.downloadSpeed();
    w.measure.click();
    ASSERT_TRUE(waitUntil([&] { return !w.stage().running(); }));
    ASSERT_EQ(w.stage().rows().size(), 2u);
    for (const SpeedRow& r : w.stage().rows()) {
        SCOPED_TRACE(r.host.host.toStdString());
        EXPECT_FALSE(r.timing.ok);
        EXPECT_FALSE(r.host.address);
    }
    const SpeedRow* refused =
        rowOf(w.stage().rows(), QStringLiteral("0.0.0.0:%1").arg(listener.port()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->timing.reason, "Ping sent it no echo: Bad Destination (11018)");
    EXPECT_EQ(listener.requests(), 0);
}
