#include "app/command_line.h"

#include "app/watch_command.h"
#include "platform/toolkit/toolkit.h"

#include <QCommandLineParser>
#include <QFileInfo>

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
        QStringLiteral("Pings every host the page at <url> links to, without a window, and "
                       "writes them fastest first: the host, a tab, its average in ms."),
        QStringLiteral("url"));
    const QCommandLineOption file(
        {QStringLiteral("f"), QStringLiteral("file")},
        QStringLiteral("The same for the hosts <file> lists, one a line (# comments and blank "
                       "lines skipped); - reads standard input."),
        QStringLiteral("file"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("text (the default), csv (the rows of the history's CSV file) or json "
                       "(every host with its figures and samples)."),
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
    const QCommandLineOption v4(QStringLiteral("4"),
                                QStringLiteral("Measures a name at its IPv4 address only."));
    const QCommandLineOption v6(
        QStringLiteral("6"),
        QStringLiteral("Measures a name at its IPv6 address only (by default a name is measured "
                       "at its IPv4 address, and at its IPv6 one when it has none)."));
    parser.addOptions({help, showVersion, rank, file, format, by, top, path, v4, v6});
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
             {"Watching hosts", watchHelp()},
             {"Ranking options",
              {entryOf(format), entryOf(by), entryOf(top), entryOf(path), entryOf(v4),
               entryOf(v6)}},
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
    if (!parser.isSet(rank) && !parser.isSet(file)) {
        for (const QCommandLineOption* only : {&format, &by, &top, &path, &v4, &v6})
            if (parser.isSet(*only)) {
                const QString name = only->names().constLast();
                return failure(
                    program,
                    QStringLiteral("%1%2 goes with --rank or --file only")
                        .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
            }
        out.host = hosts.value(0);
        return out;
    }
    if (parser.isSet(rank) && parser.isSet(file))
        return failure(program, QStringLiteral("--rank and --file do not go together"));
    if (parser.isSet(v4) && parser.isSet(v6))
        return failure(program, QStringLiteral("-4 and -6 do not go together"));
    out.family = parser.isSet(v4)   ? FamilyChoice::V4
                 : parser.isSet(v6) ? FamilyChoice::V6
                                    : FamilyChoice::Either;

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
    return out;
}

} // namespace fathomer
