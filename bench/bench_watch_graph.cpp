// What the Watch window's graph costs to draw, and what a watch holds as it
// runs. Ten hosts watched through the fakes on a clock moved by hand, each
// with round trips of its own and a loss every 53 echoes; the graph painted
// into an image of the window's default size at scale 1 and 2.
//
//   BM_Redraw/interval_ms/scale   one paint of the last 15 minutes
//   BM_KeptAfter/minutes          the samples a host holds after a watch of
//                                 that long at 0.2 s (kept_per_host), and how
//                                 far the resident set grew after the first
//                                 15 minutes, the longest span kept

#include "fakes/fake_sockets.h"
#include "forms/watch_graph.h"
#include "platform/icmp/linux_echo.h"
#include "support/process_memory.h"
#include "support/watch_rig.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

using namespace fathomer;

struct TenHosts {
    testrig::WatchRig rig;
    std::map<IpAddress, int> sent;
    std::mutex mutex;

    explicit TenHosts(int intervalMs) {
        QStringList names;
        for (int i = 1; i <= WatchSettings::kMostHosts; ++i) {
            const QString name = QStringLiteral("mirror%1.example").arg(i);
            rig.sockets.hosts.insert(name, {10, 0, 0, static_cast<uint8_t>(i)});
            names << name;
        }
        rig.echo.responder = [this](const FakeEcho::Request& r) {
            const std::lock_guard lock(mutex);
            const int n = sent[r.destination]++;
            const int host = r.destination.bytes()[3];
            if (n % 53 == host)
                return FakeEcho::timeout();
            const double ms = 10 * host + 3 * std::sin(n * 0.7 + host);
            FakeEcho::Reply reply = FakeEcho::success(r.destination, static_cast<int>(ms));
            reply.answer.roundTripMicros = static_cast<int64_t>(ms * 1000);
            return reply;
        };
        WatchSettings settings;
        settings.interval = std::chrono::milliseconds(intervalMs);
        rig.make(names, settings);
        rig.watch->start();
    }
    // Moves the watch on by `minutes`, a round at a time.
    void run(int minutes) {
        const int64_t interval = rig.watch->settings().interval.count();
        for (int64_t t = 0; t < minutes * 60'000; t += interval)
            rig.advance(interval);
    }
};

void BM_Redraw(benchmark::State& state) {
    TenHosts hosts(static_cast<int>(state.range(0)));
    hosts.run(15);
    WatchGraph graph(*hosts.rig.watch);
    graph.setSpan(std::chrono::minutes(15));
    graph.resize(700, 320);
    const int scale = static_cast<int>(state.range(1));
    QImage image(graph.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    size_t samples = 0;
    for (const WatchedHost& h : hosts.rig.watch->hosts())
        samples += h.samples.size();
    for (auto _ : state) {
        QPainter painter(&image);
        graph.paint(painter, graph.rect(), hosts.rig.watch->nowMs());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_Redraw)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Args({200, 1})
    ->Args({200, 2})
    ->Unit(benchmark::kMillisecond);

// Through the real prober to ten loopback addresses (the fakes keep every
// request they were asked), on the clock moved by hand: an hour of rounds at
// 0.2 s in seconds. The resident set is read after 15 minutes and after the
// whole watch.
void BM_KeptAfter(benchmark::State& state) {
    for (auto _ : state) {
        FakeSockets sockets;
        LinuxEcho echo;
        testrig::HandWatchClock clock;
        QStringList names;
        for (int i = 1; i <= WatchSettings::kMostHosts; ++i) {
            names << QStringLiteral("127.0.0.%1").arg(i);
            sockets.hosts.insert(names.back(), {127, 0, 0, static_cast<uint8_t>(i)});
        }
        WatchSettings settings;
        settings.interval = std::chrono::milliseconds(200);
        Watch watch({sockets, echo}, clock, names, settings);
        int ended = 0;
        QObject::connect(&watch, &Watch::roundEnded, [&](int round, const auto&) {
            ended = round + 1;
        });
        if (!watch.start()) {
            state.SkipWithError(watch.whyNot().toStdString().c_str());
            return;
        }
        long long at15 = 0;
        const int rounds = static_cast<int>(state.range(0)) * 60 * 5;
        for (int i = 1; i < rounds; ++i) {
            clock.advance(200);
            testrig::until([&] { return ended == watch.roundsSent(); });
            if (i == 15 * 60 * 5)
                at15 = testrig::statusBytes("VmRSS");
        }
        state.counters["kept_per_host"] =
            static_cast<double>(watch.hosts().front().samples.size());
        state.counters["sent_per_host"] = static_cast<double>(watch.hosts().front().figures.sent());
        state.counters["rss_growth_after_15min_kib"] =
            static_cast<double>(testrig::statusBytes("VmRSS") - at15) / 1024;
    }
}
BENCHMARK(BM_KeptAfter)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
