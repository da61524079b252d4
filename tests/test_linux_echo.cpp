// The Linux echo backend for real: both kinds of ICMP socket on loopback,
// what a user who may open neither is told, which replies count, failed
// sends, and the whole Ping path through it.

#include "operations/ping.h"
#include "platform/icmp/icmp_socket.h"
#include "platform/icmp/icmp_wire.h"
#include "platform/icmp/linux_prober.h"
#include "support/echo_checks.h"
#include "support/real_engine_rig.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

using namespace testrig;

namespace {

// Runs the echo backend against the kernel's own ICMP sockets, mostly in a private network
// namespace, so that sysctls and routes can be changed freely. The fixture opens the ping group
// range and moves the test's thread inside; a test then opens a handle and sends requests through
// it one at a time. Where a wrong or late reply matters, the kernel's answers are switched off and
// Forger supplies them, built from the handle's identifier and current sequence number. The
// refusal texts are also checked with plain errno values, without a socket.
constexpr const char* kOpenRange = "0 2147483647";
// The lower bound lies above the upper, so no group id falls in the range and the kernel refuses
// ICMP datagram sockets to every user.
constexpr const char* kClosedRange = "1 0";

// The range belongs to the network namespace, so the host's own setting stays as it is. The inner
// quotes keep the two numbers together as one argument.
void setPingGroups(const testnet::NetNs& ns, const char* range) {
    ns.run(std::string("sysctl -qw net.ipv4.ping_group_range='") + range + "'");
}

// Looked for as a verbatim substring of the refusal, so blanks and double quotes must match the
// message exactly.
const QString kSysctlRemedy =
    QStringLiteral(R"(sudo sysctl -w net.ipv4.ping_group_range="0 2147483647")");

// A failure is recorded here but does not stop the test, since a function that returns a value
// cannot use ASSERT. Callers must check the handle before they use it.
std::unique_ptr<LinuxEchoHandle> openOrFail(IcmpSocketKind kind) {
    QString why;
    auto handle = LinuxEcho(kind).openHandle(why);
    EXPECT_TRUE(handle) << kindName(kind) << ": " << why.toStdString();
    return handle;
}

// Drops CAP_NET_RAW from the calling thread alone.
bool dropRawCapability() {
    // Pid 0 means the calling thread. Version 3 of the interface spreads 64 capability bits over
    // two 32-bit elements, hence the array below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_RAW is number 13, so this clears bit 13 of element 0. Only the effective set
    // changes, and that is the one the kernel consults when a raw socket is opened.
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Sends ICMP messages to 127.0.0.1 from a raw socket of its own, as another
// pinger's answers, a late one, or a late error report would arrive.
class Forger {
public:
    Forger() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}

    void reply(uint16_t id, uint16_t seq, std::string_view data) {
        // A reply has the same layout as a request and differs only in its type byte. Changing
        // that byte makes the checksum stale, which send() puts right.
        std::vector<uint8_t> m = request(id, seq, data);
        m[0] = icmp::kEchoReply;
        send(m);
    }

    // An error report from 127.0.0.1 about a request to it; waits until it
    // has arrived.
    void error(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, std::string_view data) {
        // Zero-filled, so the four header bytes after type, code and checksum stay 0. The quoted
        // IP header and the quoted request follow.
        std::vector<uint8_t> m(icmp::kHeaderSize + icmp::kMinIpHeaderSize);
        m[0] = type;
        m[1] = code;
        // The IP header of the request being complained about: 0x45 is version 4 with five 32-bit
        // words, or 20 bytes. The length of 60 is 20 for this header, 8 for the ICMP header and 32
        // of payload, so it fits a 32-byte echo.
        const uint8_t quotedIp[] = {0x45, 0, 0,   60, 0, 0, 0,   0, 1, icmp::kProtocolIcmp,
                                    0,    0, 127, 0,  0, 1, 127, 0, 0, 1};
        std::copy(std::begin(quotedIp), std::end(quotedIp), m.begin() + icmp::kHeaderSize);
        // The identifier and sequence number inside this quotation are what tie the report to one
        // particular request.
        const std::vector<uint8_t> quoted = request(id, seq, data);
        m.insert(m.end(), quoted.begin(), quoted.end());
        send(m);
        // This socket sees it arrive too, in the same delivery as the one
        // under test.
        timeval limit{10, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        uint8_t in[1500];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), in, sizeof in, 0);
            // After ten seconds without a message recv returns -1 and this fails. ASSERT leaves
            // only error(), so the calling test goes on to its next statement.
            ASSERT_GT(n, 20) << std::strerror(errno);
            // A raw IPv4 socket delivers the IP header as well, 20 bytes without options, so the
            // ICMP type is at offset 20 and the code at 21. Other loopback traffic, such as echoes
            // and their replies, is read and passed over.
            if (in[20] == type && in[21] == code)
                return;
        }
    }

