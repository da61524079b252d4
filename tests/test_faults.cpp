// Faults of the world around a run, through the main window: ICMP not
// permitted at all, a host that goes silent in the middle of a run, another
// program flooding the same host, and Quit at each point where the program
// waits. Each leaves the window usable with its history, or ends at once.

#include "platform/icmp/echo_socket.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/qt/qt_toolkit.h"
#include "probe/vb_text.h"
#include "support/echo_checks.h"
#include "support/http_server.h"
#include "support/quit.h"
#include "support/real_form_rig.h"
#include "support/transfer_form_rig.h"
#include "support/usable_window.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

using namespace testrig;
using testnet::HttpServer;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Takes CAP_NET_RAW out of the calling thread's effective capabilities for
// its lifetime; the test's other threads keep theirs.
class WithoutRawSockets {
public:
    WithoutRawSockets() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved_), std::end(saved_), lowered);
        lowered[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutRawSockets() {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutRawSockets(const WithoutRawSockets&) = delete;
    WithoutRawSockets& operator=(const WithoutRawSockets&) = delete;
    bool dropped() const { return dropped_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    bool dropped_ = false;
};

// A namespace of the test's own with the test's thread inside, where
// 127.0.0.1 answers until told to be silent.
class InNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NAMESPACES();
        ns.emplace("fa");
        pingGroups("0 2147483647");
        inside.emplace(*ns);
    }
    void pingGroups(const std::string& range) {
        ns->run("sysctl -qw net.ipv4.ping_group_range='" + range + "'");
    }
    void silent(bool on) {
        ns->run(std::string("sysctl -qw net.ipv4.icmp_echo_ignore_all=") + (on ? "1" : "0"));
    }
    // Echo requests sent from this namespace so far, as the kernel counts them.
    long echoesSent() const {
        std::istringstream snmp(ns->out("cat /proc/net/snmp"));
        std::string names, values;
        while (std::getline(snmp, names) && names.rfind("Icmp: InMsgs", 0) != 0) {
        }
        std::getline(snmp, values);
        std::istringstream n(names), v(values);
        for (std::string name, value; n >> name && v >> value;)
            if (name == "OutEchos")
                return std::stol(value);
        return -1;
    }

    std::optional<testnet::NetNs> ns;
    std::optional<testnet::Enter> inside;
};

class InNamespaceByKind : public InNamespace,
                          public ::testing::WithParamInterface<IcmpSocketKind> {};

std::string kindTestName(const ::testing::TestParamInfo<IcmpSocketKind>& info) {
    return kindName(info.param);
}

} // namespace

