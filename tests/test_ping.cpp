// The Ping command through fake services: result lines, the running average,
// the history, the settings and the messages of the session and resolver.

#include "operations/ping.h"
#include "operations/trace.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

using namespace testrig;

namespace {

// The address the name "target" resolves to in these tests, so scripted replies that use it come
// from the pinged host itself.
constexpr std::array<uint8_t, 4> kTarget{10, 0, 0, 1};

// Text7 after every sample: each echo after the first goes out once the
// previous sample is in, and the last one shows at the end.
QStringList averagesDuring(EngineRig& r) {
    QStringList seen;
    // The request under way is already in the list when this hook runs, so a size of 1 means the
    // first echo, before there is a sample to show. Five echoes give four entries here. The hook
    // refers to the local list, so a caller must not ping again on the same rig without replacing
    // it.
    r.echo.duringWait = [&] {
        if (r.echo.requests.size() > 1)
            seen << r.Text7.text();
    };
    r.Text1.setText(QStringLiteral("target"));
    pingCommand(r.probe);
    // The fifth sample has no later wait in which to be seen, so it is read once the run has
    // returned.
    seen << r.Text7.text();
    return seen;
}

} // namespace

TEST(Ping, FiveRepliesAverageInTurnAndAddOneHistoryRow) {
    EngineRig r;
    for (int ms : {10, 20, 30, 40, 50})
        r.echo.script.push_back(FakeEcho::success(kTarget, ms));
    // Each entry is the sum so far over the count so far: 10/1, 30/2, 60/3, 100/4, 150/5.
    EXPECT_EQ(averagesDuring(r), QStringList({"10", "15", "20", "25", "30"}));
    EXPECT_EQ(r.lines(),
              QStringList({"  10.0.0.1: Bytes = 32 Time = 10", "  10.0.0.1: Bytes = 32 Time = 20",
                           "  10.0.0.1: Bytes = 32 Time = 30", "  10.0.0.1: Bytes = 32 Time = 40",
                           "  10.0.0.1: Bytes = 32 Time = 50"}));
    EXPECT_TRUE(r.Text3.text().endsWith("\r\n"));
    // The two lists are filled side by side, the host in one and the run's final average in the
    // other, one row for the whole run and not one for each echo.
    EXPECT_EQ(r.history(r.List1), QStringList({"target"}));
    EXPECT_EQ(r.history(r.List2), QStringList({"30"}));
    // The count is back at zero after the run, so the next run's average does not take in these
    // samples.
    EXPECT_EQ(r.probe.SampleCount, 0);
    EXPECT_EQ(r.Label3.text(), "10.0.0.1");
    EXPECT_TRUE(r.toolkit.boxes.empty());
    ASSERT_EQ(r.echo.requests.size(), 5u);
    for (const auto& q : r.echo.requests) {
        // The letters a to w, 23 of them, and then a to i, 9 more, make the 32 bytes that the
        // result lines report.
        EXPECT_EQ(q.payload, "abcdefghijklmnopqrstuvwabcdefghi");
        EXPECT_EQ(q.options.ttl, 255);
        EXPECT_EQ(q.timeoutMs, 2700);
        EXPECT_EQ(q.destination, IpAddress(10, 0, 0, 1));
    }
}

TEST(Ping, LostEchoesCountAs3000) {
    EngineRig r;
    r.echo.script = {FakeEcho::timeout(), FakeEcho::timeout(), FakeEcho::success(kTarget, 100),
                     FakeEcho::success(kTarget, 100), FakeEcho::success(kTarget, 100)};
    // A lost echo enters the average as 3000, not as the 2700 ms it was waited for: 6000/2 is
    // 3000, 6100/3 is 2033.3 and shows as 2033, 6200/4 is 1550 and 6300/5 is 1260.
    EXPECT_EQ(averagesDuring(r), QStringList({"3000", "3000", "2033", "1550", "1260"}));
    EXPECT_EQ(r.lines().mid(0, 2), QStringList({"ICMP Request Timeout", "ICMP Request Timeout"}));
    EXPECT_EQ(r.history(r.List2), QStringList({"1260"}));
}

