// One echo to a silent host while the network floods the pinger with forged
// replies, beside the system's ping under the same flood, whole process
// beside whole process.
//
// A client namespace and, behind a veth pair, a host that ignores echoes,
// where four forgers (tests/support/icmp_forger.h) answer every request with
// junk: its identifier with other sequences or data, and the very reply from
// other addresses. Each turn runs, inside the client namespace and one after
// another: this program again with --echo datagram, then with --echo raw
// (one echo with a 2700 ms wait on the thread of a Qt application, the
// window's wait), then `ping -n -q -c 1 -W 2.7`, then ping held for 2.7 s.
// Each prints a line:
//
//   WHO WALL_MS CPU_MS ANSWERS FORGED_SENT
//
// with the wall time from start to exit, the process's user and system CPU
// time (its children's included), whether it took an answer, and how many
// forged packets were sent meanwhile.
//
//   bench_flood [TURNS]                       needs root
//   bench_flood --echo datagram|raw ADDRESS   the child's part

#include "platform/icmp/linux_echo.h"
#include "support/icmp_forger.h"
#include "support/netns.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kHost = "198.18.0.2";

int oneEcho(int argc, char** argv, const std::string& kind, const char* address) {
    QCoreApplication app(argc, argv);
    QString why;
    auto handle = fathomer::LinuxEcho(kind == "raw" ? fathomer::IcmpSocketKind::Raw
                                                    : fathomer::IcmpSocketKind::Datagram)
                      .openHandle(why);
    if (!handle) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 2;
    }
    const auto to = fathomer::IpAddress::parse(QString::fromLatin1(address));
    fathomer::EchoAnswer answer;
    const int answers =
        handle->sendEcho(to.value_or(fathomer::IpAddress()), "abcdefghijklmnopqrstuvwabcdefghi",
                         {64, 0, 0}, answer, 2700);
    return answers;
}

struct Run {
    double wallMs;
    double cpuMs;
    int exitCode;
};

// Runs `argv` inside namespace `ns` and waits for it.
Run runInside(const std::string& ns, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // Its report would mix with the figures: only its exit status counts.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "ip", &quiet, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return {0, 0, -1};
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {wall, ms(usage.ru_utime) + ms(usage.ru_stime),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--echo") == 0)
        return oneEcho(argc, argv, argv[2], argv[3]);
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty()) {
        std::fprintf(stderr, "bench_flood: %s\n", why.c_str());
        return 1;
    }
    const int turns = argc > 1 ? std::atoi(argv[1]) : 5;

    testnet::NetNs client("ffc"), host("ffh");
    client.run("ip link add c0 type veth peer name h0 netns " + host.name());
    client.run("ip addr add 198.18.0.1/24 dev c0 && ip link set c0 up && "
               "sysctl -qw net.ipv4.ping_group_range='0 2147483647' "
               "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.c0.rp_filter=0");
    host.run("ip addr add 198.18.0.2/24 dev h0 && ip link set h0 up && "
             "sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    std::vector<std::unique_ptr<testnet::IcmpForger>> flood;
    const testnet::IcmpForger::Limits limits{std::chrono::milliseconds(turns * 3 * 6000 + 10'000),
                                             2'000'000'000};
    for (int i = 0; i < 4; ++i)
        flood.push_back(std::make_unique<testnet::IcmpForger>(
            host, testnet::IcmpForger::Mode::Flood, "198.18.0.77", limits));

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto sent = [&] {
        long n = 0;
        for (auto& f : flood)
            n += f->sent();
        return n;
    };
    // Fathomer's exit status is the number of answers; ping's is 0 when
    // something answered.
    enum class Status { Answers, PingAnswered };
    const auto measure = [&](const std::string& who, std::vector<std::string> argv, Status status) {
        const long before = sent();
        const Run r = runInside(client.name(), std::move(argv));
        const int answers = status == Status::Answers ? r.exitCode : r.exitCode == 0 ? 1 : 0;
        std::printf("%s %.1f %.1f %d %ld\n", who.c_str(), r.wallMs, r.cpuMs, answers,
                    sent() - before);
        std::fflush(stdout);
    };
    for (int t = 0; t < turns; ++t) {
        for (const char* kind : {"datagram", "raw"})
            measure(std::string("fathomer-") + kind, {self, "--echo", kind, kHost},
                    Status::Answers);
        // ping's echo ends at the first reply it takes; held for the same
        // 2.7 s (ended by SIGINT, as Ctrl+C ends it), it shows its CPU over
        // the span Fathomer waits.
        measure("ping", {"ping", "-n", "-q", "-c", "1", "-W", "2.7", kHost}, Status::PingAnswered);
        measure("ping-held",
                {"timeout", "--preserve-status", "-s", "INT", "2.7", "ping", "-n", "-q", kHost},
                Status::PingAnswered);
    }
    return 0;
}
