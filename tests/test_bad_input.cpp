// Junk in the hidden echo settings and bad linking URLs, through the main
// window: each is settled or reported, and the window stays usable with its
// history. The URLs go through the real transfer to servers on 127.0.0.1;
// the hosts of the links are resolved by a fake.

#include "support/dns_stub.h"
#include "support/form_rig.h"
#include "support/http_server.h"
#include "support/process_memory.h"
#include "support/resolver_sandbox.h"
#include "support/tiny_links.h"
#include "support/transfer_form_rig.h"
#include "support/usable_window.h"

#include <fstream>
#include <random>
#include <set>

using namespace testrig;
using testnet::HttpServer;

namespace {

constexpr std::array<uint8_t, 4> kTarget{10, 0, 0, 1};

// Answers every echo from the target, with as many bytes as were sent.
void answerFromTarget(FakeEcho& echo) {
    echo.responder = [](const FakeEcho::Request& q) {
        return FakeEcho::success(kTarget, 7, static_cast<int16_t>(q.payload.size()));
    };
}

} // namespace

TEST(BadSettings, JunkIsSettledWithoutAMessage) {
    struct Row {
        TextField Form1::*field;
        QString junk;
        QString settled; // the field's text after the run
        int ttl;         // sent
        size_t payload;  // characters sent
    };
    const QString nines(400, QLatin1Char('9'));
    // The TTL field takes three characters at most, so longer junk is cut.
    const Row rows[] = {
        {&Form1::Text2, "inf", "255", 255, 32},
        {&Form1::Text2, "nan", "255", 255, 32},
        {&Form1::Text2, "1e999", "255", 255, 32},
        {&Form1::Text2, "0x4", "255", 255, 32},
        {&Form1::Text2, "1,5", "255", 255, 32},
        {&Form1::Text2, "\u0663\u0662", "255", 255, 32}, // Arabic-Indic digits
        {&Form1::Text2, "\t64", "255", 255, 32},
        {&Form1::Text2, "+64", "+64", 64, 32},
        {&Form1::Text2, " 64", " 64", 64, 32},
        {&Form1::Text2, "-0", "2", 2, 32},
        {&Form1::Text5, "1e999", "128", 255, 128},
        {&Form1::Text5, nines, "128", 255, 128},
        {&Form1::Text5, "-1e999", "32", 255, 32},
        {&Form1::Text5, "nan", "32", 255, 32},
        {&Form1::Text5, "Infinity", "32", 255, 32},
        {&Form1::Text5, "0x40", "32", 255, 32},
        {&Form1::Text5, "&H40", "32", 255, 32},
        {&Form1::Text5, "64 bytes", "32", 255, 32},
        {&Form1::Text5, "1e2.5", "32", 255, 32},
        {&Form1::Text5, QString::fromLatin1("64\0", 3), "32", 255, 32},
        {&Form1::Text5, "\u0666\u0664", "32", 255, 32},
        {&Form1::Text5, "  64  ", "  64  ", 255, 64},
        {&Form1::Text4, "9", "5", 255, 32},
        {&Form1::Text4, "\u0663", "5", 255, 32},
    };
    for (const Row& row : rows) {
        FormRig r;
        Form1& f = *r.form;
        const char* setting = row.field == &Form1::Text2   ? "TTL "
                              : row.field == &Form1::Text5 ? "payload "
                                                           : "echo count ";
        SCOPED_TRACE(setting + row.junk.toStdString());
        answerFromTarget(r.echo);
        const History before = seedHistory(f);
        (f.*row.field).setText(row.junk);
        f.Text1.setText(QStringLiteral("target"));
        f.Command1.click();

        EXPECT_EQ((f.*row.field).text(), row.settled);
        EXPECT_TRUE(r.toolkit.boxes.empty());
        ASSERT_EQ(r.echo.requests.size(), 5u);
        for (const FakeEcho::Request& q : r.echo.requests) {
            EXPECT_EQ(q.options.ttl, row.ttl);
            EXPECT_EQ(q.payload, std::string(kEchoPattern).substr(0, row.payload));
        }
        History after = before;
        after.hosts << QStringLiteral("target");
        after.averages << QStringLiteral("7");
        r.echo.requests.clear();
        expectUsable(f, r.toolkit, after, QStringLiteral("target"), QStringLiteral("10.0.0.1"),
                     static_cast<int>(row.payload));
    }
}

namespace {

// The window with the real transfer, limits short enough for a test and
// never through a proxy; the resolver knows the target and the hosts the
// pages below link to, so any lookup shows in its record.
struct UrlRig : TransferFormRig<FakeSockets> {
    UrlRig() : TransferFormRig(limits()) {
        sockets.hosts.insert(QStringLiteral("target"), kTarget);
        for (uint8_t last : {2, 3, 4})
            sockets.hosts.insert(QStringLiteral("127.0.0.%1").arg(last), {127, 0, 0, last});
        answerFromTarget(echo);
    }