private:
    static std::vector<uint8_t> request(uint16_t id, uint16_t seq, std::string_view data) {
        return icmp::echoRequest(id, seq,
                                 {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    }

    void send(std::vector<uint8_t>& m) {
        // The checksum field must be zero while the sum is taken. The kernel does not fill it in
        // for a raw ICMPv4 socket, so it is stored here, high byte first: 0x1234 becomes 0x12,
        // 0x34.
        m[2] = m[3] = 0;
        const uint16_t sum = icmp::checksum(m);
        m[2] = static_cast<uint8_t>(sum >> 8);
        m[3] = static_cast<uint8_t>(sum);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Stored without htonl, so v4Value() has to be in network byte order already.
        to.sin_addr.s_addr = inet("127.0.0.1").v4Value();
        const ssize_t n = ::sendto(fd_.get(), m.data(), m.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        EXPECT_EQ(n, static_cast<ssize_t>(m.size())) << std::strerror(errno);
    }

    UniqueFd fd_;
};

// A network namespace of the test's own, with ICMP datagram sockets allowed
// and the test's thread inside it.
class LinuxEchoHere : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so tests may use both optionals unchecked. The
    // thread enters last, and sockets opened from then on belong to the namespace.
    void SetUp() override {
        SKIP_WITHOUT_NAMESPACES();
        ns.emplace("en");
        setPingGroups(*ns, kOpenRange);
        inside.emplace(*ns);
    }
    // From then on the kernel answers no echo: every reply is one the test forges.
    void ignoreEchoes() { ns->run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"); }

    std::optional<testnet::NetNs> ns;
    // Declared after ns and therefore destroyed first: the thread leaves the namespace before the
    // namespace object goes.
    std::optional<testnet::Enter> inside;
};

// Automatic is left out because it settles on one of these two, and a loop over it would not say
// which was tested.
const IcmpSocketKind kBothKinds[] = {IcmpSocketKind::Datagram, IcmpSocketKind::Raw};

} // namespace

// Passes errno values straight to icmpRefusal(), so causes that are hard to bring about, such as a
// kernel without datagram sockets, need no special machine.
TEST(EchoRefusal, SaysTheCauseAndTheExactRemedy) {
    const QString program = QStringLiteral("/usr/bin/fathomer");
    const QString setcap = QStringLiteral("sudo setcap cap_net_raw+ep /usr/bin/fathomer");
    const struct {
        const char* name;
        IcmpSocketKind wanted;
        // The errno each kind of socket failed with, 0 where the case has no error for that kind.
        int datagramError, rawError;
        QString program;
        // The second list keeps out remedies that could not help: no sysctl where the kernel lacks
        // datagram sockets, and no sudo command when descriptors have run out.
        QStringList has, hasNot;
    } cases[] = {
        {"neither kind permitted",
         IcmpSocketKind::Automatic,
         EACCES,
         EPERM,
         program,
         {"net.ipv4.ping_group_range", "CAP_NET_RAW", kSysctlRemedy, setcap},
         {}},
        {"a kernel without datagram sockets",
         IcmpSocketKind::Automatic,
         EAFNOSUPPORT,
         EPERM,
         program,
         {"CAP_NET_RAW", setcap},
         {"sysctl"}},
        {"datagram asked for",
         IcmpSocketKind::Datagram,
         EACCES,
         0,
         program,
         {"net.ipv4.ping_group_range", kSysctlRemedy},
         {"setcap"}},
        {"raw asked for",
         IcmpSocketKind::Raw,
         0,
         EPERM,
         program,
         {"CAP_NET_RAW", setcap},
         {"sysctl"}},
        {"out of descriptors",
         IcmpSocketKind::Automatic,
         EMFILE,
         0,
         program,
         {QString::fromLocal8Bit(std::strerror(EMFILE))},
         {"sudo"}},
        {"a path with a blank",
         IcmpSocketKind::Raw,
         0,
         EPERM,
         "/opt/my tools/fathomer",
         {"sudo setcap cap_net_raw+ep '/opt/my tools/fathomer'"},
         {}},
    };
    for (const auto& c : cases) {
        const QString text = icmpRefusal(c.wanted, c.datagramError, c.rawError, c.program);
        for (const QString& s : c.has)
            EXPECT_TRUE(text.contains(s)) << c.name << ": no \"" << s.toStdString() << "\" in\n"
                                          << text.toStdString();
        for (const QString& s : c.hasNot)
            EXPECT_FALSE(text.contains(s)) << c.name << ": \"" << s.toStdString() << "\" in\n"
                                           << text.toStdString();
    }
}

TEST(LinuxEcho, SaysWhyWhenNeitherKindMayBeOpened) {
    SKIP_WITHOUT_NAMESPACES();
    testnet::NetNs ns("eo");
    setPingGroups(ns, kClosedRange);
    QString automatic, datagram;
    // Each flag starts at the value that fails the test, so a step the thread never reached cannot
    // pass for a success.
    bool dropped = false, gotAutomatic = true, gotDatagram = true;
    // Namespace and capabilities are the thread's own, so the test's main
    // thread keeps both.
    std::thread([&] {
        testnet::Enter inside(ns);
        dropped = dropRawCapability();
        gotAutomatic = LinuxEcho().openHandle(automatic) != nullptr;
        gotDatagram = LinuxEcho(IcmpSocketKind::Datagram).openHandle(datagram) != nullptr;
    }).join();
    // Had the capability stayed, a raw socket could have opened and the refusals below would mean
    // nothing.
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(gotAutomatic);
    EXPECT_TRUE(automatic.contains(kSysctlRemedy)) << automatic.toStdString();
    // The setcap command must name the program that is running, which here is the test binary
    // itself.
    EXPECT_TRUE(automatic.contains(QStringLiteral("sudo setcap cap_net_raw+ep ") +
                                   QCoreApplication::applicationFilePath()))
        << automatic.toStdString();
    EXPECT_FALSE(gotDatagram);
    EXPECT_TRUE(datagram.contains(kSysctlRemedy)) << datagram.toStdString();
}

TEST_F(LinuxEchoHere, LoopbackRepliesThroughEachKind) {
    // The last two rows differ only in the range: Automatic takes a datagram socket where it may,
    // and falls back to a raw one where the range is closed.
    const struct {
        const char* range;
        IcmpSocketKind wanted, got;
    } cases[] = {
        {kOpenRange, IcmpSocketKind::Datagram, IcmpSocketKind::Datagram},
        {kOpenRange, IcmpSocketKind::Raw, IcmpSocketKind::Raw},
        {kOpenRange, IcmpSocketKind::Automatic, IcmpSocketKind::Datagram},
        {kClosedRange, IcmpSocketKind::Automatic, IcmpSocketKind::Raw},
    };
    const std::string pattern(fathomer::kEchoPattern);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.wanted)) + " with ping_group_range " + c.range);
        // Must come before the handle is opened, because the kernel checks the range when the
        // socket is created.
        setPingGroups(*ns, c.range);
        auto handle = openOrFail(c.wanted);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->kind(), c.got);
        // IPv4 and ICMPv6 echoes, one after another through the one handle.
        for (size_t size : {32, 33, 128, 40, 32})
            for (const char* to : {"127.0.0.1", "::1"}) {
                const uint16_t before = handle->sequence();
                const Echo e = echoOnce(*handle, to, 255, 2700, pattern.substr(0, size));
                ASSERT_EQ(e.count, 1) << to << ", " << size << " bytes";
                // The sysctl has ipv4 in its name but governs ICMPv6 datagram sockets too, so both
                // families must end up with the same kind.
                EXPECT_EQ(handle->kind(AddressFamily::V6), c.got);
                // One counter serves both families and moves by one for each request. The cast
                // makes 65535 + 1 wrap to 0, where int arithmetic would give 65536.
                EXPECT_EQ(handle->sequence(), static_cast<uint16_t>(before + 1));
                EXPECT_EQ(dotted(e.answer.address), to);
                EXPECT_EQ(e.answer.status, 0);
                // The sizes climb to 128 and come back to 32, so a length left over from a longer
                // echo would show here.
                EXPECT_EQ(e.answer.dataSize, static_cast<int16_t>(size));
                EXPECT_GE(e.answer.roundTripTime, 0);
                EXPECT_LT(e.answer.roundTripTime, 2700);
            }
    }
}

