// Times a whole trace, from the click on Trace to the idle window, with the
// real resolver and ICMP sockets. Run it inside a network namespace whose
// route to HOST passes routers (bench/trace.sh builds such a chain):
//   bench_trace HOST [--benchmark_... flags]

#include "fakes/fake_toolkit.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace fathomer;

void traceOnce(benchmark::State& state, const QString& host) {
    // Message boxes are recorded, so a failure shows in the result instead
    // of waiting for a click.
    RecordingToolkit toolkit;
    toolkit.processQtEvents = true;
    PosixSockets sockets;
    LinuxEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form(services);
    form.Text1.setText(host);

    const QString completed = QStringLiteral("\r\nRoute Trace has Completed\r\n\r\n");
    for (auto _ : state) {
        form.Command3_Click();
        if (!toolkit.boxes.empty() || !form.Text3.text().endsWith(completed)) {
            const QString why = toolkit.boxes.empty() ? form.Text3.text()
                                                      : toolkit.texts().join(QStringLiteral("; "));
            state.SkipWithError(("the trace did not complete: " + why.toStdString()).c_str());
            break;
        }
    }
    // Hop lines of the last trace: all but the heading, the completion line
    // and the empty lines around them.
    state.counters["hops"] = static_cast<double>(form.Text3.text().count(QStringLiteral("Hop #")));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOST [--benchmark_... flags]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    benchmark::RegisterBenchmark("Trace", traceOnce, host)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