    static TransferLimits limits() {
        TransferLimits l;
        l.connectTimeout = std::chrono::milliseconds(3000);
        l.lowSpeedBytes = 10;
        l.lowSpeedTime = std::chrono::seconds(1);
        l.maxPageBytes = size_t{1} << 20;
        l.useProxy = false;
        return l;
    }

    void pingAllLinks(const QString& url) {
        form.Text8.setText(url);
        form.Command5.click();
    }
};

// Bytes that can never make a link: no ASCII letter among them.
std::string binary(std::mt19937& random, size_t size) {
    std::string out(size, '\0');
    for (char& c : out) {
        auto b = static_cast<unsigned char>(random());
        if (std::isalpha(b))
            b |= 0x80;
        c = static_cast<char>(b);
    }
    return out;
}

} // namespace

namespace {

void checkUrlRows() {
    testnet::LoopbackDns dns;
    UrlRig r;
    // A server of another protocol, as on a port mistyped.
    HttpServer::Response banner;
    banner.body = "SSH-2.0-OpenSSH_9.2p1\r\n";
    banner.bodyOnly = true;
    r.server.route("/", banner);
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(testnet::closedPort());
    const QString invalid = QStringLiteral("the address is not a valid URL");
    const QString refused = QStringLiteral("the server could not be reached (Connection refused)");
    const QString unknown = QStringLiteral("the host name could not be resolved (Could not "
                                           "resolve host: %1)");
    const struct {
        QString url;
        QString reason;
        const char* asked = nullptr; // the one name the name server is asked for
        const char* box = nullptr;   // the message, when not "Could not fetch" and the reason
    } rows[] = {
        {"", invalid, nullptr, "No address was given in Linking URL."},
        {"   ", invalid, nullptr, "No address was given in Linking URL."},
        {"http://", invalid},
        {r.server.url("/two words"), invalid},
        {"data:text/html,<a href=http://target/>", invalid},
        {"javascript:alert('http://target/')", invalid},
        {"http:///links", unknown.arg("links"), "links"},
        {"http://no-such-host.invalid/", unknown.arg("no-such-host.invalid"),
         "no-such-host.invalid"},
        {"ftp://" + closed + "/", refused},
        {"https://" + closed + "/", refused},
        {r.server.url("/"),
         "the server did not answer in HTTP (Received HTTP/0.9 when not allowed)"},
    };
    const History before = seedHistory(r.form);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        r.pingAllLinks(row.url);
        const QString box = row.box ? QString::fromLatin1(row.box)
                                    : "Could not fetch " + row.url + ": " + row.reason;
        EXPECT_EQ(boxesFrom(r.toolkit), QStringList({"Fathomer | " + box + " | "}));
        const std::vector<std::string> asked = dns.take();
        EXPECT_EQ(std::set(asked.begin(), asked.end()),
                  row.asked ? std::set<std::string>{row.asked} : std::set<std::string>{});
        EXPECT_TRUE(r.sockets.lookups.isEmpty()) << "nothing is measured";
        EXPECT_TRUE(r.echo.requests.empty());
        expectUsable(r.form, r.toolkit, before, QStringLiteral("target"),
                     QStringLiteral("10.0.0.1"));
        r.form.Command2.click(); // Clear All, and the seed again
        seedHistory(r.form);
        r.toolkit.boxes.clear();
        r.sockets.lookups.clear();
        r.echo.requests.clear();
    }
}

} // namespace

// In a resolver sandbox, since a URL can name a host that libcurl resolves.
TEST(BadUrls, AreReportedByNameAndNothingIsMeasured) {
    testnet::checkInResolverSandbox("127.0.0.1 localhost\n", "fathomer-box", checkUrlRows);
}