TEST_F(LinuxEchoHere, ClosingTheHandleClosesItsSocket) {
    // Listing the directory opens a descriptor that is counted too. It is there in every count, so
    // comparing two counts cancels it.
    const auto openFiles = [] {
        const std::filesystem::directory_iterator fds("/proc/self/fd");
        return std::distance(begin(fds), end(fds));
    };
    for (IcmpSocketKind kind : kBothKinds) {
        const auto before = openFiles();
        auto handle = openOrFail(kind);
        ASSERT_TRUE(handle);
        EXPECT_EQ(echoOnce(*handle, "127.0.0.1").count, 1);
        // The echo before this shows that the socket is in use, and an IPv4 exchange leaves just
        // one descriptor more than before.
        EXPECT_EQ(openFiles(), before + 1) << kindName(kind);
        handle.reset();
        EXPECT_EQ(openFiles(), before) << kindName(kind);
    }
}

TEST_F(LinuxEchoHere, OnlyTheAnswerToThisVeryRequestCounts) {
    ignoreEchoes();
    Forger forge;
    for (IcmpSocketKind kind : kBothKinds) {
        SCOPED_TRACE(kindName(kind));
        auto handle = openOrFail(kind);
        ASSERT_TRUE(handle);
        const uint16_t id = handle->identifier();

        bool waiting = false, forgedWhileWaiting = false;
        // The timer fires only when an event loop runs, and here that happens inside echoOnce().
        // The sequence number is read in the lambda because it is the request's own only once that
        // request has gone out.
        QTimer::singleShot(0, [&] {
            forgedWhileWaiting = waiting;
            const uint16_t seq = handle->sequence();
            forge.reply(id ^ 0x5a5a, seq, kPayload32); // another program's
            forge.reply(id, seq - 1, kPayload32);      // an earlier request's
            // The right length, 32 bytes, with only the last one wrong. The next two are a byte
            // too short and a byte too long, so both content and length must be compared.
            forge.reply(id, seq, "abcdefghijklmnopqrstuvwabcdefghX");
            forge.reply(id, seq, kPayload32.substr(0, 31));
            forge.reply(id, seq, std::string(kPayload32) + "j");
        });
        waiting = true;
        const Echo wrong = echoOnce(*handle, "127.0.0.1", 64, 500);
        waiting = false;
        EXPECT_TRUE(forgedWhileWaiting) << "events are handled while the echo is out";
        EXPECT_EQ(wrong.count, 0) << "none of them answers this request";

        // Still the number of the request that has just timed out. The next request takes the
        // number after it, which the lambda reads for itself.
        const uint16_t timedOut = handle->sequence();
        QTimer::singleShot(0, [&] {
            forge.reply(id, timedOut, kPayload32); // late, for the request that timed out
            forge.reply(id, handle->sequence(), kPayload32);
        });
        const Echo right = echoOnce(*handle, "127.0.0.1", 64, 2700);
        ASSERT_EQ(right.count, 1);
        EXPECT_EQ(dotted(right.answer.address), "127.0.0.1");
        EXPECT_EQ(right.answer.status, 0);
        EXPECT_EQ(right.answer.dataSize, 32);

        const uint16_t answered = handle->sequence();
        // Repeats the reply to a request already answered while a new one is out, so the wait must
        // run its full 500 ms and end with nothing.
        QTimer::singleShot(0, [&] { forge.reply(id, answered, kPayload32); });
        EXPECT_EQ(echoOnce(*handle, "127.0.0.1", 64, 500).count, 0)
            << "a late reply to the previous request is not this one's";
    }
}

