// What the history costs the window per row: the main window shown on the
// offscreen platform, rows appended to both history lists as the echo engine
// appends them, the window's events handled after each row as the engine's
// pump handles them. The time per row is the CPU time of a whole round
// (N rows into an empty history) divided by N.
//
//   BM_AppendRows/N          the history lists
//   BM_AppendRowsListWidget/N   the peer: two QListWidgets in the same places
//                            with the same look, as the history was built
//                            before, the same rows appended the same way
//   BM_PumpOnly/N            N rounds of the event handling alone, no rows:
//                            the floor under both
//
// Paints are paced by the window as in a run (at most one a frame).

#include "forms/form1.h"
#include "support/form_rig.h"

#include <QApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace fathomer;

QString host(int i) {
    return QStringLiteral("mirror%1.example.org").arg(i);
}
QString average(int i) {
    return QString::number((i * 7919) % 400);
}

// A QListWidget in the place and with the look of `list`, which it hides.
QListWidget* standIn(ListField& list) {
    auto* w = new QListWidget(list.parentWidget());
    w->setGeometry(list.geometry());
    w->setPalette(list.palette());
    w->setFont(list.font());
    w->setUniformItemSizes(true);
    w->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list.hide();
    w->show();
    return w;
}

void report(benchmark::State& state, int rows) {
    // Seconds per row.
    state.counters["per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations() * rows),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Rounds of `rows` appends through `append`, after `reset` outside the time.
void rounds(benchmark::State& state, const std::function<void()>& reset,
            const std::function<void(int)>& append) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        QApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            append(i);
            QApplication::processEvents();
        }
    }
    report(state, rows);
}

void BM_AppendRows(benchmark::State& state) {
    testrig::FormRig rig;
    Form1& f = *rig.form;
    rounds(
        state,
        [&] {
            f.List1.clear();
            f.List2.clear();
        },
        [&](int i) {
            f.List1.addItem(host(i));
            f.List2.addItem(average(i));
        });
}
BENCHMARK(BM_AppendRows)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_AppendRowsListWidget(benchmark::State& state) {
    testrig::FormRig rig;
    QListWidget* hosts = standIn(rig.form->List1);
    QListWidget* averages = standIn(rig.form->List2);
    rounds(
        state,
        [&] {
            hosts->clear();
            averages->clear();
        },
        [&](int i) {
            hosts->addItem(host(i));
            averages->addItem(average(i));
        });
}
BENCHMARK(BM_AppendRowsListWidget)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_PumpOnly(benchmark::State& state) {
    testrig::FormRig rig;
    rounds(
        state, [] {}, [](int) {});
}
BENCHMARK(BM_PumpOnly)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
