// A hostile network: a host whose namespace forges echo replies. A flood of
// junk while an echo waits, and replies that copy ours but come from another
// address, for both kinds of ICMP socket and through the window.
//
//   client 198.18.0.1 -- 198.18.0.2 host, where the forger runs

#include "operations/trace.h"
#include "support/echo_checks.h"
#include "support/icmp_forger.h"
#include "support/loop_watch.h"
#include "support/quit.h"
#include "support/real_form_rig.h"
#include "support/usable_window.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace testrig;
using testnet::IcmpForger;

namespace {

constexpr const char* kHost = "198.18.0.2";
constexpr const char* kElsewhere = "198.18.0.77";

// Two namespaces joined by a link, the test's thread in the client's.
class Forged : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NAMESPACES();
        client.emplace("fcl");
        host.emplace("fho");
        client->run("ip link add c0 type veth peer name h0 netns " + host->name());
        // Forged sources arrive as they are: no reverse-path check.
        client->run("ip addr add 198.18.0.1/24 dev c0 && ip link set c0 up && "
                    "sysctl -qw net.ipv4.ping_group_range='0 2147483647' "
                    "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.c0.rp_filter=0");
        host->run("ip addr add 198.18.0.2/24 dev h0 && ip link set h0 up");
        inside.emplace(*client);
    }
    // The host's kernel answers no echo: every reply is the forger's.
    void silent(bool on) const {
        host->run(std::string("sysctl -qw net.ipv4.icmp_echo_ignore_all=") + (on ? "1" : "0"));
    }

    std::optional<testnet::NetNs> client, host;
    std::optional<testnet::Enter> inside;
};

class ForgedByKind : public Forged, public ::testing::WithParamInterface<IcmpSocketKind> {};

std::string kindTestName(const ::testing::TestParamInfo<IcmpSocketKind>& info) {
    return kindName(info.param);
}

// Forgers flooding side by side: one alone sends no faster than a reader
// reads.
class Flood {
public:
    explicit Flood(const testnet::NetNs& ns) {
        for (int i = 0; i < kForgers; ++i)
            forgers_.push_back(
                std::make_unique<IcmpForger>(ns, IcmpForger::Mode::Flood, kElsewhere));
    }
    bool flooding() const {
        return std::all_of(forgers_.begin(), forgers_.end(), [](auto& f) { return f->flooding(); });
    }
    long sent() const {
        long n = 0;
        for (auto& f : forgers_)
            n += f->sent();
        return n;
    }
    void stop() {
        for (auto& f : forgers_)
            f->stop();
    }

private:
    static constexpr int kForgers = 4;
    std::vector<std::unique_ptr<IcmpForger>> forgers_;
};

} // namespace

