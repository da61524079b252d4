// fathomer --rank URL: Ping all links on a page from the loopback server,
// with no window, and the ranking on standard output. In the process with
// fake echoes where the times must be known, and the real program on
// 127.0.0.x.

#include "fakes/fake_echo.h"
#include "fakes/fake_sockets.h"
#include "operations/rank.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"
#include "support/program_run.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace fathomer;
using testnet::HttpServer;

namespace {

// A stream whose bytes the test reads back.
class Capture {
public:
    Capture() : file_(::open_memstream(&data_, &size_)) {}
    ~Capture() {
        std::fclose(file_);
        std::free(data_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() const { return file_; }
    QByteArray bytes() const {
        std::fflush(file_);
        return QByteArray(data_, static_cast<qsizetype>(size_));
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// A page of mirrors with known times: each answers every echo after its
// own round trip, "silent" never, and "nosuch" does not resolve.
constexpr const char* kMirrors =
    "<a href=\"http://slow/pub\">slow</a>\n"
    "<a href=\"http://fast/pub\">fast</a> <a href=\"http://tie-a/\">a</a>\n"
    "<a href=\"http://silent/\">silent</a> http://nosuch/x\n"
    "<a href=\"ftp://mid/pub\">mid</a> <a href=\"https://tie-b/\">b</a>\n"
    "<a href=\"http://fast/again\">fast again</a>\n";
constexpr const char* kNoSuch =
    "fathomer: Winsock Error 11001: The page links to \"nosuch\", which could not be resolved: "
    "Name or service not known\n";

struct RankRig {
    HttpServer server;
    Capture out, err;
    FakeSockets sockets;
    FakeEcho echo;
    CurlTransfer transfer;

    explicit RankRig(const std::string& page = kMirrors) {
        server.route("/list", HttpServer::page(page));
        const std::map<QString, std::pair<std::array<uint8_t, 4>, int>> mirrors{
            {"fast", {{10, 0, 0, 1}, 3}},   {"mid", {{10, 0, 0, 2}, 10}},
            {"tie-a", {{10, 0, 0, 3}, 20}}, {"tie-b", {{10, 0, 0, 4}, 20}},
            {"slow", {{10, 0, 0, 5}, 40}},  {"silent", {{10, 0, 0, 6}, 0}},
        };
        std::map<IpAddress, int> rtt;
        for (const auto& [name, mirror] : mirrors) {
            sockets.hosts.insert(name, mirror.first);
            rtt[mirror.first] = mirror.second;
        }
        sockets.lookupDetail = QStringLiteral("Name or service not known");
        echo.responder = [rtt](const FakeEcho::Request& r) {
            const int ms = rtt.at(r.destination);
            return ms > 0 ? FakeEcho::success(r.destination, ms) : FakeEcho::timeout();
        };
    }

    int run(RankRequest request, bool terminal = false) {
        if (request.url.isEmpty())
            request.url = server.url("/list");
        ConsoleToolkit console(err.file(), terminal);
        return rankLinks(request, {console, sockets, echo, transfer}, out.file());
    }
};

} // namespace

TEST(Rank, WritesTheHostsFastestFirstInEitherForm) {
    struct Case {
        RankFormat format;
        int top;
        const char* out;
    };
    const Case cases[] = {
        {RankFormat::Text, 0, "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n"},
        {RankFormat::Text, 2, "fast\t3\nmid\t10\n"},
        {RankFormat::Text, 99, "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n"},
        {RankFormat::Csv, 0,
         "host,average_ms\r\nfast,3\r\nmid,10\r\ntie-a,20\r\ntie-b,20\r\nslow,40\r\nsilent,"
         "3000\r\n"},
        {RankFormat::Csv, 3, "host,average_ms\r\nfast,3\r\nmid,10\r\ntie-a,20\r\n"},
    };
    for (const bool ahead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", top " << c.top
                                            << (ahead ? ", measured ahead" : ""));
            RankRig r;
            r.echo.measuresAhead = ahead;
            EXPECT_EQ(r.run({{}, c.format, c.top}), kRankMeasured);
            EXPECT_EQ(r.out.bytes().toStdString(), c.out);
            // The host that did not resolve, once, with the resolver's reason,
            // and nothing else: standard error is no terminal here.
            EXPECT_EQ(r.err.bytes().toStdString(), kNoSuch);
        }
    }
}

TEST(Rank, ARunThatMeasuresNothingSaysWhy) {
    struct Case {
        const char* name;
        const char* page; // nullptr: the server answers 404
        bool echoes;
        int status;
        const char* err; // %1 stands for the page's address
    };
    const Case cases[] = {
        {"a page that cannot be fetched", nullptr, true, kRankFailed,
         "fathomer: Could not fetch %1: the server answered with HTTP status 404\n"},
        {"a page without links", "<p>no mirrors today</p>", true, kRankNothingMeasured, ""},
        {"a page whose hosts do not resolve", "http://nosuch/ ftp://nowhere/", true,
         kRankNothingMeasured,
         "fathomer: Winsock Error 11001: The page links to \"nosuch\", which could not be "
         "resolved: Name or service not known\n"
         "fathomer: Winsock Error 11001: The page links to \"nowhere\", which could not be "
         "resolved: Name or service not known\n"},
        {"no ICMP socket", kMirrors, false, kRankFailed,
         "fathomer: Unable to Create File Handle: not permitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RankRig r(c.page ? c.page : "");
        r.echo.openFails = !c.echoes;
        RankRequest request;
        request.url = r.server.url(c.page ? "/list" : "/missing");
        EXPECT_EQ(r.run(request), c.status);
        EXPECT_TRUE(r.out.bytes().isEmpty()) << r.out.bytes().toStdString();
        EXPECT_EQ(r.err.bytes().toStdString(),
                  QString::fromLatin1(c.err).replace("%1", request.url).toStdString());
        if (!c.echoes) {
            EXPECT_EQ(r.server.requests(), 0) << "the page is not fetched for nothing";
        }
    }
}

TEST(Rank, AHostsControlCharactersCannotSteerTheTerminal) {
    RankRig r("http://fast/ and http://bad\x1b[2J\r\x9b\x31mhost/");
    EXPECT_EQ(r.run({}), kRankMeasured);
    EXPECT_EQ(r.out.bytes(), "fast\t3\n");
    EXPECT_EQ(r.err.bytes().toStdString(),
              "fathomer: Winsock Error 11001: The page links to \"bad\\x1b[2J\\x0d\\x9b1mhost\", "
              "which could not be resolved: Name or service not known\n");
}

TEST(Rank, OnATerminalAProgressBarStandsBelowTheMessagesAndGoesAtTheEnd) {
    RankRig r;
    EXPECT_EQ(r.run({}, true), kRankMeasured);
    const QByteArray err = r.err.bytes();
    const QByteArray erase = "\r\x1b[K";
    EXPECT_TRUE(err.startsWith(erase + "Fetching " + r.server.url("/list").toUtf8() + " ..."))
        << err.toStdString();
    // Once the walk has begun, the bar: hosts measured of those found, and
    // the host being measured.
    EXPECT_TRUE(QString::fromUtf8(err).contains(
        QRegularExpression(QStringLiteral("\\[[#.]{30}\\] [0-7]/[1-7]  [a-z-]+\\r"))))
        << err.toStdString();
    // The message takes the bar's place on a line of its own.
    EXPECT_TRUE(err.contains(erase + kNoSuch)) << err.toStdString();
    EXPECT_TRUE(err.endsWith(erase)) << "the bar is erased at the end";
    EXPECT_EQ(r.out.bytes().count('\n'), 6) << "the ranking itself is the same";
}

// --- the real program --------------------------------------------------------

namespace {

using testrig::Outcome;

// `fathomer --rank` with no display of any kind in its environment.
Outcome rankWithoutDisplay(const QStringList& arguments) {
    return testrig::runWithoutDisplay(QStringList{QStringLiteral("--rank")} + arguments, 120000);
}

} // namespace

TEST(RankProgram, RanksLoopbackHostsWithNoDisplay) {
    HttpServer server;
    const std::string tooLong(254, 'a'); // one more than a name can have
    server.route("/list", HttpServer::page("<a href=\"http://127.0.0.1/\">1</a> http://127.0.0.2/ "
                                           "http://" +
                                           tooLong + "/ ftp://127.0.0.3/pub\n"));
    const QString url = server.url("/list");
    const Outcome all = rankWithoutDisplay({url});
    if (all.status == kRankFailed &&
        all.err.contains(QLatin1String("Unable to Create File Handle")))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << all.err.toStdString();

    EXPECT_EQ(all.status, kRankMeasured) << all.err.toStdString();
    const QStringList rows = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << all.out.toStdString();
    QStringList hosts;
    int previous = -1;
    for (const QString& row : rows) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(127\\.0\\.0\\.[123])\\t(\\d+)$")).match(row);
        ASSERT_TRUE(m.hasMatch()) << row.toStdString();
        hosts << m.captured(1);
        EXPECT_GE(m.captured(2).toInt(), previous) << "fastest first";
        previous = m.captured(2).toInt();
    }
    hosts.sort();
    EXPECT_EQ(hosts, QStringList({"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    // The host that does not resolve, in one line, named in full since the
    // message shows it cut short; no progress bar, since standard error is a
    // pipe here.
    EXPECT_EQ(all.err.toStdString(),
              "fathomer: " + tooLong + ": Winsock Error 11001: The page links to \"" +
                  tooLong.substr(0, 253) +
                  "\u2026\", which could not be resolved: The host name is longer than the 253 "
                  "characters a name can have.\n");

    const Outcome csv = rankWithoutDisplay({url, "--format", "csv", "--top", "2"});
    EXPECT_EQ(csv.status, kRankMeasured);
    const QStringList records = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 3) << csv.out.toStdString();
    EXPECT_EQ(records[0], "host,average_ms");

    const Outcome missing = rankWithoutDisplay({server.url("/missing")});
    EXPECT_EQ(missing.status, kRankFailed);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err.toStdString(), "fathomer: Could not fetch " +
                                             server.url("/missing").toStdString() +
                                             ": the server answered with HTTP status 404\n");
}
