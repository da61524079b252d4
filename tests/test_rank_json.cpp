// fathomer --format json: the document read back, field by field, against
// round trips the fake echoes give; and the orders --by ranks in.

#include "platform/text/host_text.h"
#include "support/awkward_hosts.h"
#include "support/rank_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace fathomer;
using testrig::kLost;
using testrig::linked;
using testrig::RankRig;
using testrig::script;
using Scripted = testrig::ScriptedHost;

namespace {

// A field that must be present and null. In a QJsonObject comparison a missing key does not equal
// a null one.
const QJsonValue null(QJsonValue::Null);

} // namespace

TEST(RankJson, EveryFieldReadsBackAsTheEchoesGaveIt) {
    const std::vector<Scripted> hosts = {
        {"steady", {10, 0, 0, 1}, {10250, 10500, 11000, 9750, 10500}},
        {"lossy", {10, 0, 0, 2}, {20000, kLost, 21000, kLost, 22000}},
        {"refused", {10, 0, 0, 3}, {1}, 11003},
        {"nosuch", {}, {}},
        {QString::fromLatin1("odd\"\\\xe9"), {10, 0, 0, 4}, {5000}},
    };
    // Fastest first, the host that could not be measured last.
    struct Expected {
        size_t host;
        QJsonObject fields;
    };
    const QJsonArray noSamples;
    const std::vector<Expected> expected = {
        {4,
         {{"address", "10.0.0.4"},
          {"average", 5},
          {"mean", 5},
          {"sent", 5},
          {"received", 5},
          {"loss_percent", 0},
          {"min", 5},
          {"median", 5},
          {"max", 5},
          {"jitter", 0},
          {"samples", QJsonArray{5, 5, 5, 5, 5}},
          {"status", null},
          {"detail", null},
          {"probe", "icmp"}}},
        {0,
         {{"address", "10.0.0.1"},
          {"average", 10},
          {"mean", 10.4},
          {"sent", 5},
          {"received", 5},
          {"loss_percent", 0},
          {"min", 9.75},
          {"median", 10.5},
          {"max", 11},
          {"jitter", 0.688},
          {"samples", QJsonArray{10.25, 10.5, 11, 9.75, 10.5}},
          {"status", null},
          {"detail", null},
          {"probe", "icmp"}}},
        {1,
         {{"address", "10.0.0.2"},
          {"average", 1213},
          {"mean", 21},
          {"sent", 5},
          {"received", 3},
          {"loss_percent", 40},
          {"min", 20},
          {"median", 21},
          {"max", 22},
          {"jitter", 1},
          {"samples", QJsonArray{20, null, 21, null, 22}},
          {"status", null},
          {"detail", null},
          {"probe", "icmp"}}},
        {2,
         {{"address", "10.0.0.3"},
          {"average", 3000},
          {"mean", null},
          {"sent", 5},
          {"received", 0},
          {"loss_percent", 100},
          {"min", null},
          {"median", null},
          {"max", null},
          {"jitter", null},
          {"samples", QJsonArray{null, null, null, null, null}},
          {"status", "unreachable"},
          {"detail", "Dest Host Not Reachable (11003)"},
          {"probe", "icmp"}}},
        {3,
         {{"address", null},
          {"average", null},
          {"mean", null},
          {"sent", null},
          {"received", null},
          {"loss_percent", null},
          {"min", null},
          {"median", null},
          {"max", null},
          {"jitter", null},
          {"samples", noSamples},
          {"status", "unresolved"},
          {"detail", "Winsock Error 11001: Name or service not known"},
          {"probe", "icmp"}}},
    };
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "measured ahead" : "one by one");
        RankRig r(linked(hosts).toStdString());
        r.echo.measuresAhead = ahead;
        script(r, hosts);
        RankRequest request;
        request.format = RankFormat::Json;
        EXPECT_EQ(r.run(request), kRankMeasured);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(r.out.bytes(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.bytes().toStdString();
        ASSERT_TRUE(document.isArray());
        const QJsonArray rows = document.array();
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const QJsonObject row = rows[static_cast<qsizetype>(i)].toObject();
            EXPECT_EQ(row["host"].toString(), hosts[expected[i].host].host) << "row " << i;
            QJsonObject fields = row;
            fields.remove("host");
            EXPECT_EQ(fields, expected[i].fields)
                << "row " << i << ": "
                << QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString();
        }
    }
}