TEST_F(LinuxEchoHere, WaitsInPollAwayFromTheWindowsThread) {
    ignoreEchoes();
    Forger forge;
    for (IcmpSocketKind kind : kBothKinds) {
        SCOPED_TRACE(kindName(kind));
        auto handle = openOrFail(kind);
        ASSERT_TRUE(handle);
        const uint16_t id = handle->identifier();
        // Worked out before the worker starts, since the handle is the worker's from then on. If
        // the sequence stands at 7, the worker's requests are 8 and 9, and the loop below forges
        // replies to 9.
        const uint16_t first = static_cast<uint16_t>(handle->sequence() + 1);
        Echo unanswered, answered;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // No forged reply carries this request's number, so it must time out even though
            // replies to the next one are already arriving.
            unanswered = echoOnce(*handle, "127.0.0.1", 64, 200);
            answered = echoOnce(*handle, "127.0.0.1", 64, 60'000);
            done = true;
        });
        // The second request's reply, again and again until it is taken:
        // the copies sent before that request went out are dropped with it.
        while (!done) {
            forge.reply(id, static_cast<uint16_t>(first + 1), kPayload32);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The two results are plain variables written by the worker, so they are read only after
        // the join.
        worker.join();
        EXPECT_EQ(unanswered.count, 0);
        ASSERT_EQ(answered.count, 1);
        EXPECT_EQ(dotted(answered.answer.address), "127.0.0.1");
    }
}