TEST(BadPages, AreWalkedForWhatTheyHoldAndNoMore) {
    std::mt19937 random(7);
    std::string binaryLinks(4096, '\0');
    binaryLinks += binary(random, 100'000) + "http://127.0.0.2/" + std::string(1000, '\0') +
                   binary(random, 100'000) + "\xff" + "FTP://127.0.0.3>" + binary(random, 100'000) +
                   std::string("\0https://127.0.0.4 \0", 20) + binary(random, 100'000) +
                   std::string(4096, '\0');
    const struct {
        const char* what;
        std::string page;
        QStringList hosts; // measured, in order
    } rows[] = {
        {"an empty page", "", {}},
        {"nothing but NULs", std::string(256 * 1024, '\0'), {}},
        {"nothing but binary", binary(random, 400'000), {}},
        {"links among NULs and binary", binaryLinks, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UrlRig r;
        r.server.route("/page", HttpServer::page(row.page));
        History expected = seedHistory(r.form);
        r.pingAllLinks(r.server.url("/page"));
        EXPECT_TRUE(r.toolkit.boxes.empty()) << r.toolkit.texts().join(" / ").toStdString();
        EXPECT_EQ(r.sockets.lookups, row.hosts) << "nothing else went to the resolver";
        expected.hosts << row.hosts;
        for (qsizetype i = 0; i < row.hosts.size(); ++i)
            expected.averages << QStringLiteral("7");
        expectUsable(r.form, r.toolkit, expected, QStringLiteral("target"),
                     QStringLiteral("10.0.0.1"));
    }
}

namespace {} // namespace

// "http://" and then 60 MiB without a delimiter: the one host is longer than
// any name can be and fails as any such name does, with the resolver's own
// message. Host Name gets the host's start alone, and the process holds no
// more than a small multiple of the page.
TEST(BadPages, AGiantHostFailsAsAnyOverlongNameWithoutBeingCopiedWhole) {
    constexpr size_t kPage = size_t{60} << 20;
    LinkWindow r;
    r.server.route("/giant", HttpServer::page("http://" + std::string(kPage - 7, 'x')));
    const History before = seedHistory(r.form);
    const PeakGrowth peak;
    r.form.Text8.setText(r.server.url("/giant"));
    r.form.Command5.click();
    const long long grew = peak.bytes();
    std::printf("[ giant page ] %zu MiB page: the process grew by at most %lld MiB at its peak\n",
                kPage >> 20, grew >> 20);

    EXPECT_EQ(boxesFrom(r.toolkit),
              QStringList({"Sondrix | Winsock Error 11001 | The page links to \"" +
                           QString(253, QLatin1Char('x')) +
                           "\u2026\", which could not be resolved: The host name is longer than "
                           "the 253 characters a name can have."}));
    EXPECT_EQ(r.form.Text1.text(), QString(kLongestHostTaken, QLatin1Char('x')));
    EXPECT_TRUE(r.echo.requests.empty());
    // The page once in the transfer and once as it grew, and no copy of the host.
    EXPECT_LT(grew, static_cast<long long>(3 * kPage)) << "a small multiple of the page";
    r.toolkit.boxes.clear();
    expectUsable(r.form, r.toolkit, before, QStringLiteral("127.0.0.1"),
                 QStringLiteral("127.0.0.1"));
}

// Millions of distinct hosts: what the work ahead holds stays within a small
// multiple of the page while the walk shows the first of them, however far
// ahead the scan could read.
TEST(BadPages, MillionsOfTinyLinksHoldNoMoreThanASmallMultipleOfThePage) {
    constexpr size_t kPage = size_t{60} << 20;
    constexpr int kHostsShown = 20'000;
    LinkWindow r;
    r.echo.measuresAhead = true;
    r.server.route("/tiny", HttpServer::page(pageOfTinyLinks(kPage)));
    const PeakGrowth peak;
    r.form.Text8.setText(r.server.url("/tiny"));
    // Stop once the walk has shown some thousands of hosts: the scan ahead
    // could read the whole page meanwhile.
    r.toolkit.onPump = [&r] {
        if (r.form.List1.count() == kHostsShown && !r.p.stopRequested)
            r.form.Command6.click();
    };
    r.form.Command5.click();
    const long long grew = peak.bytes();
    std::printf("[ tiny links ] %zu MiB page, %d hosts shown: the process grew by at most %lld "
                "MiB at its peak\n",
                kPage >> 20, r.form.List1.count(), grew >> 20);
    EXPECT_EQ(r.form.List1.count(), kHostsShown + 1) << "Stop's own host is done";
    if (kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(grew, static_cast<long long>(2 * kPage + (size_t{64} << 20)))
            << "twice the page and a fixed allowance";
    }
    EXPECT_FALSE(r.p.busy);
    EXPECT_TRUE(r.form.Command5.isEnabled());
}

// A pasted URL of a million characters: the failure box keeps its wording
// and shows the URL's start and end with its length.
TEST(BadUrls, ALongOneIsShownShortenedInTheBox) {
    UrlRig r;
    const QString start = QStringLiteral("http://127.0.0.1:%1/").arg(testnet::closedPort());
    const QString url = start + QString(1'000'000 - start.size() - 9, QLatin1Char('a')) +
                        QStringLiteral("/list.txt");
    ASSERT_EQ(url.size(), 1'000'000);
    const History before = seedHistory(r.form);
    r.pingAllLinks(url);
    EXPECT_EQ(
        boxesFrom(r.toolkit),
        QStringList({"Fathomer | Could not fetch " + url.left(200) + " \u2026 " + url.right(60) +
                     " (1000000 characters): the server could not be reached (Connection "
                     "refused) | "}));
    const QString box = r.toolkit.boxes.front().text;
    EXPECT_TRUE(box.contains(start) && box.endsWith("/list.txt (1000000 characters): the server "
                                                    "could not be reached (Connection refused)"));
    r.toolkit.boxes.clear();
    expectUsable(r.form, r.toolkit, before, QStringLiteral("target"), QStringLiteral("10.0.0.1"));
}