TEST_F(InNamespace, IcmpNotPermittedAtAllSaysHowToAllowItAndMeasuresNothing) {
    pingGroups("1 0"); // no group may open an ICMP datagram socket
    RealFormRig w;
    const History history = seedHistory(w.form);
    {
        WithoutRawSockets noRaw;
        ASSERT_TRUE(noRaw.dropped());
        w.form.Text1.setText(kLoopback);
        w.form.Command1.click();
    }
    EXPECT_EQ(
        boxesFrom(w.toolkit),
        QStringList({"Tarnel | Unable to Create File Handle | This user may not send ICMP echoes: "
                     "the system allows unprivileged ICMP sockets only for the groups in "
                     "net.ipv4.ping_group_range, and raw ICMP sockets need root or the "
                     "CAP_NET_RAW capability.\n\n"
                     "To allow unprivileged ICMP sockets for every user, run:\n"
                     "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                     "(a file in /etc/sysctl.d/ with the line net.ipv4.ping_group_range = 0 "
                     "2147483647 keeps it after a restart).\n\n"
                     "Or, to let this program alone open raw ICMP sockets, run:\n"
                     "sudo setcap cap_net_raw+ep " +
                         QCoreApplication::applicationFilePath(),
                     "Sondrix | ICMP Closed with Error | "}));
    // Nothing was sent, so nothing was measured.
    EXPECT_TRUE(w.form.Text3.text().isEmpty()) << w.form.Text3.text().toStdString();
    EXPECT_TRUE(w.form.Text7.text().isEmpty());
    // Once raw sockets are allowed again, a Ping measures as usual.
    w.toolkit.boxes.clear();
    expectUsable(w.form, w.toolkit, history, kLoopback, kLoopback);
}

TEST_P(InNamespaceByKind, AHostThatGoesSilentMidRunTimesOutFromThen) {
    RealFormRig w(GetParam());
    History history = seedHistory(w.form);
    // The pump before the third echo: two answers are in.
    bool silenced = false;
    w.toolkit.onPump = [&] {
        if (!silenced && logLines(w.form.Text3).size() == 2) {
            silent(true);
            silenced = true;
        }
    };
    w.form.Text1.setText(kLoopback);
    w.form.Command1.click();

    const QStringList lines = logLines(w.form.Text3);
    ASSERT_EQ(lines.size(), 5) << w.form.Text3.text().toStdString();
    EXPECT_TRUE(allAnswersFrom(lines.mid(0, 2), kLoopback));
    EXPECT_EQ(lines.mid(2), QStringList(3, "ICMP Request Timeout"));
    const long long answered =
        lines[0].section(' ', -1).toLongLong() + lines[1].section(' ', -1).toLongLong();
    const QString average = QString::number(meanHalfEven(answered + 3 * 3000, 5));
    EXPECT_EQ(w.form.Text7.text(), average);
    history.hosts << kLoopback;
    history.averages << average;
    EXPECT_TRUE(w.toolkit.boxes.empty());

    silent(false);
    w.toolkit.onPump = nullptr;
    expectUsable(w.form, w.toolkit, history, kLoopback, kLoopback);
}

TEST_P(InNamespaceByKind, AFloodOfAnotherPingersRepliesIsNotCounted) {
    RealFormRig w(GetParam());
    History history = seedHistory(w.form);
    std::atomic<bool> flooding{true};
    std::string flood;
    std::thread other([&] {
        try {
            flood = ns->out("ping -f -q -w 3 127.0.0.1");
        } catch (const std::exception& e) {
            flood = e.what();
        }
        flooding = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // until it is under way
    int pumps = 0, pumpsDuringTheFlood = 0;
    w.toolkit.onPump = [&] {
        ++pumps;
        pumpsDuringTheFlood += flooding;
    };
    w.form.Text1.setText(kLoopback);
    w.form.Command1.click();
    other.join();

    EXPECT_EQ(pumpsDuringTheFlood, pumps) << "the flood went on throughout the run:\n" << flood;
    EXPECT_NE(flood.find("packets transmitted"), std::string::npos) << flood;
    const QStringList lines = logLines(w.form.Text3);
    EXPECT_EQ(lines.size(), 5) << w.form.Text3.text().toStdString();
    EXPECT_TRUE(allAnswersFrom(lines, kLoopback, 32)) << "the flood's replies carry 56 bytes";
    history.hosts << kLoopback;
    history.averages << w.form.Text7.text();
    EXPECT_EQ(historyOf(w.form), history);
    EXPECT_TRUE(w.toolkit.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, InNamespaceByKind,
                         ::testing::Values(IcmpSocketKind::Datagram, IcmpSocketKind::Raw),
                         kindTestName);

// A raw socket sees every ICMP message to the machine. Another pinger's
// replies stay out of its queue, so a flood of them cannot crowd out ours,
// while our own reply still arrives.
TEST_F(InNamespace, ARawSocketQueuesNoOtherPingersReplies) {
    QString whyNot;
    std::optional<EchoSocket> socket = EchoSocket::open(IcmpSocketKind::Raw, whyNot);
    ASSERT_TRUE(socket) << whyNot.toStdString();
    const std::string other = ns->out("ping -q -c 40 -i 0.002 127.0.0.1");
    ASSERT_NE(other.find(" 0% packet loss"), std::string::npos) << other;

    const auto queued = [&] {
        int n = 0;
        EchoSocket::Message message;
        while (socket->read(false, message) == EchoSocket::ReadResult::Message)
            ++n;
        return n;
    };
    EXPECT_EQ(queued(), 0) << "the other pinger's replies reached our queue";

    const uint8_t payload[] = {'o', 'u', 'r', 's'};
    ASSERT_TRUE(
        socket->send(icmp::echoRequest(socket->identifier(), 1, payload), IpAddress(127, 0, 0, 1)));
    pollfd readable{socket->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 2000), 1);
    EXPECT_EQ(queued(), 1);
}

TEST(QuitEnds, TheProgramAtOnceWithTheRealToolkit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        QtToolkit toolkit;
        FakeSockets sockets;
        FakeEcho echo;
        FakeTransfer transfer;
        Services services{toolkit, sockets, echo, transfer};
        Form1 form(services);
        sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1});
        echo.duringWait = [&] {
            std::fprintf(stderr, "[echo %zu]", echo.requests.size());
            if (echo.requests.size() == 2)
                form.Command4_Click();
        };
        form.Text1.setText(QStringLiteral("target"));
        form.Command1_Click();
        std::fprintf(stderr, "[after the run]");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "\\[echo 1\\]\\[echo 2\\]$");
}

