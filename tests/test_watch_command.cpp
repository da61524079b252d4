// fathomer --watch: what its command line asks for, and the real program on
// loopback and in a namespace of its own, with no display: a line a round
// and a summary a host, as text and as JSON, to its count or to Ctrl-C.

#include "app/watch_command.h"
#include "support/netns.h"
#include "support/program_run.h"
#include "support/simulated_internet.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

using namespace fathomer;
using testrig::Outcome;
using testrig::runWithoutDisplay;

namespace {

QStringList words(const char* line) {
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool permitted(const Outcome& run) {
    return !run.err.contains(QLatin1String("Unable to Create File Handle")) &&
           !run.err.contains(QLatin1String("not permitted"));
}

} // namespace

TEST(WatchCommand, EachFormAsksForItsWatchOrSaysWhatIsWrong) {
    struct Case {
        const char* line;
        const char* error; // empty: understood
        int hosts = 0;
        int rounds = 0;
        int intervalMs = 1000;
        bool json = false;
        FamilyChoice family = FamilyChoice::Either;
    };
    const Case cases[] = {
        {"fathomer --watch a", "", 1},
        {"fathomer --watch a b c --count 3", "", 3, 3},
        {"fathomer --watch --interval 0.2 a --format json", "", 1, 0, 200, true},
        {"fathomer --watch a --interval 10", "", 1, 0, 10000},
        {"fathomer --watch", "--watch needs a host"},
        {"fathomer --watch 1 2 3 4 5 6 7 8 9 10 11", "--watch takes 10 hosts at most, not 11"},
        {"fathomer --watch a --count 0", "--count needs a whole number from 1, not '0'"},
        {"fathomer --watch a --count x", "--count needs a whole number from 1, not 'x'"},
        {"fathomer --watch a --interval 0.1", "--interval is 0.2 to 10 seconds, not '0.1'"},
        {"fathomer --watch a --interval 11", "--interval is 0.2 to 10 seconds, not '11'"},
        {"fathomer --watch a --format csv", "--format with --watch is text or json, not 'csv'"},
        {"fathomer --watch -4 a", "", 1, 0, 1000, false, FamilyChoice::V4},
        {"fathomer --watch a --ipv6", "", 1, 0, 1000, false, FamilyChoice::V6},
        {"fathomer --watch a -4 -6", "-4 and -6 do not go together"},
        {"fathomer --watch a --rank http://h/", "Unknown option 'rank'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(asksToWatch(words(c.line)));
        const WatchLine line = parseWatchLine(words(c.line));
        EXPECT_EQ(line.error.toStdString(), c.error);
        if (!line.ok)
            continue;
        EXPECT_EQ(line.hosts.size(), c.hosts);
        EXPECT_EQ(line.settings.rounds, c.rounds);
        EXPECT_EQ(line.settings.interval.count(), c.intervalMs);
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.family, c.family);
    }
    EXPECT_FALSE(asksToWatch(words("fathomer -- --watch")));
    EXPECT_FALSE(asksToWatch(words("fathomer --rank http://h/")));
}

TEST(WatchProgram, CountsThreeRoundsOnLoopbackAsText) {
    const Outcome run = runWithoutDisplay(
        {"--watch", "127.0.0.1", "127.0.0.2", "--count", "3", "--interval", "0.2"});
    if (!permitted(run))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << run.err.toStdString();
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4) << run.out.toStdString();
    EXPECT_EQ(lines[0], "time          127.0.0.1  127.0.0.2");
    const QRegularExpression round(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3}  \d+ {9,}\d+$)"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(round.match(lines[i]).hasMatch()) << lines[i].toStdString();
    for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
        const QString summary =
            QStringLiteral("--- %1 watch statistics ---\n3 echoes sent, 3 answered, 0% lost\n"
                           "round trip min/mean/max/jitter = ")
                .arg(QLatin1String(host));
        EXPECT_TRUE(run.out.contains(summary)) << run.out.toStdString();
    }
}