TEST_F(LinuxEchoHere, ALateErrorReportDoesNotSpoilTheNextRequest) {
    Forger forge;
    for (IcmpSocketKind kind : kBothKinds) {
        SCOPED_TRACE(kindName(kind));
        auto handle = openOrFail(kind);
        ASSERT_TRUE(handle);
        for (int i = 0; i < 3; ++i) {
            // The kernel answers here, so the report that follows is always late. From the second
            // round on, this echo also has to get past the report left by the round before.
            ASSERT_EQ(echoOnce(*handle, "127.0.0.1").count, 1) << i;
            // A port unreachable is a hard error: it leaves an error pending
            // on both kinds of socket.
            forge.error(icmp::kDestUnreachable, 3, handle->identifier(), handle->sequence(),
                        kPayload32);
        }
        const Echo next = echoOnce(*handle, "127.0.0.1");
        ASSERT_EQ(next.count, 1);
        EXPECT_EQ(next.answer.status, 0) << "the late report is not this request's answer";
    }
}

TEST_F(LinuxEchoHere, AFailedSendReturnsAtOnce) {
    ns->run("ip route add unreachable 198.18.6.0/24 && ip route add prohibit 198.18.7.0/24");
    // Far longer than the test may run: only a send that fails at once
    // lets it finish.
    constexpr int kHour = 3'600'000;
    for (IcmpSocketKind kind : kBothKinds) {
        auto handle = openOrFail(kind);
        ASSERT_TRUE(handle);
        // Three ways for a send to fail: no route set up for the address, an unreachable route,
        // and a prohibit route, which the kernel reports as a permission error.
        for (const char* to : {"198.18.5.5", "198.18.6.1", "198.18.7.1"})
            EXPECT_EQ(echoOnce(*handle, to, 64, kHour).count, 0) << kindName(kind) << " " << to;
        EXPECT_EQ(echoOnce(*handle, "127.0.0.1").count, 1) << "the handle still works";
    }
}

TEST(LinuxEcho, PingOfLoopbackWithTheRealServices) {
    RealEngineRig r;
    QString why;
    // Opened only to find out whether echoes are permitted, and closed again at once. This test
    // runs outside the fixture, with whatever rights the machine gives.
    if (!r.echo.openHandle(why))
        GTEST_SKIP() << "ICMP sockets are not permitted here: " << why.toStdString();
    r.Text1.setText(QStringLiteral("127.0.0.1"));
    pingCommand(r.probe);
    const QStringList lines = r.lines();
    ASSERT_EQ(lines.size(), 5) << r.Text3.text().toStdString();
    static const QRegularExpression line(
        QStringLiteral(R"(^  127\.0\.0\.1: Bytes = 32 Time = \d+$)"));
    for (const QString& l : lines)
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(r.Label3.text(), "127.0.0.1");
    // Five echoes were sent, but the run leaves a single entry in each history.
    EXPECT_EQ(r.history(r.List1), QStringList({"127.0.0.1"}));
    EXPECT_EQ(r.history(r.List2), QStringList({r.Text7.text()}));
    EXPECT_TRUE(r.toolkit.boxes.empty());
}

// A prober the system could give no wake-up (an eventfd) or no thread does
// not run: it is not offered, the hosts are then measured at their turn, and
// nothing waits for a thread that could never be told to stop.
TEST(LinuxEcho, AProberWithoutItsWakeUpOrThreadDoesNotRun) {
    QString why;
    std::optional<EchoSocket> socket = EchoSocket::open(IcmpSocketKind::Automatic, why);
    if (!socket)
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << why.toStdString();
    {
        // An empty descriptor stands for an eventfd the system refused. The socket is moved into
        // the prober, so the second half has to open another.
        LinuxProber prober(std::move(*socket), IcmpSocketKind::Automatic,
                           std::chrono::microseconds(1000), {}, Wakeup(UniqueFd()));
        EXPECT_FALSE(prober.running());
    } // and it goes at once
    socket = EchoSocket::open(IcmpSocketKind::Automatic, why);
    ASSERT_TRUE(socket) << why.toStdString();
    {
        // Throws what std::thread's constructor throws when the system has no thread to give. The
        // prober must catch it, or the exception would end the test.
        const ThreadStart noThread = [](std::function<void()>) -> std::thread {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        // The wake-up is an ordinary one this time, so the missing thread alone must keep the
        // prober from running.
        LinuxProber prober(std::move(*socket), IcmpSocketKind::Automatic,
                           std::chrono::microseconds(1000), {}, Wakeup(), noThread);
        EXPECT_FALSE(prober.running());
    }
    // The counterpart to both cases: with nothing withheld a prober is offered, so the refusals
    // above come from what was missing.
    EXPECT_NE(LinuxEcho().openProber(std::chrono::microseconds(1000), {}), nullptr)
        << "with a wake-up it opens";
}