TEST(Ping, ErrorRepliesNameTheirStatusAndCountAs3000) {
    EngineRig r;
    // The first reply comes from another address than the one pinged, and its line must name the
    // sender. The status 12345 is one without a text of its own.
    r.echo.script = {FakeEcho::error({10, 0, 0, 254}, 11003), FakeEcho::error(kTarget, 11018),
                     FakeEcho::error(kTarget, 11013), FakeEcho::error(kTarget, 12345),
                     FakeEcho::success(kTarget, 0)};
    // The closing round trip of 0 ms is a real sample and counts as such: 12000 over 5 gives 2400,
    // where leaving it out would keep 3000.
    EXPECT_EQ(averagesDuring(r), QStringList({"3000", "3000", "3000", "3000", "2400"}));
    EXPECT_EQ(r.lines(), QStringList({"  Reply from 10.0.0.254: Dest Host Not Reachable (11003)",
                                      "  Reply from 10.0.0.1:  Bad Destination (11018)",
                                      "  Reply from 10.0.0.1: TTL Exprd in Transit (11013)",
                                      "  Reply from 10.0.0.1: Unknown Status (12345)",
                                      "  10.0.0.1: Bytes = 32 Time = 0"}));
    // The status text is that of the last reply, so the four errors before it leave no trace here.
    EXPECT_EQ(r.probe.StatusText, "Success (0)");
}

TEST(Ping, AveragesRoundHalvesToEven) {
    struct Case {
        std::vector<int> samples;
        QString average;
    };
    // 10.5 goes down to 10 and 11.5 up to 12, which rounding halves always up or always down would
    // not both give. 1.75 is no half and goes to the nearest number, 2; 1.5 goes to the even 2.
    const Case cases[] = {{{10, 11}, "10"}, {{11, 12}, "12"}, {{1, 2, 2, 2}, "2"}, {{1, 2}, "2"}};
    for (const Case& c : cases) {
        EngineRig r;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            // Samples are stored from index 1. The test never sets the count itself: each
            // averaging step moves it on by one, so a sample has to be in place before its step is
            // called.
            r.probe.SampleTimes[i + 1] = static_cast<int16_t>(c.samples[i]);
            r.probe.averagingStep();
        }
        EXPECT_EQ(r.Text7.text(), c.average) << c.samples.size() << " samples";
    }
}

TEST(Ping, SettingsAreValidatedAtEachUse) {
    struct Case {
        QString ttlIn, ttlOut;
        int ttlSent;
        QString charsIn, charsOut;
        size_t payloadSize;
    };
    // A TTL that is too high, empty or no number becomes 255, one below 2 becomes 2. A size below
    // 32 or no number becomes 32, one above 128 becomes 128. A fraction within the range stays in
    // the field as typed and is rounded, halves to even, only for sending: 2.5 goes out as 2, 3.5
    // as 4, and 32.5 gives 32 bytes. "1e2" is read as 100.
    const Case cases[] = {
        {"300", "255", 255, "20", "32", 32},   {"1", "2", 2, "500", "128", 128},
        {"abc", "255", 255, "abc", "32", 32},  {"2.5", "2.5", 2, "40", "40", 40},
        {"3.5", "3.5", 4, "32.5", "32.5", 32}, {"", "255", 255, "", "32", 32},
        {"-7", "2", 2, "1e2", "1e2", 100},
    };
    for (const Case& c : cases) {
        EngineRig r;
        r.Text2.setText(c.ttlIn);
        r.Text5.setText(c.charsIn);
        // The echo count field gets text that is no number, to show that a ping run overwrites it
        // with 5 whatever it held.
        r.Text4.setText(QStringLiteral("x"));
        r.Text1.setText(QStringLiteral("target"));
        pingCommand(r.probe);
        EXPECT_EQ(r.Text2.text(), c.ttlOut) << c.ttlIn.toStdString();
        EXPECT_EQ(r.Text5.text(), c.charsOut) << c.charsIn.toStdString();
        ASSERT_EQ(r.echo.requests.size(), 5u) << "the echo count is 5 at every ping run";
        EXPECT_EQ(r.echo.requests[0].options.ttl, c.ttlSent) << c.ttlIn.toStdString();
        // The payload is the pattern cut to the size in use, so its content is checked along with
        // its length.
        EXPECT_EQ(r.echo.requests[0].payload,
                  std::string(fathomer::kEchoPattern).substr(0, c.payloadSize));
        EXPECT_EQ(r.Text4.text(), "5");
    }
}