TEST(WatchProgram, CountsThreeRoundsOnLoopbackAsJsonLines) {
    const Outcome run =
        runWithoutDisplay({"--watch", "127.0.0.1", "--count", "3", "--format", "json"});
    if (!permitted(run))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << run.err.toStdString();
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    qint64 previous = 0;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(o["type"], "round");
        EXPECT_EQ(o["round"], i + 1);
        const QDateTime at = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(at.isValid()) << lines[i].toStdString();
        // Rounds at the interval are the fakes' to show, on a clock of their own.
        EXPECT_GT(at.toMSecsSinceEpoch(), previous);
        previous = at.toMSecsSinceEpoch();
        const QJsonObject host = o["hosts"][0].toObject();
        EXPECT_EQ(host["host"], "127.0.0.1");
        EXPECT_EQ(host["address"], "127.0.0.1");
        EXPECT_TRUE(host["round_trip_ms"].isDouble());
        EXPECT_TRUE(host["status"].isNull());
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines[3].toUtf8()).object();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["sent"], 3);
    EXPECT_EQ(summary["received"], 3);
    EXPECT_EQ(summary["loss_percent"], 0);
    for (const char* figure : {"min", "mean", "max", "jitter"})
        EXPECT_TRUE(summary[QLatin1String(figure)].isDouble()) << figure;
}

TEST(WatchProgram, SaysWhyAHostCannotBeWatchedAndWatchesTheRest) {
    const Outcome none = runWithoutDisplay({"--watch", "0.0.0.0", "--count", "1"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.toStdString(), "fathomer: 0.0.0.0: 0.0.0.0 is no host's address\n");
    EXPECT_TRUE(none.out.isEmpty());

    const Outcome some = runWithoutDisplay({"--watch", "224.0.0.1", "127.0.0.1", "--count", "1"});
    if (!permitted(some))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << some.err.toStdString();
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.err.toStdString(), "fathomer: 224.0.0.1: 224.0.0.1 is no host's address\n");
    EXPECT_TRUE(some.out.startsWith("time          127.0.0.1\n")) << some.out.toStdString();

    const Outcome bad = runWithoutDisplay({"--watch", "127.0.0.1", "--count", "-1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.startsWith("fathomer: --count needs a whole number from 1, not '-1'\n"))
        << bad.err.toStdString();
}

TEST(WatchProgram, CtrlCEndsTheWatchWithASummaryAndExits130) {
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
        GTEST_SKIP() << why;
    const testnet::SimulatedInternet internet({{"198.18.0.11", 5}, {"198.18.0.13", -1}});
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("ip"),
            {"netns", "exec", QString::fromStdString(internet.ns().name()), FATHOMER_BINARY,
             "--watch", "198.18.0.11", "198.18.0.13", "--interval", "0.5"});
    ASSERT_TRUE(p.waitForStarted());
    // Two rounds ended: the silent host's first two echoes waited out their time.
    QByteArray out;
    const auto deadline = QDeadlineTimer(30000);
    while (out.count('\n') < 3 && !deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 3) << out.toStdString() << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("  -"))) << lines[1].toStdString();
    const QRegularExpression silent(QStringLiteral(
        R"(--- 198\.18\.0\.13 watch statistics ---\n(\d+) echoes sent, 0 answered, 100% lost\n)"));
    const QRegularExpressionMatch m = silent.match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 2);
    EXPECT_TRUE(out.contains("198.18.0.11 watch statistics ---\n")) << out.toStdString();
}

TEST(WatchProgram, ADisplayThatCannotBeReachedEndsWithAWordAndStatusOne) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A local display number no server listens on: nothing leaves the machine.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":31999"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FATHOMER_BINARY), {"--watch", "127.0.0.1"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains(
        "fathomer: the Watch window needs a display that can be reached"));
}
