// Whole operations through the real main window and the real services, from
// the click to the idle window:
//
//   BM_SilentHost     a Ping of a host that ignores echoes: five 2700 ms
//                     waits. Its CPU column is the process's CPU time for the
//                     run, every thread included: what waiting costs.
//   BM_LoopbackHosts  Ping all links over a page of 1,000 loopback hosts
//                     served over HTTP from 127.0.0.1: the transfer, the walk
//                     and five echoes to each host.
//
// As root each runs in network namespaces of its own (198.18.0.0/15 and
// loopback only), where ICMP datagram sockets are allowed as on a desktop.
// Without root BM_SilentHost is skipped and BM_LoopbackHosts runs in the
// current namespace if it may open an ICMP socket.

#include "fakes/fake_toolkit.h"
#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"
#include "platform/transfer/curl_transfer.h"
#include "support/http_server.h"
#include "support/netns.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace fathomer;

constexpr int kLoopbackHosts = 1000;
constexpr const char* kSilentHost = "198.18.0.2";
constexpr const char* kOpenPingGroups = "sysctl -qw net.ipv4.ping_group_range='0 2147483647'";

// The main window on the real services, shown on the offscreen platform.
// Message boxes are recorded, so a failure shows in the result instead of
// waiting for a click.
struct RealWindow {
    RecordingToolkit toolkit;
    PosixSockets sockets;
    LinuxEcho echo;
    // The page comes from 127.0.0.1: no proxy from the environment.
    CurlTransfer transfer{TransferLimits{.useProxy = false}};
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};

    RealWindow() {
        toolkit.processQtEvents = true;
        form.show();
    }
    // Why the run went wrong, or empty.
    std::string failure() const {
        return toolkit.boxes.empty() ? std::string()
                                     : toolkit.texts().join(QStringLiteral("; ")).toStdString();
    }
};

std::string whyNoEchoes() {
    QString why;
    return LinuxEcho().open(why) ? std::string() : why.toStdString();
}

void BM_SilentHost(benchmark::State& state) {
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty()) {
        state.SkipWithError((why + ", for a host that ignores echoes").c_str());
        return;
    }
    // The source and, behind a veth pair, a host that ignores every echo.
    testnet::NetNs source("fbs"), silent("fbh");
    const std::string link = testnet::uniqueName("fbv");
    source.run("ip link add " + link + " type veth peer name far netns " + silent.name());
    source.run("ip addr add 198.18.0.1/24 dev " + link + " && ip link set " + link + " up");
    silent.run("ip addr add 198.18.0.2/24 dev far && ip link set far up");
    silent.run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    source.run(kOpenPingGroups);
    const testnet::Enter inSource(source);

    RealWindow w;
    w.form.Text1.setText(QString::fromLatin1(kSilentHost));
    for (auto _ : state)
        w.form.Command1_Click();
    if (const std::string why = w.failure(); !why.empty())
        state.SkipWithError(why.c_str());
    else if (w.form.Text3.text().count(QStringLiteral("ICMP Request Timeout")) != 5)
        state.SkipWithError("the run did not end in five timeouts");
}
BENCHMARK(BM_SilentHost)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A mirror list of `hosts` loopback addresses: 127.0.0.1 to 127.0.0.250,
// then 127.0.1.1 and on.
std::string loopbackPage(int hosts) {
    std::string page = "<html><body><h1>Mirrors</h1><ul>\n";
    for (int i = 0; i < hosts; ++i) {
        const std::string host =
            "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        page += "<li><a href=\"http://" + host + "/pub/\">" + host + "</a></li>\n";
    }
    return page + "</ul></body></html>\n";
}

void BM_LoopbackHosts(benchmark::State& state) {
    std::optional<testnet::NetNs> ns;
    std::optional<testnet::Enter> inside;
    if (testnet::whyNoNamespaces().empty()) {
        ns.emplace("fbl");
        ns->run(kOpenPingGroups);
        inside.emplace(*ns);
    }
    if (const std::string why = whyNoEchoes(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    testnet::HttpServer server;
    server.route("/mirrors.html", testnet::HttpServer::page(loopbackPage(kLoopbackHosts)));

    RealWindow w;
    w.form.Text8.setText(server.url("/mirrors.html"));
    int slow = 0;
    for (auto _ : state) {
        w.form.Command5_Click();
        state.PauseTiming();
        const std::string why = w.failure();
        if (!why.empty() || w.form.List1.count() != kLoopbackHosts) {
            state.SkipWithError(why.empty() ? "not every host reached the history" : why.c_str());
            state.ResumeTiming();
            break;
        }
        // A lost echo counts 3000 ms, so any average of 600 or more had one.
        for (int i = 0; i < w.form.List2.count(); ++i)
            slow += w.form.List2.itemText(i).toInt() >= 600;
        const QString url = w.form.Text8.text();
        w.form.Command2_Click();
        w.form.Text8.setText(url);
        state.ResumeTiming();
    }
    state.counters["hosts"] = kLoopbackHosts;
    state.counters["rows_with_losses"] = slow;
}
BENCHMARK(BM_LoopbackHosts)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
