// Echoes and downloads that never leave this computer, through the real
// program: a send the kernel refuses is "not sent" with the kernel's
// reason, never a timeout; running out of descriptors, whichever socket it
// strikes, is named as this computer's shortage and ends the ranking with
// exit 1, never as a server's fault or a lost echo.

#include "operations/harvest.h"
#include "operations/ping.h"
#include "support/engine_rig.h"
#include "support/http_server.h"
#include "support/netns.h"
#include "support/program_run.h"
#include "support/sanitized.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace testrig;
using testnet::HttpServer;

namespace {

// Each host's JSON row of a ranking, by host.
std::map<QString, QJsonObject> rowsByHost(const QByteArray& json) {
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
        out[v.toObject()["host"].toString()] = v.toObject();
    return out;
}

} // namespace

TEST(RefusedSends, AreNotSentWithTheKernelsReason) {
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
        GTEST_SKIP() << why;
    testnet::NetNs ns("rf");
    // A /30 whose broadcast address the kernel will not send to without
    // SO_BROADCAST.
    ns.run("ip addr add 198.18.5.1/30 brd + dev lo");
    ns.run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    QTemporaryDir dir;
    const std::string list = dir.filePath("list").toStdString();
    std::ofstream(list) << "[::ffff:127.0.0.1]\nfe80::1\n[::ffff:224.0.0.1]\n198.18.5.3\n";
    const std::string out =
        ns.out(std::string(FATHOMER_BINARY) + " --file " + list + " --format json 2>/dev/null");
    const auto rows = rowsByHost(QByteArray::fromStdString(out));

    const struct {
        const char* host;
        const char* address;
        const char* detail; // null: measured; otherwise its status is "not sent"
    } cases[] = {
        // An IPv4-mapped address names an IPv4 host, measured over IPv4.
        {"[::ffff:127.0.0.1]", "127.0.0.1", nullptr},
        {"fe80::1", "fe80::1", "refused by the system (Invalid argument)"},
        {"[::ffff:224.0.0.1]", "224.0.0.1", "Bad Destination (11018)"},
        {"198.18.5.3", "198.18.5.3", "refused by the system (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto found = rows.find(QString::fromLatin1(c.host));
        ASSERT_NE(found, rows.end()) << out;
        const QJsonObject& row = found->second;
        EXPECT_EQ(row["address"].toString(), c.address);
        if (c.detail) {
            EXPECT_EQ(row["status"].toString(), "not sent");
            EXPECT_EQ(row["detail"].toString().simplified(), c.detail);
        } else {
            EXPECT_TRUE(row["status"].isNull()) << row["status"].toString().toStdString();
        }
    }
}

// What the log says of a refused send, and what it counts: a refusal is the
// host's (its address takes no echo) and counts 3000; a shortage is this
// computer's, counts nothing, and the host gets no row.
TEST(RefusedSends, AreLoggedAsNotSentNeverAsTimeouts) {
    const struct {
        int error;
        const char* line;
        QStringList history;
    } cases[] = {
        {EACCES, "  Not sent to 10.0.0.1: refused by the system (Permission denied)", {"3000"}},
        {EINVAL, "  Not sent to 10.0.0.1: refused by the system (Invalid argument)", {"3000"}},
        // No box: an IPv4 address refused so says nothing of IPv6 echoes.
        {EAFNOSUPPORT,
         "  Not sent to 10.0.0.1: refused by the system (Address family not supported by "
         "protocol)",
         {"3000"}},
        {EMFILE,
         "  Not sent to 10.0.0.1: this computer is out of file descriptors (Too many open files)",
         {}},
        {ENOBUFS,
         "  Not sent to 10.0.0.1: this computer is out of socket buffers (No buffer space "
         "available)",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EngineRig r;
        r.echo.responder = [&](const FakeEcho::Request&) { return FakeEcho::notSent(c.error); };
        r.Text1.setText(QStringLiteral("target"));
        pingCommand(r.probe);
        EXPECT_EQ(r.lines(), QStringList(5, QString::fromLatin1(c.line)));
        EXPECT_EQ(r.history(r.List2), c.history);
        EXPECT_TRUE(r.probe.echoNotSent);
        EXPECT_EQ(r.probe.shortOfResources, c.history.isEmpty());
        EXPECT_TRUE(r.toolkit.boxes.empty()) << r.toolkit.boxes[0].text.toStdString();
    }
}

// A system without ICMPv6 echoes (a kernel without IPv6; Windows under Wine)
// refuses every echo to an IPv6 address: each is logged as not sent and
// counts 3000, and one box an operation says why, however many such hosts a
// page names, while its IPv4 hosts are measured as usual.
TEST(RefusedSends, WithoutIpv6EchoesOneBoxAnOperationSaysWhy) {
    struct Rig : EngineRig {
        TextBuffer a, b, c;
        LinkBuffers links{a, b, c};
        Rig() {
            sockets.hosts.insert(QStringLiteral("six.one"), *IpAddress::parse("fd00::5"));
            sockets.hosts.insert(QStringLiteral("six.two"), *IpAddress::parse("fd00::6"));
            sockets.hosts.insert(QStringLiteral("four"), {10, 0, 0, 7});
            echo.responder = [](const FakeEcho::Request& q) {
                return q.destination.isV6() ? FakeEcho::notSent(EAFNOSUPPORT)
                                            : FakeEcho::success({10, 0, 0, 7}, 20);
            };
        }
    };
    const auto expectTheBox = [](const RecordingToolkit::Box& box, const char* address) {
        EXPECT_EQ(box.text, "Unable to Send IPv6 Echoes");
        EXPECT_EQ(box.title, "Tarnel");
        EXPECT_TRUE(box.detail.contains(QLatin1String(address))) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(QLatin1String("IPv4 address are pinged as usual")));
    };

    Rig ping;
    ping.Text1.setText(QStringLiteral("six.one"));
    pingCommand(ping.probe);
    EXPECT_EQ(ping.lines(), QStringList(5, QStringLiteral("  Not sent to fd00::5: refused by the "
                                                          "system (Address family not supported "
                                                          "by protocol)")));
    EXPECT_EQ(ping.history(ping.List2), QStringList{QStringLiteral("3000")});
    ASSERT_EQ(ping.toolkit.boxes.size(), 1u);
    expectTheBox(ping.toolkit.boxes[0], "fd00::5");
    // Each Ping is an operation of its own, and is told again.
    pingCommand(ping.probe);
    EXPECT_EQ(ping.toolkit.boxes.size(), 2u);

    Rig walk;
    walk.transfer.result = {true,
                            "<a href=\"http://six.one/\">one</a> <a href=\"http://four/\">four</a> "
                            "<a href=\"http://six.two/\">two</a>",
                            {}};
    harvestCommand(walk.probe, walk.links);
    EXPECT_EQ(walk.history(walk.List1),
              QStringList(
                  {QStringLiteral("six.one"), QStringLiteral("four"), QStringLiteral("six.two")}));
    EXPECT_EQ(walk.history(walk.List2),
              QStringList({QStringLiteral("3000"), QStringLiteral("20"), QStringLiteral("3000")}));
    ASSERT_EQ(walk.toolkit.boxes.size(), 1u);
    expectTheBox(walk.toolkit.boxes[0], "fd00::5");
}

namespace {

// Runs `arguments` under every descriptor limit from a few to plenty: each
// run either gives `good` (on standard output) and exits 0, or names this
// computer's shortage and exits 1, and some run does the latter.
void eachLimitEndsRightly(const QStringList& arguments, const QString& good) {
    bool short_ = false, whole = false;
    for (const int limit : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 32, 48}) {
        SCOPED_TRACE("--nofile=" + std::to_string(limit));
        const Outcome r = runWithoutDisplay(
            arguments, 30000, {},
            {QStringLiteral("prlimit"), QStringLiteral("--nofile=%1").arg(limit)});
        // Descriptors the program is handed at its start (the test runner's)
        // leave the toolkit itself too few to start under the lowest limits.
        if (r.err.contains("no Qt platform plugin could be initialized"))
            continue;
        if (r.status == 0) {
            EXPECT_TRUE(r.out.startsWith(good)) << r.out.toStdString() << r.err.toStdString();
            EXPECT_FALSE(r.out.contains("\t3000")) << "an answering host at 3000";
            whole = true;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Too many open files")) << r.err.toStdString();
        for (const char* blame : {"could not be reached", "Request Timeout", "\t3000"})
            EXPECT_FALSE((r.err + r.out).contains(blame)) << r.err.toStdString();
        short_ = true;
    }
    EXPECT_TRUE(short_) << "no limit was short";
    EXPECT_TRUE(whole) << "no limit was enough";
}

bool hasPrlimit() {
    return testnet::shOut("command -v prlimit").find("prlimit") != std::string::npos;
}

} // namespace

TEST(DescriptorStarvation, OfTheIcmpSocketsAndTheTransferIsNamedAndEndsWithExit1) {
    if (!hasPrlimit())
        GTEST_SKIP() << "prlimit is not installed";
    // The sanitizers' runtime needs descriptors of its own, and reports its
    // own failures as the program's when it has none.
    if (testrig::kUnderAddressSanitizer)
        GTEST_SKIP() << "a sanitized build cannot run short of descriptors cleanly";
    QTemporaryDir dir;
    const QString v4 = dir.filePath("v4"), v6 = dir.filePath("v6");
    std::ofstream(v4.toStdString()) << "127.0.0.1\n";
    std::ofstream(v6.toStdString()) << "::1\n";
    {
        SCOPED_TRACE("ICMPv4");
        eachLimitEndsRightly({QStringLiteral("--file"), v4}, QStringLiteral("127.0.0.1\t"));
    }
    if (testnet::shOut("ip -6 addr show dev lo").find("::1") != std::string::npos) {
        SCOPED_TRACE("ICMPv6");
        eachLimitEndsRightly({QStringLiteral("--file"), v6}, QStringLiteral("::1\t"));
    }
    HttpServer server;
    server.route("/f", HttpServer::page(std::string(3 << 20, 'f')));
    server.route("/page", HttpServer::page("<a href=\"" + server.url("/f").toStdString() + "\">"));
    {
        SCOPED_TRACE("transfer");
        eachLimitEndsRightly({QStringLiteral("--rank"), server.url("/page"), QStringLiteral("--by"),
                              QStringLiteral("rate")},
                             QStringLiteral("127.0.0.1:%1\t").arg(server.port()));
    }
}
