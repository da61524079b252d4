#include "app/command_line.h"

#include "app/watch_command.h"
#include "platform/settings/pace_setting.h"
#include "platform/toolkit/toolkit.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace fathomer {

QString versionText() {
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

namespace {

CommandLine failure(const QString& program, const QString& why) {
    CommandLine out;
    out.mode = CommandLine::Mode::Error;
    out.text = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, why);
    return out;
}

// The name --by takes for ranking by download rate, beside the orders of
// the echoes' figures.
constexpr const char* kByRate = "rate";

// The names --by takes, as "a, b or c".
QString orderNames() {
    QStringList names;
    for (const RankOrder& order : kRankOrders)
        names << QString::fromLatin1(order.name);
    names << QString::fromLatin1(kByRate);
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

const RankOrder* orderNamed(const QString& name) {
    for (const RankOrder& order : kRankOrders)
        if (name == QLatin1String(order.name))
            return &order;
    return nullptr;
}

// A whole number from `least` to `most`, or nothing.
std::optional<int> wholeNumber(const QString& text, int least, int most) {
    bool number = false;
    const int n = text.toInt(&number);
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    if (!number || !digits || n < least || n > most)
        return std::nullopt;
    return n;
}

// "--name" or "-n", as a message names the option.
QString optionName(const QCommandLineOption& option) {
    const QString name = option.names().constLast();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The most a knob takes: a round trip must fit the 16-bit sample slots, and
// no echo is larger than IPv4 carries.
constexpr int kLongestTimeoutMs = 30'000;
constexpr int kLongestPeriodMs = 60'000;
constexpr int kLargestPayload = 65'507;

// One line of the help: what to write, and what it does.
struct HelpEntry {
    QString names;
    QString description;
};
struct HelpGroup {
    const char* title;
    std::vector<HelpEntry> entries;
};

// An option as the help lists it: "-f, --file <file>", and what it does.
HelpEntry entryOf(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" <%1>").arg(option.valueName());
    return {text, option.description()};
}

// Qt's own help lists every option in one block; this one in groups, with
// the exit status and the way to the manual after them.
QString helpText(const QString& program, const std::vector<HelpGroup>& groups) {
    constexpr int kNameColumn = 24;
    constexpr int kWidth = 79;
    QString text =
        QStringLiteral("Usage: %1 [host]\n"
                       "       %1 --rank <url> [ranking options]\n"
                       "       %1 -f <file> [ranking options]\n"
                       "       %1 --trace <host> [--format text|json]\n"
                       "       %1 --watch <host>... [--count <n>] [--interval <s>]\n"
                       "Measures how fast hosts answer ICMP echoes. Without --rank or --file it "
                       "opens\nits window.\n")
            .arg(program);
    for (const HelpGroup& group : groups) {
        text += QStringLiteral("\n%1:\n").arg(QLatin1String(group.title));
        for (const HelpEntry& entry : group.entries) {
            const QString names = QStringLiteral("  ") + entry.names;
            // The description wrapped at word breaks, in its own column.
            QString line = names.leftJustified(kNameColumn - 1);
            for (const QString& word : entry.description.split(QLatin1Char(' '))) {
                if (line.size() >= kNameColumn && line.size() + 1 + word.size() > kWidth) {
                    text += line + QLatin1Char('\n');
                    line = QString(kNameColumn - 1, QLatin1Char(' '));
                }
                line += QLatin1Char(' ') + word;
            }
            text += line + QLatin1Char('\n');
        }
    }
    text +=
        QStringLiteral("\nExit status:\n"
                       "  0    the window was closed, or at least one host was ranked\n"
                       "  1    the page, the list or an ICMP socket could not be had, or the\n"
                       "       system had no resources to look up a host; a watch found no\n"
                       "       host to watch, or no echo of it was answered\n"
                       "  2    the command line was not understood\n"
                       "  3    the page or the list gave no host that could be measured\n"
                       "  130  interrupted (Ctrl-C): the ranking or the watch's summary so far\n"
                       "       was written\n"
                       "  --trace exits 0 when the host answered, 1 when it did not\n"
                       "\nThe whole manual: man fathomer\n");
    return text;
}

std::vector<HelpEntry> watchHelp() {
    std::vector<HelpEntry> entries;
    for (const auto& [names, description] : watchHelpEntries())
        entries.push_back({names, description});
    return entries;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    const QString program =
        arguments.isEmpty() ? QStringLiteral("fathomer") : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // Help and version by hand: Qt's own would also offer --help-all and the
    // toolkit's options, which are not taken here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Shows the version and exits."));
    const QCommandLineOption rank(
        QStringLiteral("rank"),
        QStringLiteral(
            "Pings every host the page at <url> links to, without a window, and "
            "writes them fastest first: the host, a tab, the figure they are ranked by (the "
            "average in ms by default)."),
        QStringLiteral("url"));
    const QCommandLineOption file(
        {QStringLiteral("f"), QStringLiteral("file")},
        QStringLiteral("The same for the hosts <file> lists, one a line (# comments and blank "
                       "lines skipped); - reads standard input."),
        QStringLiteral("file"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("text (the default), csv (a header, then each host with the figures "
                       "of json) or json (every host with its figures, samples and status)."),
        QStringLiteral("format"), QStringLiteral("text"));
    const QCommandLineOption by(
        QStringLiteral("by"),
        QStringLiteral("Ranks by %1 (the first is the default). rate times a download from "
                       "the best hosts by average (--top of them, else 10) and ranks those "
                       "fastest first: the host, its average, its rate in kB/s.")
            .arg(orderNames()),
        QStringLiteral("order"), QString::fromLatin1(kRankOrders[0].name));
    const QCommandLineOption top(
        QStringLiteral("top"),
        QStringLiteral("Keeps the first <n> hosts; ranking by average, it ends as soon as "
                       "they are known."),
        QStringLiteral("n"));
    const QCommandLineOption path(
        QStringLiteral("path"),
        QStringLiteral("With --by rate: downloads <path> from every host instead of the link "
                       "each came from."),
        QStringLiteral("path"));
    const QCommandLineOption v4({QStringLiteral("4"), QStringLiteral("ipv4")},
                                QStringLiteral("Measures a name at its IPv4 address only."));
    const QCommandLineOption v6(
        {QStringLiteral("6"), QStringLiteral("ipv6")},
        QStringLiteral("Measures a name at its IPv6 address only (by default a name is measured "
                       "at its IPv4 address, and at its IPv6 one when it has none)."));
    const QCommandLineOption count(
        {QStringLiteral("c"), QStringLiteral("count")},
        QStringLiteral("Sends <n> echoes to each host, 1 to %1 (5 by default).")
            .arg(kMostEchoesPerRun),
        QStringLiteral("n"));
    const QCommandLineOption timeout(
        {QStringLiteral("t"), QStringLiteral("timeout")},
        QStringLiteral("Waits up to <ms> for each answer, 1 to %1 (2700 by default). A lost "
                       "echo still counts 3000 in the average.")
            .arg(kLongestTimeoutMs),
        QStringLiteral("ms"));
    const QCommandLineOption period(
        {QStringLiteral("p"), QStringLiteral("period")},
        QStringLiteral("Sends a host's echoes <ms> apart, 0 to %1; 0 sends each once the one "
                       "before has ended (by default 20 ms apart).")
            .arg(kLongestPeriodMs),
        QStringLiteral("ms"));
    const QCommandLineOption size(
        {QStringLiteral("b"), QStringLiteral("size")},
        QStringLiteral("Sends <bytes> of data in each echo, 0 to %1 (32 by default).")
            .arg(kLargestPayload),
        QStringLiteral("bytes"));
    const QCommandLineOption pace(
        QStringLiteral("pace"),
        QStringLiteral("Begins a new host at most every <ms>, 0 to %1 in steps of 0.001, once "
                       "the first 1024 have begun at once (0.1 by default, what a common "
                       "uplink carries: a faster pace than the link takes drops echoes, and "
                       "each counts 3000).")
            .arg(kSlowestPaceMs),
        QStringLiteral("ms"));
    const QCommandLineOption probeBy(
        QStringLiteral("probe"),
        QStringLiteral("icmp (the default) sends echoes; tcp times a TCP handshake instead, to "
                       "the port of each host's link (80, 443 or 21 by scheme, or the link's "
                       "own) or to tcp:<port>; auto sends echoes and then tries TCP for every "
                       "host that answered none. Text gains a third column: the probe."),
        QStringLiteral("probe"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Traces the route to <host> as the window's Trace does, without a "
                       "window: one hop a line (hop, address, round trip in ms); --format json "
                       "gives every probe's round trip. Exits 0 when the host answered."),
        QStringLiteral("host"));
    parser.addOptions({help, showVersion, rank, file, trace, format, by, top, path, v4, v6, count,
                       timeout, period, size, pace, probeBy});
    parser.addPositionalArgument(QStringLiteral("host"), {});

    if (!parser.parse(arguments))
        return failure(program, parser.errorText());

    CommandLine out;
    if (parser.isSet(help)) {
        out.mode = CommandLine::Mode::Help;
        out.text = helpText(
            program,
            {{"The window",
              {{QStringLiteral("host"),
                QStringLiteral("Opens the window with <host> in Host Name, ready for Enter.")}}},
             {"Ranking without a window", {entryOf(rank), entryOf(file)}},
             {"Tracing without a window", {entryOf(trace)}},
             {"Watching hosts", watchHelp()},
             {"Ranking options",
              {entryOf(format), entryOf(by), entryOf(top), entryOf(path), entryOf(count),
               entryOf(timeout), entryOf(period), entryOf(size), entryOf(pace), entryOf(probeBy),
               entryOf(v4), entryOf(v6)}},
             {"Other", {entryOf(help), entryOf(showVersion)}}});
        return out;
    }
    if (parser.isSet(showVersion)) {
        out.mode = CommandLine::Mode::Version;
        out.text = QStringLiteral("%1 %2\n").arg(program, versionText());
        return out;
    }

    const QStringList hosts = parser.positionalArguments();
    if (hosts.size() > 1)
        return failure(program, QStringLiteral("one host at most, not %1: %2")
                                    .arg(hosts.size())
                                    .arg(hosts.join(QLatin1Char(' '))));
    if (parser.isSet(v4) && parser.isSet(v6))
        return failure(program, QStringLiteral("-4 and -6 do not go together"));
    out.family = parser.isSet(v4)   ? FamilyChoice::V4
                 : parser.isSet(v6) ? FamilyChoice::V6
                                    : FamilyChoice::Either;
    if (parser.isSet(trace)) {
        if (parser.isSet(rank) || parser.isSet(file))
            return failure(program, QStringLiteral("--trace does not go with --rank or --file"));
        for (const QCommandLineOption* ranking :
             {&by, &top, &path, &count, &timeout, &period, &size, &pace, &probeBy})
            if (parser.isSet(*ranking))
                return failure(program, QStringLiteral("%1 goes with --rank or --file, not --trace")
                                            .arg(optionName(*ranking)));
        if (!hosts.isEmpty())
            return failure(program,
                           QStringLiteral("--trace takes one host: %1").arg(hosts.first()));
        out.mode = CommandLine::Mode::Trace;
        out.host = parser.value(trace);
        if (out.host.isEmpty())
            return failure(program, QStringLiteral("--trace needs a host"));
        const QString formatName = parser.value(format);
        if (formatName == QLatin1String("json"))
            out.traceFormat = RankFormat::Json;
        else if (formatName != QLatin1String("text"))
            return failure(program,
                           QStringLiteral("--trace writes text or json, not '%1'").arg(formatName));
        return out;
    }
    if (!parser.isSet(rank) && !parser.isSet(file)) {
        for (const QCommandLineOption* only : {&format, &by, &top, &path, &v4, &v6, &count,
                                               &timeout, &period, &size, &pace, &probeBy})
            if (parser.isSet(*only))
                return failure(
                    program,
                    QStringLiteral("%1 goes with --rank or --file only").arg(optionName(*only)));
        out.host = hosts.value(0);
        return out;
    }
    if (parser.isSet(rank) && parser.isSet(file))
        return failure(program, QStringLiteral("--rank and --file do not go together"));

    out.mode = CommandLine::Mode::Rank;
    if (parser.isSet(rank)) {
        out.rank.url = parser.value(rank);
        if (out.rank.url.isEmpty())
            return failure(program, QStringLiteral("--rank needs the address of a page"));
    } else {
        out.rank.list = parser.value(file);
        if (out.rank.list.isEmpty())
            return failure(program, QStringLiteral("--file needs the name of a file, or -"));
    }
    if (!hosts.isEmpty())
        return failure(
            program, QStringLiteral("--%1 takes no host: %2")
                         .arg(parser.isSet(rank) ? QStringLiteral("rank") : QStringLiteral("file"),
                              hosts.first()));
    const QString formatName = parser.value(format);
    if (formatName == QLatin1String("csv"))
        out.rank.format = RankFormat::Csv;
    else if (formatName == QLatin1String("json"))
        out.rank.format = RankFormat::Json;
    else if (formatName != QLatin1String("text"))
        return failure(program,
                       QStringLiteral("--format is text, csv or json, not '%1'").arg(formatName));
    out.rank.byRate = parser.value(by) == QLatin1String(kByRate);
    out.rank.by = out.rank.byRate ? &kRankOrders[0] : orderNamed(parser.value(by));
    if (parser.isSet(path) && !out.rank.byRate)
        return failure(program, QStringLiteral("--path goes with --by rate only"));
    out.rank.path = parser.value(path);
    if (out.rank.byRate && out.rank.format == RankFormat::Json)
        return failure(program, QStringLiteral("--by rate writes text or csv, not json"));
    if (!out.rank.by)
        return failure(program,
                       QStringLiteral("--by is %1, not '%2'").arg(orderNames(), parser.value(by)));
    if (parser.isSet(top)) {
        bool number = false;
        const int n = parser.value(top).toInt(&number);
        if (!number || n < 1)
            return failure(program, QStringLiteral("--top needs a whole number from 1, not '%1'")
                                        .arg(parser.value(top)));
        out.rank.top = n;
    }
    // The knobs: each a whole number in its range.
    struct Knob {
        const QCommandLineOption& option;
        int least, most;
        std::function<void(int)> set;
    };
    const Knob knobs[] = {
        {count, 1, kMostEchoesPerRun, [&](int n) { out.rank.echoes = n; }},
        {timeout, 1, kLongestTimeoutMs, [&](int n) { out.rank.knobs.timeoutMs = n; }},
        {period, 0, kLongestPeriodMs,
         [&](int n) { out.rank.knobs.period = std::chrono::milliseconds(n); }},
        {size, 0, kLargestPayload, [&](int n) { out.rank.knobs.payloadBytes = n; }},
    };
    for (const Knob& knob : knobs) {
        if (!parser.isSet(knob.option))
            continue;
        const std::optional<int> n = wholeNumber(parser.value(knob.option), knob.least, knob.most);
        if (!n)
            return failure(program, QStringLiteral("%1 is a whole number from %2 to %3, not '%4'")
                                        .arg(optionName(knob.option))
                                        .arg(knob.least)
                                        .arg(knob.most)
                                        .arg(parser.value(knob.option)));
        knob.set(*n);
    }
    if (parser.isSet(pace)) {
        out.rank.startPace = paceFromText(parser.value(pace));
        if (!out.rank.startPace)
            return failure(program,
                           QStringLiteral("--pace is a number of ms from 0 to %1 in steps of "
                                          "0.001, not '%2'")
                               .arg(kSlowestPaceMs)
                               .arg(parser.value(pace)));
    }
    if (parser.isSet(probeBy)) {
        const QString probe = parser.value(probeBy);
        out.rank.probeColumn = true;
        if (probe == QLatin1String("icmp")) {
            out.rank.probe = ProbeChoice::Icmp;
        } else if (probe == QLatin1String("auto")) {
            out.rank.probe = ProbeChoice::Auto;
        } else if (probe == QLatin1String("tcp") || probe.startsWith(QLatin1String("tcp:"))) {
            out.rank.probe = ProbeChoice::Tcp;
            if (probe.size() > 3) {
                const std::optional<int> port = wholeNumber(probe.mid(4), 1, 65535);
                if (!port)
                    return failure(program,
                                   QStringLiteral("--probe tcp:<port> takes a port from 1 to "
                                                  "65535, not '%1'")
                                       .arg(probe.mid(4)));
                out.rank.tcpPort = static_cast<uint16_t>(*port);
            }
        } else {
            return failure(
                program,
                QStringLiteral("--probe is icmp, tcp, tcp:<port> or auto, not '%1'").arg(probe));
        }
    }
    return out;
}

} // namespace fathomer
