#include "operations/trace_run.h"

#include "operations/trace.h"
#include "operations/trace_report.h"

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

// A trace takes no page.
class NoTransfer final : public Transfer {
public:
    TransferResult OpenURL(const QString&) override { return {}; }
    bool StillExecuting() const override { return false; }
    void Cancel() override {}
};

// Shows nothing; messages go to the console.
class ConsoleSink final : public ProbeSink {
public:
    explicit ConsoleSink(ConsoleToolkit& console) : console_(console) {}
    void hostShown(const QString&) override {}
    void addressResolved(const QString&) override {}
    void logCleared() override {}
    void lineLogged(const QString&) override {}
    void averageShown(const QString&) override {}
    void rowAdded(const QString&, const QString&) override {}
    BoxAnswer messageShown(const QString& text, const QString& title,
                           const QString& detail) override {
        return console_.messageBox(text, title, detail);
    }
    void busyChanged(bool, bool) override {}
    void settingSettled(EchoSetting, const QString&) override {}
    void allCleared() override {}

private:
    ConsoleToolkit& console_;
};

} // namespace

int traceToConsole(const QString& host, RankFormat format, const TraceServices& services,
                   std::FILE* out) {
    NoTransfer none;
    ConsoleSink sink(services.console);
    Services run{services.console, services.sockets, services.echo, none};
    Probe probe(sink, run);
    probe.host = host;
    TraceRoute route;
    route.host = host;
    probe.watch.traceProbeEnded = [&route](int ttl, const EchoAnswer* answer) {
        // The window numbers a hop by its TTL less one; the probes at one
        // TTL are one hop's.
        const int hop = ttl - 1;
        if (route.hops.empty() || route.hops.back().hop != hop)
            route.hops.push_back({hop, {}, {}});
        TraceHop& h = route.hops.back();
        h.samples.push_back(answer ? std::optional<double>(millisecondsOf(*answer)) : std::nullopt);
        if (answer)
            h.address = answer->address.text();
    };
    // A message is about the host traced.
    services.console.subject = [host] { return host; };
    traceCommand(probe);
    services.console.subject = {};
    route.address = probe.address;
    route.reached = !probe.address.isEmpty() && probe.ReplyAddress == probe.address;

    const QByteArray bytes = format == RankFormat::Json ? traceJson(route) : traceText(route);
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(out) != 0) {
        services.console.messageBox(QStringLiteral("Could not write the route"), {},
                                    QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return kTraceNotReached;
    }
    return route.reached ? kTraceReached : kTraceNotReached;
}

} // namespace fathomer
