// The cost of one echo to 127.0.0.1 through the real backend, for each kind
// of ICMP socket, to set beside `ping -f -q -c N 127.0.0.1`; and what a wait
// that times out costs the processor (it should sleep, not spin).
//
// As root the program measures in a network namespace of its own, where
// both kinds are allowed whatever the host's net.ipv4.ping_group_range says.

#include "platform/icmp/linux_echo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

using namespace fathomer;

namespace {

constexpr std::string_view kPayload = "abcdefghijklmnopqrstuvwabcdefghi";
bool isolated = false;

bool writeSysctl(const char* path, const char* value) {
    std::ofstream out(path);
    out << value;
    return static_cast<bool>(out.flush());
}

bool loopbackUp() {
    const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (!fd || ::ioctl(fd.get(), SIOCGIFFLAGS, &ifr) != 0)
        return false;
    ifr.ifr_flags |= IFF_UP;
    return ::ioctl(fd.get(), SIOCSIFFLAGS, &ifr) == 0;
}

// Moves this thread into a namespace of its own with loopback up and ICMP
// datagram sockets allowed; says where the measurements run.
std::string isolate() {
    if (::geteuid() != 0)
        return "the current network namespace (not root)";
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("the current network namespace (unshare: ") + std::strerror(errno) + ")";
    isolated = true;
    if (!loopbackUp() || !writeSysctl("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
        return "a private network namespace, set up only in part";
    return "a private network namespace";
}

IpAddress loopback() {
    return IpAddress(127, 0, 0, 1);
}

std::unique_ptr<LinuxEchoHandle> openOrSkip(benchmark::State& state, IcmpSocketKind kind) {
    QString why;
    auto handle = LinuxEcho(kind).openHandle(why);
    if (!handle)
        state.SkipWithError(why.toStdString().c_str());
    return handle;
}

void BM_EchoLoopback(benchmark::State& state, IcmpSocketKind kind) {
    auto handle = openOrSkip(state, kind);
    if (!handle)
        return;
    const IpAddress to = loopback();
    int64_t lost = 0;
    for (auto _ : state) {
        EchoAnswer answer;
        if (handle->sendEcho(to, kPayload, {255, 0, 0}, answer, 2700) != 1)
            ++lost;
        benchmark::DoNotOptimize(answer);
    }
    state.counters["echoes"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(lost);
}

// One echo that nobody answers, waited for to its deadline: the CPU column
// shows what the wait itself costs.
void BM_EchoTimeout(benchmark::State& state, IcmpSocketKind kind) {
    if (!isolated) {
        state.SkipWithError("needs root, to ignore echoes in a private namespace");
        return;
    }
    auto handle = openOrSkip(state, kind);
    if (!handle)
        return;
    writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    const IpAddress to = loopback();
    const int timeoutMs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        EchoAnswer answer;
        if (handle->sendEcho(to, kPayload, {255, 0, 0}, answer, timeoutMs) != 0)
            state.SkipWithError("an echo was answered");
    }
    writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
}

BENCHMARK_CAPTURE(BM_EchoLoopback, datagram, IcmpSocketKind::Datagram);
BENCHMARK_CAPTURE(BM_EchoLoopback, raw, IcmpSocketKind::Raw);
BENCHMARK_CAPTURE(BM_EchoTimeout, datagram, IcmpSocketKind::Datagram)
    ->Arg(100)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EchoTimeout, raw, IcmpSocketKind::Raw)
    ->Arg(100)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const std::string where = isolate();
    // The program waits inside Qt's event loop; measure that path.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("network", where);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