TEST(Ping, EmptyFieldPingsTheLocalMachineAndBlanksAreTrimmedForTheResolver) {
    EngineRig r;
    // Text1 is left empty, so the run fills in the local machine's name and goes on with it as if
    // it had been typed.
    pingCommand(r.probe);
    EXPECT_EQ(r.Text1.text(), "localbox");
    EXPECT_EQ(r.Label3.text(), "127.0.1.1");
    EXPECT_EQ(r.history(r.List1), QStringList({"localbox"}));

    EngineRig b;
    b.Text1.setText(QStringLiteral("  target  "));
    pingCommand(b.probe);
    // Only the name handed to the resolver is trimmed; the history takes the field's text, blanks
    // and all.
    EXPECT_EQ(b.sockets.lookups, QStringList({"target"}));
    EXPECT_EQ(b.history(b.List1), QStringList({"  target  "})) << "the field keeps its blanks";
}

TEST(Ping, NoHostNameAtAll) {
    EngineRig r;
    // With no local name to fall back on, the empty field stays without a host. The failed lookup
    // of the name and the missing host each bring a message of their own, in that order.
    r.sockets.localName.clear();
    pingCommand(r.probe);
    ASSERT_EQ(r.toolkit.boxes.size(), 2u);
    EXPECT_EQ(r.toolkit.boxes[0].text, "WSock32 Error 10093");
    EXPECT_EQ(r.toolkit.boxes[0].title, "Sondrix");
    EXPECT_EQ(r.toolkit.boxes[1].text, "No Hostname Specified!");
    EXPECT_EQ(r.toolkit.boxes[1].title, "Sondrix");
    EXPECT_TRUE(r.echo.requests.empty());
    EXPECT_EQ(r.sockets.cleanups, 1) << "the session is closed";
    EXPECT_TRUE(r.Command1.isEnabled()) << "idle again";
}

TEST(Ping, FailedResolutionSendsNothingToThePreviousHost) {
    EngineRig r;
    r.Text1.setText(QStringLiteral("target"));
    pingCommand(r.probe);
    // The good run leaves an address behind. Clearing its requests means that an echo found later
    // can only have come from the failed run, sent to that old address.
    r.echo.requests.clear();

    r.Text1.setText(QStringLiteral("nowhere"));
    pingCommand(r.probe);
    ASSERT_EQ(r.toolkit.boxes.size(), 1u);
    EXPECT_EQ(r.toolkit.boxes[0].text, "Winsock Error 11001");
    EXPECT_EQ(r.toolkit.boxes[0].title, "Sondrix");
    EXPECT_TRUE(r.echo.requests.empty());
    // The one handle is that of the first run; the second ends before it gets to opening one.
    EXPECT_EQ(r.echo.opened, 1) << "no handle opened for the unresolved host";
    EXPECT_EQ(r.history(r.List1), QStringList({"target"}));
    EXPECT_EQ(r.Label3.text(), "10.0.0.1") << "the address state is left as it was";
    // One cleanup for each run: a failed lookup still closes the session it started.
    EXPECT_EQ(r.sockets.cleanups, 2);
}

TEST(Ping, LongNamesReachTheResolverWhole) {
    EngineRig r;
    // 208 characters in all, with a first label far beyond the 63 that DNS allows, so a name cut
    // anywhere on its way would miss the entry in the fake's table.
    const QString name = QString(200, QLatin1Char('a')) + QStringLiteral(".example");
    r.sockets.hosts.insert(name, {10, 0, 0, 9});
    r.Text1.setText(name);
    pingCommand(r.probe);
    EXPECT_EQ(r.sockets.lookups, QStringList({name}));
    EXPECT_EQ(r.Label3.text(), "10.0.0.9");
}

