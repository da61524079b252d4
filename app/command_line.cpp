#include "app/command_line.h"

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

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    const QString program =
        arguments.isEmpty() ? QStringLiteral("fathomer") : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures how fast hosts answer ICMP echoes. Without --rank it opens "
                       "its window."));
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
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("With --rank: text (the default) or csv, "
                                                   "the rows of the history's CSV file."),
                                    QStringLiteral("format"), QStringLiteral("text"));
    const QCommandLineOption top(QStringLiteral("top"),
                                 QStringLiteral("With --rank: keeps the fastest <n> hosts."),
                                 QStringLiteral("n"));
    parser.addOptions({help, showVersion, rank, format, top});
    parser.addPositionalArgument(QStringLiteral("host"),
                                 QStringLiteral("Opens the window with <host> in Host Name, "
                                                "ready for Enter."),
                                 QStringLiteral("[host]"));

    if (!parser.parse(arguments))
        return failure(program, parser.errorText());

    CommandLine out;
    if (parser.isSet(help)) {
        out.mode = CommandLine::Mode::Help;
        // Without an application object Qt cannot name the program itself.
        out.text = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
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
    if (!parser.isSet(rank)) {
        for (const QCommandLineOption* only : {&format, &top})
            if (parser.isSet(*only))
                return failure(
                    program,
                    QStringLiteral("--%1 goes with --rank only").arg(only->names().constFirst()));
        out.host = hosts.value(0);
        return out;
    }

    out.mode = CommandLine::Mode::Rank;
    out.rank.url = parser.value(rank);
    if (out.rank.url.isEmpty())
        return failure(program, QStringLiteral("--rank needs the address of a page"));
    if (!hosts.isEmpty())
        return failure(program, QStringLiteral("--rank takes no host: %1").arg(hosts.first()));
    const QString formatName = parser.value(format);
    if (formatName == QLatin1String("csv"))
        out.rank.format = RankFormat::Csv;
    else if (formatName != QLatin1String("text"))
        return failure(program,
                       QStringLiteral("--format is text or csv, not '%1'").arg(formatName));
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
