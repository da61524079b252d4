// --top n answers as soon as its rows are known: the bound that decides it,
// on a table of hosts as far as they have got, and whole runs through the
// fakes on a clock, whose early answer is the full run's first n rows.

#include "operations/early_answer.h"
#include "support/rank_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace fathomer;
using testrig::RankRig;

namespace {

HostSoFar done(int average) {
    return {true, true, average, 0, {}};
}
HostSoFar measuring(long long endedMs, std::vector<double> waitingMs) {
    return {false, true, 0, endedMs, std::move(waitingMs)};
}
const HostSoFar kNotBegun{};
const HostSoFar kUnresolved{false, false, 0, 0, {}};

} // namespace

TEST(EarlyAnswer, TheFirstRowsAreKnownOnceNoHostLeftCanEndAheadOfTheNth) {
    struct Case {
        const char* what;
        std::vector<HostSoFar> hosts; // in the walk's order
        int n;
        bool known;
    };
    // A silent host's first echo, out for `ms`: the least it can end with
    // is (ms less the 5 ms margin) / 5.
    const Case cases[] = {
        {"fewer hosts done than asked for", {done(10), measuring(0, {50})}, 2, false},
        {"a silent host first, not yet waited long enough",
         {measuring(0, {107.9}), done(10), done(20), done(30)},
         2,
         false},
        {"a silent host first, waited long enough",
         {measuring(0, {108}), done(10), done(20), done(30)},
         2,
         true},
        {"a host not yet begun can be anything", {done(10), done(20), kNotBegun}, 2, false},
        {"one that did not resolve gets no row", {done(10), kUnresolved, done(20)}, 2, true},
        {"a host that may tie the n-th may still go ahead of it by its exact mean",
         {done(10), done(20), measuring(0, {103})},
         2,
         false},
        {"one that can only end past the n-th's average",
         {done(10), done(20), measuring(0, {108})},
         2,
         true},
        {"a tie before the n-th would go ahead of it",
         {done(10), measuring(0, {103}), done(20)},
         2,
         false},
        {"ties of the n-th done, one still measured that may tie it",
         {done(20), done(10), done(20), done(20), measuring(0, {103})},
         3,
         false},
        {"ended echoes count whole", {done(5), measuring(900, {108}), done(200)}, 2, true},
        {"ended echoes and one waiting, not enough",
         {done(5), measuring(900, {106}), done(200)},
         2,
         false},
        {"five echoes waiting at once",
         {done(5), measuring(0, {100, 80, 60, 40, 30}), done(61)},
         2,
         false},
        {"five echoes waiting at once, enough",
         {done(5), measuring(0, {106, 86, 66, 46, 26}), done(60)},
         2,
         true},
        {"the n-th itself still measured", {done(5), measuring(200, {}), done(300)}, 2, false},
        {"every host done", {done(30), done(10), done(20)}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstRowsKnown(c.hosts, c.n), c.known);
    }
}

namespace {

// A list of hosts with the round trip each answers every echo after (0:
// silent, -1: the name does not resolve), in the list's order.
struct Host {
    const char* name;
    int ms;
};

std::string listOf(const std::vector<Host>& hosts) {
    std::string list;
    for (const Host& h : hosts)
        list += std::string(h.name) + "\n";
    return list;
}

void answerAs(RankRig& r, const std::vector<Host>& hosts) {
    std::map<IpAddress, int> rtt;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const IpAddress address = IpAddress::v4({10, 0, 2, static_cast<uint8_t>(i + 1)});
        if (hosts[i].ms < 0)
            continue; // a name that does not resolve
        r.sockets.hosts.insert(QString::fromLatin1(hosts[i].name), address);
        rtt[address] = hosts[i].ms;
    }
    r.echo.responder = [rtt](const FakeEcho::Request& request) {
        const int ms = rtt.at(request.destination);
        return ms > 0 ? FakeEcho::success(request.destination, ms) : FakeEcho::timeout();
    };
}

// The first `n` rows of a whole ranking in `format`.
QByteArray firstRows(const QByteArray& whole, RankFormat format, int n) {
    if (format == RankFormat::Json) {
        QJsonArray rows = QJsonDocument::fromJson(whole).array();
        while (rows.size() > n)
            rows.removeLast();
        return QJsonDocument(rows).toJson(QJsonDocument::Indented);
    }
    const QList<QByteArray> lines = whole.split('\n');
    return lines.mid(0, n).join('\n') + '\n';
}

} // namespace

