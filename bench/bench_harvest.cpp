// The link walk of Ping all links on generated pages of 1, 8 and 64 MiB: the
// page copied into its three buffers, then the "http://", "ftp://" and
// "https://" walks with the history check for every link. Every host is in
// the history already, so nothing is pinged and the walk itself is timed.
//
//   bench_harvest                           runs the benchmarks
//   bench_harvest --write-page MIB FILE     writes the page of MIB MiB, for
//                                           timing other tools on it

#include "operations/harvest.h"
#include "support/engine_rig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kHosts = 4096;

QString hostName(int i) {
    return QStringLiteral("mirror%1.example.org").arg(i);
}

// A mirror list: about one link in every 100 bytes, most of them http, with
// ftp and https links, upper-case schemes and text between them.
std::string mirrorPage(size_t bytes) {
    static const char* const kSchemes[] = {"http", "http", "ftp", "https", "HTTP"};
    std::string page = "<html><body><h1>Mirrors</h1><ul>\n";
    page.reserve(bytes + 256);
    for (int i = 0; page.size() < bytes; ++i) {
        const std::string host = hostName(i % kHosts).toStdString();
        page += "<li><a href=\"";
        page += kSchemes[i % 5];
        page += "://" + host + "/pub/linux/\">" + host + "</a> near you</li>\n";
    }
    page.resize(bytes);
    return page;
}

// The engine with every host of the page in its history.
struct Listed {
    testrig::EngineRig rig;
    Listed() {
        for (int i = 0; i < kHosts; ++i) {
            rig.List1.addItem(hostName(i));
            rig.List2.addItem(QStringLiteral("12"));
        }
    }
};

void report(benchmark::State& state, const Listed& listed, const std::string& page) {
    if (listed.rig.echo.opened != 0)
        state.SkipWithError("a host was measured");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    long links = 0;
    for (size_t at = page.find("://"); at != std::string::npos; at = page.find("://", at + 3))
        ++links;
    state.counters["links"] = static_cast<double>(links);
}

// The fetched page is moved into its buffer, not copied: the copy made here
// for each round is left out of the time.
std::shared_ptr<const std::string> fill(benchmark::State& state, fathomer::TextBuffer& buffer,
                                        const std::string& page) {
    state.PauseTiming();
    auto fetched = std::make_shared<const std::string>(page);
    state.ResumeTiming();
    buffer.setText(fetched);
    return fetched;
}

// What Ping all links does with a page: three buffers, three walks.
void BM_Walk(benchmark::State& state) {
    const std::string page = mirrorPage(static_cast<size_t>(state.range(0)) << 20);
    Listed listed;
    fathomer::TextBuffer a, b, c;
    for (auto _ : state) {
        const auto fetched = fill(state, a, page);
        b.setText(a);
        c.setText(a);
        fathomer::LinkScan links(fetched, {a, b, c});
        fathomer::walkHosts(listed.rig.probe, links);
    }
    report(state, listed, page);
}
BENCHMARK(BM_Walk)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The "http://" walk alone: the same work as `grep -oiE 'http://[^/<> ]+'`,
// and the history check on top.
void BM_HttpWalk(benchmark::State& state) {
    const std::string page = mirrorPage(static_cast<size_t>(state.range(0)) << 20);
    Listed listed;
    fathomer::TextBuffer a, none;
    for (auto _ : state) {
        fathomer::LinkScan links(fill(state, a, page), {a, none, none});
        fathomer::walkHosts(listed.rig.probe, links);
    }
    report(state, listed, page);
}
BENCHMARK(BM_HttpWalk)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-page") == 0) {
        const std::string page = mirrorPage(std::strtoull(argv[2], nullptr, 10) << 20);
        std::ofstream(argv[3], std::ios::binary)
            .write(page.data(), static_cast<std::streamsize>(page.size()));
        return 0;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