// Every kind of host a script tells apart, each on a page of its own: the
// status word, the detail beside it and the figures that go with it.
TEST(RankJson, StatusWordsForEachKindOfFailure) {
    struct Case {
        const char* kind;
        FakeEcho::Reply reply; // to every echo
        std::array<uint8_t, 4> address;
        bool resolves;
        bool outOfResources;
        QJsonValue status, detail, average, mean;
    };
    const IpAddress host(10, 0, 0, 1);
    FakeEcho::Reply refused = FakeEcho::success(host, 7);
    refused.answer.refused = true;
    refused.answer.roundTripMicros = 7250;
    FakeEcho::Reply answered = FakeEcho::success(host, 4);
    answered.answer.roundTripMicros = 4125;
    const Case cases[] = {
        {"answered", answered, {10, 0, 0, 1}, true, false, null, null, 4, 4.125},
        {"silent", FakeEcho::timeout(), {10, 0, 0, 1}, true, false, "no answer", null, 3000, null},
        {"unreachable",
         FakeEcho::error(host, 11003),
         {10, 0, 0, 1},
         true,
         false,
         "unreachable",
         "Dest Host Not Reachable (11003)",
         3000,
         null},
        // A reset is the host's answer, and is timed.
        {"refused", refused, {10, 0, 0, 1}, true, false, "refused", null, 7, 7.25},
        {"multicast",
         answered,
         {224, 0, 0, 1},
         true,
         false,
         "not sent",
         "Bad Destination (11018)",
         null,
         null},
        {"unresolved",
         answered,
         {},
         false,
         false,
         "unresolved",
         "Winsock Error 11001: Name or service not known",
         null,
         null},
        {"short of descriptors",
         answered,
         {},
         false,
         true,
         "no resources",
         "Winsock Error 11001: Too many open files",
         null,
         null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RankRig r("<a href=\"http://mirror/\">x</a>");
        if (c.resolves)
            r.sockets.hosts.insert(QStringLiteral("mirror"), c.address);
        r.sockets.lookupOutOfResources = c.outOfResources;
        if (c.outOfResources)
            r.sockets.lookupDetail = QStringLiteral("Too many open files");
        r.echo.responder = [&c](const FakeEcho::Request&) { return c.reply; };
        RankRequest request;
        request.format = RankFormat::Json;
        r.run(request);
        const QJsonArray rows = QJsonDocument::fromJson(r.out.bytes()).array();
        ASSERT_EQ(rows.size(), 1) << r.out.bytes().toStdString();
        const QJsonObject row = rows[0].toObject();
        EXPECT_EQ(row["status"], c.status);
        EXPECT_EQ(row["detail"], c.detail);
        EXPECT_EQ(row["average"], c.average);
        EXPECT_EQ(row["mean"], c.mean);
        EXPECT_EQ(row["probe"], "icmp");
    }
}

TEST(RankJson, AnyHostBytesMakeADocumentOtherToolsRead) {
    // The awkward hosts, each linked and measured, beside control bytes,
    // a NUL and every byte above 127 in one host.
    QByteArray page;
    std::vector<QString> names;
    // The length is given so that the NUL is kept; read as a C string, the name would end after
    // "all".
    QByteArray everyHighByte("all\0", 4);
    // An int, because the loop has to reach 256 to end, which no 8-bit type can hold.
    for (int b = 128; b < 256; ++b)
        everyHighByte += static_cast<char>(b);
    names.push_back(QString::fromLatin1(everyHighByte));
    for (const testrig::AwkwardHost& a : testrig::awkwardHosts())
        if (!a.host.isEmpty() && !a.host.contains(QLatin1Char(' ')))
            names.push_back(a.host);
    RankRig r("");
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Far enough apart that no link is consumed with the one before.
        text += "http://" + names[i].toLatin1().toStdString() + "/        ";
        // The last byte is the host's place in the list plus one, so addresses stay distinct only
        // up to 255 names.
        r.sockets.hosts.insert(names[i], {10, 0, 1, static_cast<uint8_t>(i + 1)});
    }
    // Takes the place of the empty page the rig was built with, and has to come before the run.
    r.server.route("/list", testnet::HttpServer::page(text));
    // The address's last byte is the round trip: the first name answers in 1 ms, the second in 2.
    r.echo.responder = [](const FakeEcho::Request& request) {
        return FakeEcho::success(request.destination, request.destination.v4Bytes()[3]);
    };
    RankRequest request;
    request.format = RankFormat::Json;
    EXPECT_EQ(r.run(request), kRankMeasured);
    const QByteArray json = r.out.bytes();
    // Every host, measured or not, with its bytes as the page held them.
    QStringList written, linked;
    for (const QJsonValue row : QJsonDocument::fromJson(json).array())
        written << row["host"].toString();
    for (const QString& name : names)
        linked << name;
    // Rows come in rank order and names in page order; sorting both compares the hosts alone,
    // duplicates included.
    written.sort();
    linked.sort();
    EXPECT_EQ(written, linked);

    // Both readers scripts use take the document as it is.
    for (const QStringList& reader :
         {QStringList{"python3", "-m", "json.tool"}, QStringList{"jq", "-e", "length > 0"}}) {
        // A missing reader fails the test instead of skipping it, and the other reader is still
        // tried.
        if (QStandardPaths::findExecutable(reader[0]).isEmpty()) {
            ADD_FAILURE() << reader[0].toStdString() << " is not installed";
            continue;
        }
        QProcess p;
        p.start(reader[0], reader.mid(1));
        p.write(json);
        // Both readers read to the end of their input; without this they would wait until the time
        // limit below.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        // With -e, jq also exits non-zero when its last result is false, so an empty array fails
        // here too.
        EXPECT_EQ(p.exitCode(), 0)
            << reader.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    }
}