TEST(RankTop, AnswersWithTheFullRunsFirstRowsAsSoonAsTheyAreKnown) {
    struct Case {
        const char* what;
        std::vector<Host> hosts;
        int n;
        RankFormat format = RankFormat::Text;
    };
    const Case cases[] = {
        {"silent hosts first",
         {{"silent-1", 0}, {"silent-2", 0}, {"a", 10}, {"b", 20}, {"c", 30}},
         2},
        {"ties", {{"a", 20}, {"b", 10}, {"c", 20}, {"d", 20}, {"silent", 0}}, 3},
        {"the n-th decided late", {{"a", 5}, {"silent", 0}, {"b", 200}, {"c", 300}}, 2},
        {"as JSON", {{"silent", 0}, {"a", 7}, {"nosuch", -1}, {"b", 3}}, 2, RankFormat::Json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = listOf(c.hosts);
        // The whole run, as the reference.
        QByteArray whole;
        {
            RankRig r;
            answerAs(r, c.hosts);
            r.echo.measuresAhead = true;
            std::FILE* input = ::fmemopen(const_cast<char*>(list.data()), list.size(), "r");
            RankRequest request;
            request.list = "-";
            request.format = c.format;
            EXPECT_EQ(r.run(request, false, input), kRankMeasured);
            std::fclose(input);
            whole = r.out.bytes();
        }
        // The same with --top, in a process of its own since the early
        // answer ends the process: through the early answer (a run to its
        // end exits 99), with what it wrote and "---" after it.
        QTemporaryFile early;
        ASSERT_TRUE(early.open());
        const std::string earlyPath = early.fileName().toStdString();
        const auto earlyRun = [&] {
            RankRig r;
            answerAs(r, c.hosts);
            r.echo.measuresAhead = true;
            r.echo.proberMicrosPerMs = 100;
            std::FILE* input = ::fmemopen(const_cast<char*>(list.data()), list.size(), "r");
            RankRequest request;
            request.list = "-";
            request.format = c.format;
            request.top = c.n;
            ConsoleToolkit console(r.err.file(), false);
            RankServices services{console, r.sockets, r.echo, r.transfer, input};
            services.exit = [&](int status) {
                QFile file(QString::fromStdString(earlyPath));
                if (file.open(QIODevice::WriteOnly))
                    file.write(r.out.bytes() + "---");
                file.close();
                std::_Exit(status);
            };
            rankLinks(request, services, r.out.file());
            std::_Exit(99); // ran to its end
        };
        EXPECT_EXIT(earlyRun(), testing::ExitedWithCode(kRankMeasured), "");
        QByteArray written = early.readAll();
        ASSERT_TRUE(written.endsWith("---")) << written.toStdString();
        written.chop(3);
        EXPECT_EQ(written.toStdString(), firstRows(whole, c.format, c.n).toStdString());
    }
}

// Ranking by rate, --top n names how many hosts are timed, and the answer
// is theirs: the walk is not ended early by the answer meant for averages,
// even where that one would be known long before the walk ends.
TEST(RankTop, ByRateWritesTheRatesOfTheHostsTimed) {
    // "a" answers at once and serves a file to time; "silent" keeps the
    // walk going long after a's row is known to be the first.
    testnet::HttpServer mirror;
    mirror.route("/file", testnet::HttpServer::dripping(std::string(100'000, 'a'), 1'000'000));
    const std::string list = "http://a:" + std::to_string(mirror.port()) + "/file\nsilent\n";
    const auto run = [&] {
        RankRig r;
        r.sockets.hosts.insert(QStringLiteral("a"), {127, 0, 0, 1});
        r.sockets.hosts.insert(QStringLiteral("silent"), {10, 0, 2, 1});
        r.echo.responder = [](const FakeEcho::Request& request) {
            return request.destination == IpAddress(127, 0, 0, 1)
                       ? FakeEcho::success(request.destination, 2)
                       : FakeEcho::timeout();
        };
        r.echo.measuresAhead = true;
        r.echo.proberMicrosPerMs = 100;
        std::FILE* input = ::fmemopen(const_cast<char*>(list.data()), list.size(), "r");
        RankRequest request;
        request.list = "-";
        request.top = 1;
        request.byRate = true;
        ConsoleToolkit console(r.err.file(), false);
        RankServices services{console, r.sockets, r.echo, r.transfer, input};
        // An early answer ends the process with what it wrote; a run to its
        // end writes it here.
        const auto written = [&](int status) {
            std::fprintf(stderr, "[%s]\n%s", r.out.bytes().replace('\t', ' ').constData(),
                         r.err.bytes().constData());
            std::fflush(stderr);
            std::_Exit(status);
        };
        services.exit = written;
        written(rankLinks(request, services, r.out.file()));
    };
    // The one row: the host, its average and its rate.
    EXPECT_EXIT(run(), testing::ExitedWithCode(kRankMeasured), "\\[a:[0-9]+ 2 [0-9.]+\n\\]");
}