// Without an echo handle nothing was measured: no echo, no line, no average
// and no history row pass for a measurement, and both messages still show.
TEST(Ping, NoEchoHandleSendsNothingAndAddsNoRow) {
    EngineRig r;
    r.Text1.setText(QStringLiteral("target"));
    pingCommand(r.probe);
    // The first run must succeed, so that the checks below can tell rows and text left over from
    // it from those the failing run would add.
    ASSERT_EQ(r.history(r.List1), QStringList({"target"}));
    r.echo.requests.clear();

    r.echo.openFails = true;
    r.echo.whyNot = QStringLiteral("ICMP sockets are not permitted");
    pingCommand(r.probe);
    ASSERT_EQ(r.toolkit.boxes.size(), 2u);
    EXPECT_EQ(r.toolkit.boxes[0].text, "Unable to Create File Handle");
    EXPECT_EQ(r.toolkit.boxes[0].title, "Tarnel");
    // The reason the echo service gives for refusing a handle travels as the box's detail, apart
    // from the fixed text.
    EXPECT_EQ(r.toolkit.boxes[0].detail, "ICMP sockets are not permitted");
    EXPECT_EQ(r.toolkit.boxes[1].text, "ICMP Closed with Error");
    EXPECT_EQ(r.toolkit.boxes[1].title, "Sondrix");
    EXPECT_TRUE(r.echo.requests.empty());
    // Both fields were filled by the first run, so their being empty shows that the second cleared
    // them and then wrote nothing.
    EXPECT_TRUE(r.Text3.text().isEmpty()) << r.Text3.text().toStdString();
    EXPECT_TRUE(r.Text7.text().isEmpty());
    EXPECT_EQ(r.history(r.List1), QStringList({"target"})) << "no row for a host never measured";
    EXPECT_EQ(r.history(r.List2).size(), 1);
    EXPECT_EQ(r.probe.SampleCount, 0);
}

TEST(Session, MessagesAndTheirEnds) {
    {
        SCOPED_TRACE("start fails before any good start");
        EngineRig r;
        r.sockets.startupResult = 10091;
        r.Text1.setText(QStringLiteral("target"));
        EXPECT_THROW(pingCommand(r.probe), ProgramEnded);
        // No good start has filled in the version record yet, so it reads 0.0 and fails the
        // version check after the first message. That second failure is what ends the program.
        EXPECT_EQ(r.toolkit.texts(), QStringList({"WSock32.dll is not responding!",
                                                  "WinSock Version 0.0 is not supported "}));
        EXPECT_EQ(r.toolkit.boxes[1].title, "Sondrix");
        EXPECT_EQ(r.toolkit.endRequests, 1);
        EXPECT_TRUE(r.echo.requests.empty());
    }
    {
        SCOPED_TRACE("start fails after a good one: the old record passes the check");
        EngineRig r;
        r.Text1.setText(QStringLiteral("target"));
        pingCommand(r.probe);
        r.sockets.startupResult = 10091;
        pingCommand(r.probe);
        EXPECT_EQ(r.toolkit.texts(), QStringList({"WSock32.dll is not responding!"}));
        EXPECT_EQ(r.toolkit.endRequests, 0);
        // Five echoes from each run: the second goes on after its message, on the version record
        // of the first.
        EXPECT_EQ(r.echo.requests.size(), 10u);
    }
    {
        SCOPED_TRACE("version 1.0 granted");
        EngineRig r;
        // The major version is in the low byte and the minor in the high one, so 0x0001 reads as
        // 1.0.
        r.sockets.grantedVersion = 0x0001;
        EXPECT_THROW(pingCommand(r.probe), ProgramEnded);
        EXPECT_EQ(r.toolkit.texts(), QStringList({"WinSock Version 1.0 is not supported "}));
    }
    {
        SCOPED_TRACE("cleanup fails");
        EngineRig r;
        r.sockets.cleanupResult = -1;
        r.Text1.setText(QStringLiteral("target"));
        EXPECT_THROW(pingCommand(r.probe), ProgramEnded);
        EXPECT_EQ(r.toolkit.texts(), QStringList({"WSock32 Error - -1 occurred in Cleanup"}));
        EXPECT_EQ(r.toolkit.boxes[0].title, "Sondrix");
        // Cleanup comes after the history row is added, so the row is there although the program
        // then ends.
        EXPECT_EQ(r.history(r.List1), QStringList({"target"})) << "the run itself completed";
    }
}

TEST(Session, ByteHelpers) {
    EXPECT_EQ(Probe::LoByte(0x0101), 1);
    EXPECT_EQ(Probe::HiByte(0x0101), 1);
    // Unlike 0x0101, this value has two different bytes, so it shows up helpers that are swapped.
    EXPECT_EQ(Probe::LoByte(0x0201), 1);
    EXPECT_EQ(Probe::HiByte(0x0201), 2);
    EXPECT_EQ(Probe::HiByte(0x00ff), 0);
}