TEST(RankJson, ByOrdersTheHostsAsAsked) {
    const std::vector<Scripted> hosts = {
        {"spiky", {10, 0, 0, 1}, {5000, 5000, 5000, 2000000, 2000000}}, // average 803
        {"lossy", {10, 0, 0, 2}, {1000, kLost, 1000, 1000, 1000}},      // average 601
        {"even", {10, 0, 0, 3}, {50000, 50000, 50000, 50000, 50000}},   // average 50
        {"nosuch", {}, {}},
        {"lossy-slow", {10, 0, 0, 4}, {2000, kLost, 2000, 2000, 2000}}, // average 602
    };
    struct Case {
        const char* by;
        QStringList order;
    };
    const Case cases[] = {
        {"average", {"even", "lossy", "lossy-slow", "spiky", "nosuch"}},
        {"median", {"lossy", "lossy-slow", "spiky", "even", "nosuch"}},
        {"loss", {"even", "spiky", "lossy", "lossy-slow", "nosuch"}},
        {"mean", {"lossy", "lossy-slow", "even", "spiky", "nosuch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        RankRig r(linked(hosts).toStdString());
        script(r, hosts);
        RankRequest request;
        request.format = RankFormat::Json;
        for (const RankOrder& order : kRankOrders)
            if (QLatin1String(order.name) == QLatin1String(c.by))
                request.by = &order;
        ASSERT_EQ(QLatin1String(request.by->name), QLatin1String(c.by));
        EXPECT_EQ(r.run(request), kRankMeasured);
        QStringList order;
        for (const QJsonValue row : QJsonDocument::fromJson(r.out.bytes()).array())
            order << row["host"].toString();
        EXPECT_EQ(order, c.order);
    }
}