// The window pings a silent host while the forger floods the client with
// junk replies: the echo ends at its deadline, the window keeps handling its
// events all the while, and Quit acts at once.
TEST_P(ForgedByKind, AFloodNeitherStallsTheWindowNorStretchesTheWait) {
    silent(true);
    RealFormRig w(GetParam());
    History history = seedHistory(w.form);
    Flood forger(*host);

    LoopWatch watch;
    QElapsedTimer clock;
    qint64 firstLineAt = -1, quitLateBy = -1;
    bool floodingAtTheFirstLine = false;
    long junkByThen = 0;
    w.toolkit.onPump = [&] {
        if (firstLineAt >= 0 || logLines(w.form.Text3).empty())
            return;
        // The pump before the second echo: the first has ended.
        firstLineAt = clock.elapsed();
        watch.stop();
        floodingAtTheFirstLine = forger.flooding();
        junkByThen = forger.sent();
        forger.stop();
        silent(false); // the rest of the run, which the real program never makes, is quick
    };
    constexpr int kQuitAt = 1000;
    bool ended = false;
    QTimer::singleShot(kQuitAt, &w.form, [&] {
        quitLateBy = clock.elapsed() - kQuitAt;
        quit(w.form, w.toolkit);
        ended = true;
        EXPECT_TRUE(forger.flooding());
        EXPECT_TRUE(logLines(w.form.Text3).empty()) << "the first echo still waits";
        EXPECT_EQ(historyOf(w.form), history);
    });

    w.form.Text1.setText(QString::fromLatin1(kHost));
    clock.start();
    watch.start();
    w.form.Command1.click();

    std::printf("[ flood ] %s: first echo ended after %lld ms, %ld junk packets sent by then; "
                "longest stall %lld ms; Quit late by %lld ms\n",
                kindName(GetParam()), static_cast<long long>(firstLineAt), junkByThen,
                static_cast<long long>(watch.longestStallMs()), static_cast<long long>(quitLateBy));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(floodingAtTheFirstLine)
        << "the first echo ended while the flood went on, at its deadline (" << firstLineAt
        << " ms), not after the flood";
    EXPECT_GE(firstLineAt, kEchoTimeoutMs);
    EXPECT_GT(junkByThen, 10'000) << "it was a flood";
    EXPECT_LT(watch.longestStallMs(), 100) << "the window's events kept flowing";
    EXPECT_LT(quitLateBy, 100) << "Quit acted at once";
    const QStringList lines = logLines(w.form.Text3);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "ICMP Request Timeout") << "no junk counted as the answer";
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(line == "ICMP Request Timeout" ||
                    allAnswersFrom({line}, QString::fromLatin1(kHost)))
            << line.toStdString();
    history.hosts << QString::fromLatin1(kHost);
    history.averages << w.form.Text7.text();
    expectUsable(w.form, w.toolkit, history, QString::fromLatin1(kHost),
                 QString::fromLatin1(kHost));
}

// A perfect copy of the reply, from another address, is no answer; the
// host's own reply still is, whatever copies come with it.
TEST_P(ForgedByKind, RepliesFromAnotherAddressAreNotCounted) {
    QString why;
    auto handle = LinuxEcho(GetParam()).openHandle(why);
    ASSERT_TRUE(handle) << why.toStdString();
    IcmpForger forger(*host, IcmpForger::Mode::FromElsewhere, kElsewhere);

    silent(true);
    EXPECT_EQ(echoOnce(*handle, kHost, 64, 500).count, 0);
    EXPECT_EQ(echoOnce(*handle, kHost, 64, 500).count, 0);
    EXPECT_EQ(forger.sent(), 2) << "each request got its copy from elsewhere";

    silent(false);
    const Echo answered = echoOnce(*handle, kHost);
    ASSERT_EQ(answered.count, 1);
    EXPECT_EQ(dotted(answered.answer.address), kHost);
    EXPECT_EQ(answered.answer.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForgedByKind,
                         ::testing::Values(IcmpSocketKind::Datagram, IcmpSocketKind::Raw),
                         kindTestName);

// A trace whose host answers only from another address hears nothing from
// it: that hop gets its `*` as for silence, and Stop ends the trace there.
TEST_F(Forged, ATraceHearsNothingFromAHostAnsweringFromElsewhere) {
    silent(true);
    RealFormRig w;
    IcmpForger forger(*host, IcmpForger::Mode::FromElsewhere, kElsewhere);
    // Stop as the last try at the first TTL goes out.
    w.toolkit.onPump = [&] {
        if (forger.requestsSeen() == kTraceAttemptsPerTtl)
            w.form.Command6_Click();
    };
    w.form.Text1.setText(QString::fromLatin1(kHost));
    w.form.Command3.click();
    EXPECT_EQ(w.form.Text3.text(), "Tracing Route to 198.18.0.2:\r\n\r\n  Hop # 01  *\r\n");
    EXPECT_EQ(forger.sent(), kTraceAttemptsPerTtl) << "every try got a forged copy";
    EXPECT_TRUE(isIdle(w.form));
    EXPECT_TRUE(w.toolkit.boxes.empty());
}
