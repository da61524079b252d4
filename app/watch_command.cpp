#include "app/watch_command.h"

#include "app/command_line.h"
#include "app/qt_set_up.h"
#include "operations/watch_report.h"
#include "platform/process/process.h"
#include "platform/system/backends.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace fathomer {

namespace {

// Exit status of a watch ended by Ctrl-C, as the shell has it for SIGINT.
constexpr int kInterrupted = 130;

struct WatchOptions {
    QCommandLineOption watch{QStringLiteral("watch"),
                             QStringLiteral("Watches up to ten hosts: one echo to each every "
                                            "interval, drawn in the Watch window; without a "
                                            "display, a line a round until Ctrl-C.")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("Ends the watch after <n> rounds, with a line a "
                                            "round and a summary a host, without a window."),
                             QStringLiteral("n")};
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("Seconds between rounds, 0.2 to 10 (1 by "
                                               "default)."),
                                QStringLiteral("s"), QStringLiteral("1")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("With --watch: text (the default) or json (an "
                                             "object a line), without a window."),
                              QStringLiteral("format"), QStringLiteral("text")};
    QCommandLineOption v4{{QStringLiteral("4"), QStringLiteral("ipv4")},
                          QStringLiteral("IPv4 addresses only.")};
    QCommandLineOption v6{{QStringLiteral("6"), QStringLiteral("ipv6")},
                          QStringLiteral("IPv6 addresses only.")};
};

void write(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int runHeadless(char* program, const WatchLine& line, bool outputOpen) {
    if (!outputOpen) {
        std::fputs("fathomer: Could not write the watch: standard output is closed\n", stderr);
        return 1;
    }
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    SystemSockets sockets(line.family);
    SystemEcho echo;
    SystemWatchClock clock;
    Watch watch({sockets, echo}, clock, line.hosts, line.settings);

    int status = 0;
    bool summed = false;
    const auto sumUp = [&] {
        if (summed)
            return;
        summed = true;
        watch.stop();
        bool anyAnswered = false;
        for (const WatchedHost& host : watch.hosts()) {
            if (!host.address)
                continue;
            anyAnswered = anyAnswered || host.figures.answered() > 0;
            write(stdout,
                  line.json ? summaryJson(host) : QByteArray("\n") + summaryText(host).toUtf8());
        }
        if (status == 0 && !anyAnswered)
            status = 1;
    };
    QObject::connect(&watch, &Watch::roundEnded,
                     [&](int round, const std::vector<std::optional<WatchSample>>& samples) {
                         int64_t wallMs = 0;
                         for (const auto& s : samples)
                             if (s)
                                 wallMs = s->wallMs;
                         write(stdout, line.json
                                           ? roundJson(watch.hosts(), round + 1, wallMs, samples)
                                           : roundLine(watch.hosts(), wallMs, samples).toUtf8());
                     });
    QObject::connect(&watch, &Watch::finished, [&] {
        sumUp();
        QCoreApplication::exit(status);
    });
    onInterrupt([&] {
        status = kInterrupted;
        sumUp();
        QCoreApplication::exit(status);
    });

    const bool started = watch.start();
    for (const WatchedHost& host : watch.hosts())
        if (!host.address)
            std::fprintf(stderr, "fathomer: %s: %s\n", host.name.toLocal8Bit().constData(),
                         host.whyNot.toLocal8Bit().constData());
    if (!started) {
        // A single host that did not resolve has said why already.
        const std::vector<WatchedHost>& hosts = watch.hosts();
        if (hosts.size() > 1 || hosts.front().address)
            std::fprintf(stderr, "fathomer: %s\n", watch.whyNot().toLocal8Bit().constData());
        return 1;
    }
    if (!line.json)
        write(stdout, roundHeading(watch.hosts()).toUtf8());
    return app.exec();
}

} // namespace

bool asksToWatch(const QStringList& arguments) {
    for (const QString& a : arguments.mid(1)) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--watch"))
            return true;
    }
    return false;
}

QList<QPair<QString, QString>> watchHelpEntries() {
    const WatchOptions o;
    QList<QPair<QString, QString>> entries;
    entries.append({QStringLiteral("--watch <host>..."), o.watch.description()});
    entries.append({QStringLiteral("--count <n>"), o.count.description()});
    entries.append({QStringLiteral("--interval <s>"), o.interval.description()});
    entries.append({QStringLiteral("--format json"), o.format.description()});
    entries.append({QStringLiteral("-4, -6"),
                    QStringLiteral("Watches a name at its IPv4 address only, or at its IPv6 "
                                   "address only.")});
    return entries;
}

WatchLine parseWatchLine(const QStringList& arguments) {
    const WatchOptions o;
    QCommandLineParser parser;
    parser.addOptions({o.watch, o.count, o.interval, o.format, o.v4, o.v6});
    parser.addPositionalArgument(QStringLiteral("host"), {});
    WatchLine out;
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    out.hosts = parser.positionalArguments();
    if (out.hosts.isEmpty()) {
        out.error = QStringLiteral("--watch needs a host");
        return out;
    }
    if (out.hosts.size() > WatchSettings::kMostHosts) {
        out.error = QStringLiteral("--watch takes %1 hosts at most, not %2")
                        .arg(WatchSettings::kMostHosts)
                        .arg(out.hosts.size());
        return out;
    }
    if (parser.isSet(o.count)) {
        bool number = false;
        const int n = parser.value(o.count).toInt(&number);
        if (!number || n < 1) {
            out.error = QStringLiteral("--count needs a whole number from 1, not '%1'")
                            .arg(parser.value(o.count));
            return out;
        }
        out.settings.rounds = n;
        out.headless = true;
    }
    bool number = false;
    const double seconds = parser.value(o.interval).toDouble(&number);
    const auto ms = std::chrono::milliseconds(std::llround(seconds * 1000));
    if (!number || ms < WatchSettings::kShortestInterval || ms > WatchSettings::kLongestInterval) {
        out.error = QStringLiteral("--interval is 0.2 to 10 seconds, not '%1'")
                        .arg(parser.value(o.interval));
        return out;
    }
    out.settings.interval = ms;
    const QString format = parser.value(o.format);
    if (format != QLatin1String("text") && format != QLatin1String("json")) {
        out.error = QStringLiteral("--format with --watch is text or json, not '%1'").arg(format);
        return out;
    }
    out.json = format == QLatin1String("json");
    out.headless = out.headless || parser.isSet(o.format) || !displayGiven();
    if (parser.isSet(o.v4) && parser.isSet(o.v6)) {
        out.error = QStringLiteral("-4 and -6 do not go together");
        return out;
    }
    out.family = parser.isSet(o.v4)   ? FamilyChoice::V4
                 : parser.isSet(o.v6) ? FamilyChoice::V6
                                      : FamilyChoice::Either;
    out.ok = true;
    return out;
}

int runWatchCommand(char* program, const QStringList& arguments, bool outputOpen,
                    const std::function<int()>& openWindow) {
    const WatchLine line = parseWatchLine(arguments);
    if (!line.ok) {
        const QString name = QFileInfo(QString::fromLocal8Bit(program)).fileName();
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                     name.toLocal8Bit().constData(), line.error.toLocal8Bit().constData(),
                     name.toLocal8Bit().constData());
        return kBadCommandLine;
    }
    if (line.headless)
        return runHeadless(program, line, outputOpen);
    return openWindow();
}

} // namespace fathomer