TEST(Busy, CaptionAndButtonsDuringAndAfterARun) {
    EngineRig r;
    r.Text1.setText(QStringLiteral("target"));
    QStringList captions;
    // Both start as the opposite of what is expected below, so the checks fail if the hook never
    // runs.
    bool pingEnabled = true, stopEnabled = false;
    r.echo.duringWait = [&] {
        captions << r.caption.text();
        // True if even one of the four buttons is enabled, so the check for false covers them all.
        // Each wait overwrites the value, and the one from the last echo is kept.
        pingEnabled = r.Command1.isEnabled() || r.Command2.isEnabled() || r.Command3.isEnabled() ||
                      r.Command5.isEnabled();
        stopEnabled = r.Command6.isEnabled();
    };
    pingCommand(r.probe);
    // One caption for each of the five echoes: the busy caption holds for the whole run, not just
    // at its start.
    EXPECT_EQ(captions, QStringList(5, "Fathomer ... Working ..."));
    EXPECT_FALSE(pingEnabled);
    EXPECT_TRUE(stopEnabled) << "Stop keeps its enabled flag until the busy end";
    EXPECT_EQ(r.caption.text(), "Fathomer");
    EXPECT_TRUE(r.Command1.isEnabled() && r.Command2.isEnabled() && r.Command3.isEnabled() &&
                r.Command5.isEnabled());
    EXPECT_FALSE(r.Command6.isEnabled());
}

TEST(Busy, EnterDuringARunStartsNothing) {
    EngineRig r;
    r.Text1.setText(QStringLiteral("target"));
    int nested = 0;
    r.echo.duringWait = [&] {
        // Only the first wait tries a second run. If that run did start, its own waits would come
        // through this hook too, and the counter keeps them from nesting further.
        if (nested++ == 0)
            pingCommand(r.probe); // Enter pressed while the first echo is out
    };
    pingCommand(r.probe);
    // A second run would have made this 10, opened another handle and added another history row.
    EXPECT_EQ(r.echo.requests.size(), 5u);
    EXPECT_EQ(r.echo.opened, 1);
    EXPECT_EQ(r.history(r.List1).size(), 1);
}

// A name that resolves to a group or broadcast address: nothing is sent, and
// the log says so for each echo instead of five timeouts never waited for. A
// trace there says it once and ends.
TEST(Ping, NothingIsSentToAnAddressThatIsNoHosts) {
    const struct {
        const char* name;
        std::array<uint8_t, 4> address;
    } rows[] = {
        {"everyone", {255, 255, 255, 255}},
        {"group", {224, 0, 0, 1}},
        {"reserved", {240, 0, 0, 9}},
        {"this-network", {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig r;
        r.sockets.hosts.insert(QString::fromLatin1(row.name), row.address);
        const QString dotted = QStringLiteral("%1.%2.%3.%4")
                                   .arg(row.address[0])
                                   .arg(row.address[1])
                                   .arg(row.address[2])
                                   .arg(row.address[3]);
        const QString line = "  Not sent to " + dotted + ":  Bad Destination (11018)";
        r.Text1.setText(QString::fromLatin1(row.name));
        pingCommand(r.probe);
        // Each of the five echoes is still logged and counted as 3000 like any failed one, so the
        // average and the history row come out as for a host that never answered.
        EXPECT_EQ(r.lines(), QStringList(5, line));
        EXPECT_EQ(r.Text7.text(), "3000");
        EXPECT_EQ(r.history(r.List1), QStringList({QString::fromLatin1(row.name)}));
        EXPECT_EQ(r.history(r.List2), QStringList({"3000"}));
        EXPECT_TRUE(r.echo.requests.empty()) << "nothing was sent";
        EXPECT_TRUE(r.toolkit.boxes.empty());

        traceCommand(r.probe);
        // The trace uses the same field and log. The list holds its lines alone, so the five from
        // the ping were cleared first, and the refusal stands once, not once for each hop.
        EXPECT_EQ(r.lines(), QStringList({"Tracing Route to " + dotted + ":", "", line}));
        EXPECT_TRUE(r.echo.requests.empty());
        // The early end must still lower the busy flag, as a run started while another is busy
        // does nothing.
        EXPECT_FALSE(r.probe.busy);
    }
}