// Quit while an echo is out: the wait ends at once, with no line for that
// echo, no further echo and no row.
TEST_F(InNamespace, QuitDuringAnEchoWaitEndsAtOnce) {
    RealFormRig w;
    const History history = seedHistory(w.form);
    const long sentBefore = echoesSent();
    // Two answers, then a third echo that gets none, and Quit while it waits.
    bool quitting = false, ended = false;
    w.toolkit.onPump = [&] {
        if (quitting || logLines(w.form.Text3).size() != 2)
            return;
        silent(true);
        quitting = true;
        QTimer::singleShot(200, &w.form, [&] {
            quit(w.form, w.toolkit);
            ended = true;
            EXPECT_EQ(echoesSent() - sentBefore, 3);
            const QStringList lines = logLines(w.form.Text3);
            EXPECT_EQ(lines.size(), 2) << "the third echo's wait had not run out";
            EXPECT_TRUE(allAnswersFrom(lines, kLoopback));
            EXPECT_EQ(historyOf(w.form), history);
            EXPECT_TRUE(w.toolkit.boxes.empty());
            silent(false); // the rest of this run, which the real program never makes, is quick
        });
    };
    w.form.Text1.setText(kLoopback);
    w.form.Command1.click();
    EXPECT_TRUE(ended);
}

TEST(QuitWhile, APageComesInCancelsTheTransferAndEndsAtOnce) {
    LinkWindow w;
    w.server.route("/slow", HttpServer::dripping("http://127.0.0.2/ " + std::string(600, 'x'), 1));
    const History history = seedHistory(w.form);
    bool ended = false;
    QTimer::singleShot(200, &w.form, [&] {
        EXPECT_TRUE(w.transfer.StillExecuting());
        quit(w.form, w.toolkit);
        ended = true;
        EXPECT_TRUE(w.toolkit.boxes.empty());
        EXPECT_TRUE(w.echo.requests.empty());
        EXPECT_EQ(historyOf(w.form), history);
    });
    w.form.Text8.setText(w.server.url("/slow"));
    const auto started = std::chrono::steady_clock::now();
    w.form.Command5.click();
    EXPECT_TRUE(ended);
    // Only a Cancel ends this page before its ten minutes are up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "the transfer was cancelled";
    EXPECT_FALSE(w.transfer.StillExecuting());
}

// Quit just after the first host of a page is measured arrives while the
// second one's name is looked up: no echo goes to it.
TEST(QuitWhile, BetweenTheHostsOfAPageEndsTheWalkAtOnce) {
    LinkWindow w;
    w.server.route("/mirrors", HttpServer::page("<a href=http://127.0.0.2/>one</a> "
                                                "<a href=http://127.0.0.3/>two</a>"));
    History history = seedHistory(w.form);
    history.hosts << QStringLiteral("127.0.0.2");
    history.averages << QStringLiteral("9");
    bool ended = false;
    QObject::connect(w.form.List2.model(), &QAbstractItemModel::rowsInserted, &w.form, [&] {
        QTimer::singleShot(0, &w.form, [&] {
            if (ended)
                return;
            quit(w.form, w.toolkit);
            ended = true;
            EXPECT_EQ(w.form.Text1.text(), "127.0.0.3") << "it is the second host's turn";
            EXPECT_EQ(historyOf(w.form), history);
            EXPECT_EQ(w.echo.requests.size(), 5u) << "no echo to the second host";
            EXPECT_EQ(w.echo.opened, 1);
            EXPECT_TRUE(w.toolkit.boxes.empty());
        });
    });
    w.form.Text8.setText(w.server.url("/mirrors"));
    w.form.Command5.click();
    EXPECT_TRUE(ended);
}
