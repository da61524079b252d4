// fathomer --rank URL: Ping all links on a page from the loopback server,
// with no window, and the ranking on standard output. In the process with
// fake echoes where the times must be known, and the real program on
// 127.0.0.x.

#include "support/process_memory.h"
#include "support/program_run.h"
#include "support/rank_rig.h"
#include "support/sanitized.h"
#include "support/simulated_internet.h"
#include "support/tiny_links.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace fathomer;
using testnet::HttpServer;

using testrig::Capture;
using testrig::kMirrors;
using testrig::kNoSuch;
using testrig::RankRig;

TEST(Rank, WritesTheHostsFastestFirstInEitherForm) {
    struct Case {
        RankFormat format;
        int top;
        const char* out;
    };
    const Case cases[] = {
        {RankFormat::Text, 0, "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n"},
        {RankFormat::Text, 2, "fast\t3\nmid\t10\n"},
        {RankFormat::Text, 99, "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n"},
        // The history's two columns first, then the figures of the JSON form.
        {RankFormat::Csv, 0,
         "host,average_ms,mean_ms,sent,received,loss_percent,min_ms,median_ms,max_ms,jitter_ms,"
         "status,probe\r\nfast,3,3,5,5,0,3,3,3,0,,icmp\r\nmid,10,10,5,5,0,10,10,10,0,,icmp\r\ntie-"
         "a,20,20,5,5,0,20,20,20,0,,icmp\r\ntie-b,20,20,5,5,0,20,20,20,0,,icmp\r\nslow,40,40,5,5,0,"
         "40,40,40,0,,icmp\r\nsilent,3000,,5,0,100,,,,,no answer,icmp\r\n"},
        {RankFormat::Csv, 3,
         "host,average_ms,mean_ms,sent,received,loss_percent,min_ms,median_ms,max_ms,jitter_ms,"
         "status,probe\r\nfast,3,3,5,5,0,3,3,3,0,,icmp\r\nmid,10,10,5,5,0,10,10,10,0,,icmp\r\ntie-"
         "a,20,20,5,5,0,20,20,20,0,,icmp\r\n"},
    };
    for (const bool ahead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", top " << c.top
                                            << (ahead ? ", measured ahead" : ""));
            RankRig r;
            r.echo.measuresAhead = ahead;
            EXPECT_EQ(r.run({{}, c.format, c.top}), kRankMeasured);
            EXPECT_EQ(r.out.bytes().toStdString(), c.out);
            // The host that did not resolve, once, with the resolver's reason,
            // and nothing else: standard error is no terminal here.
            EXPECT_EQ(r.err.bytes().toStdString(), kNoSuch);
        }
    }
}

TEST(Rank, ARunThatMeasuresNothingSaysWhy) {
    struct Case {
        const char* name;
        const char* page; // nullptr: the server answers 404
        bool echoes;
        int status;
        const char* err; // %1 stands for the page's address
    };
    const Case cases[] = {
        {"a page that cannot be fetched", nullptr, true, kRankFailed,
         "fathomer: Could not fetch %1: the server answered with HTTP status 404\n"},
        {"a page without links", "<p>no mirrors today</p>", true, kRankNothingMeasured,
         "fathomer: the page links to no http, ftp or https host\n"},
        {"a page whose links name no host", "see http://", true, kRankNothingMeasured,
         "fathomer: the page links to no http, ftp or https host\n"},
        {"a page whose hosts do not resolve", "http://nosuch/ ftp://nowhere/", true,
         kRankNothingMeasured,
         "fathomer: Winsock Error 11001: The page links to \"nosuch\", which could not be "
         "resolved: Name or service not known\n"
         "fathomer: Winsock Error 11001: The page links to \"nowhere\", which could not be "
         "resolved: Name or service not known\n"},
        {"no ICMP socket", kMirrors, false, kRankFailed,
         "fathomer: Unable to Create File Handle: not permitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RankRig r(c.page ? c.page : "");
        r.echo.openFails = !c.echoes;
        RankRequest request;
        request.url = r.server.url(c.page ? "/list" : "/missing");
        EXPECT_EQ(r.run(request), c.status);
        EXPECT_TRUE(r.out.bytes().isEmpty()) << r.out.bytes().toStdString();
        EXPECT_EQ(r.err.bytes().toStdString(),
                  QString::fromLatin1(c.err).replace("%1", request.url).toStdString());
        if (!c.echoes) {
            EXPECT_EQ(r.server.requests(), 0) << "the page is not fetched for nothing";
        }
    }
}

// The mirrors of kMirrors as a list, with what lists hold besides hosts.
constexpr const char* kMirrorList = "# mirrors, fastest unknown\n"
                                    "slow\n"
                                    "fast   # the one we hope for\n"
                                    "\r\n"
                                    "   tie-a\r\n"
                                    "\n"
                                    "nosuch\n"
                                    "https://mid/pub\n"
                                    "fast\n"
                                    "\t# an indented comment\n"
                                    "tie-b\tsecond word\n"
                                    "silent";

TEST(Rank, APageAFileAndStandardInputRankTheSameWay) {
    QTemporaryFile listFile;
    ASSERT_TRUE(listFile.open());
    listFile.write(kMirrorList);
    listFile.close();
    const std::string inList =
        QString(kNoSuch).replace("The page links to", "The list names").toStdString();
    struct Case {
        const char* what;
        QString list; // empty: the page
        const char* input;
        int status;
        std::string out, err;
    };
    const std::string ranking = "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n";
    const Case cases[] = {
        {"the page", {}, "", kRankMeasured, ranking, kNoSuch},
        {"a file", listFile.fileName(), "", kRankMeasured, ranking, inList},
        {"standard input", "-", kMirrorList, kRankMeasured, ranking, inList},
        {"a list of comments only", "-", "# nothing\n\n  # here\n", kRankNothingMeasured, "",
         "fathomer: standard input names no host\n"},
        {"a list of names that do not resolve", "-", "nosuch\nnosuch\n", kRankNothingMeasured, "",
         inList},
        {"a file that is not there", "/nonexistent/hosts", "", kRankFailed, "",
         "fathomer: Could not read /nonexistent/hosts: No such file or directory\n"},
    };
    for (const bool ahead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (ahead ? ", measured ahead" : ""));
            RankRig r;
            r.echo.measuresAhead = ahead;
            std::FILE* input =
                *c.input ? ::fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r")
                         : stdin;
            RankRequest request;
            request.list = c.list;
            EXPECT_EQ(r.run(request, false, input), c.status);
            if (input != stdin)
                std::fclose(input);
            EXPECT_EQ(r.out.bytes().toStdString(), c.out);
            EXPECT_EQ(r.err.bytes().toStdString(), c.err);
        }
    }
}

// A line of a list names one host at most, its first word's, whatever the
// word's path holds (another link, say) and whatever words follow it; a
// scheme written twice names no second host either.
TEST(Rank, ALineOfAListNamesOneHost) {
    const char* list = "fast/http://mid/\nhttps://slow/pub/ftp://tie-a/ more words http://tie-b/\n"
                       "ftp://ftp://mid/\nhttps://https://tie-a/\n";
    RankRig r;
    std::FILE* input = ::fmemopen(const_cast<char*>(list), std::strlen(list), "r");
    RankRequest request;
    request.list = "-";
    EXPECT_EQ(r.run(request, false, input), kRankMeasured);
    std::fclose(input);
    EXPECT_EQ(r.out.bytes().toStdString(), "fast\t3\nslow\t40\n");
}

namespace {

// Whether `bytes` (UTF-8) hold a control character other than a tab or a
// line end: C0, DEL, or C1 as UTF-8 encodes it.
bool steersATerminal(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7f)
            return true;
        if (b == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xa0)
            return true;
    }
    return false;
}

} // namespace

// A host with a control character in it names no host, whatever comes before
// it: none is measured, and what the run says of them cannot steer the
// terminal or set its title or its clipboard.
TEST(Rank, AHostsControlCharactersNameNoHostAndCannotSteerTheTerminal) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"198.19.1.5\0\x1b]52;c;ZWNobyBQV05FRA==\a"s,
         R"(198.19.1.5\x00\x1b]52;c;ZWNobyBQV05FRA==\x07)"},
        {"fast\0\x1b[2J\x1b]0;OWNED-TITLE\a"s, R"(fast\x00\x1b[2J\x1b]0;OWNED-TITLE\x07)"},
        {"\0fast"s, R"(\x00fast)"},
        {"bad\x1b[2J\r\x9b\x31mhost", R"(bad\x1b[2J\x0d\x9b1mhost)"},
        {"two\r\nlines\tand a tab", R"(two\x0d\x0alines\x09and)"},
        {"del\x7fhost", R"(del\x7fhost)"},
        {"c1\x85\x9d\x9fhost", R"(c1\x85\x9d\x9fhost)"},
    };
    std::string page = "http://fast/ ";
    std::string expectedErr;
    for (const auto& [host, shown] : hosts) {
        page += "<a href=\"http://" + host + "/\">x</a>\n";
        expectedErr += "fathomer: Winsock Error 11001: The page links to \"" + shown +
                       "\", which could not be resolved: A host name cannot hold a control "
                       "character.\n";
    }
    // Bytes above 127 that are no control character are a name like any other.
    page += "http://caf\xe9/";
    const std::vector<std::pair<RankFormat, std::string>> formats = {
        {RankFormat::Text, "fast\t3\ncaf\xc3\xa9\t3\n"},
        {RankFormat::Csv,
         "host,average_ms,mean_ms,sent,received,loss_percent,min_ms,median_ms,max_ms,jitter_ms,"
         "status,probe\r\nfast,3,3,5,5,0,3,3,3,0,,icmp\r\ncaf\xc3\xa9,3,3,5,5,0,3,3,3,0,,icmp\r\n"},
        {RankFormat::Json, ""},
    };
    for (const bool ahead : {false, true}) {
        for (const auto& [format, out] : formats) {
            SCOPED_TRACE(testing::Message()
                         << "format " << int(format) << (ahead ? ", measured ahead" : ""));
            RankRig r(page);
            r.echo.measuresAhead = ahead;
            r.sockets.hosts.insert(QString::fromLatin1("caf\xe9"), {10, 0, 0, 1});
            // What a C string would make of the first host is a name known here.
            r.sockets.hosts.insert(QStringLiteral("198.19.1.5"), {198, 19, 1, 5});
            RankRequest request;
            request.format = format;
            EXPECT_EQ(r.run(request), kRankMeasured);
            if (format == RankFormat::Json) {
                // Every host, each with exactly the text the page gave.
                const QJsonArray rows = QJsonDocument::fromJson(r.out.bytes()).array();
                QStringList named;
                for (const QJsonValue& row : rows)
                    named << row[QLatin1String("host")].toString();
                QStringList given = {QStringLiteral("fast"), QString::fromLatin1("caf\xe9")};
                for (const auto& [host, shown] : hosts)
                    given << QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size()))
                                 .section(QLatin1Char(' '), 0, 0);
                named.sort();
                given.sort();
                EXPECT_EQ(named, given);
            } else {
                EXPECT_EQ(r.out.bytes().toStdString(), out);
            }
            EXPECT_EQ(r.err.bytes().toStdString(), expectedErr);
            EXPECT_FALSE(steersATerminal(r.out.bytes() + r.err.bytes()));
            for (const FakeEcho::Request& sent : r.echo.requestsNow())
                EXPECT_EQ(sent.destination, IpAddress(10, 0, 0, 1))
                    << "only fast's address is measured";
        }
    }
}

// A ranking the output could not take is lost: the run says so and fails.
TEST(Rank, AnOutputThatCannotBeWrittenFailsTheRun) {
    for (const RankFormat format : {RankFormat::Text, RankFormat::Csv}) {
        RankRig r;
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        RankRequest request;
        request.format = format;
        EXPECT_EQ(r.run(request, false, stdin, full), kRankFailed);
        std::fclose(full);
        EXPECT_EQ(r.err.bytes().toStdString(),
                  std::string(kNoSuch) +
                      "fathomer: Could not write the ranking: No space left on device\n");
    }
}

// A name the system had no descriptors to look up may be the best host of
// all: the ranking of the others is written, and the run is a failure that
// says why, whether the name was looked up at its turn or ahead of it.
TEST(Rank, ANameTheSystemCouldNotLookUpFailsTheRun) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "measured ahead" : "one by one");
        RankRig r;
        r.echo.measuresAhead = ahead;
        r.sockets.lookupDetail = QStringLiteral("Too many open files");
        r.sockets.lookupOutOfResources = true;
        EXPECT_EQ(r.run({}), kRankFailed);
        EXPECT_EQ(r.out.bytes().toStdString(),
                  "fast\t3\nmid\t10\ntie-a\t20\ntie-b\t20\nslow\t40\nsilent\t3000\n");
        EXPECT_EQ(r.err.bytes().toStdString(),
                  "fathomer: Winsock Error 11001: The page links to \"nosuch\", which could not be "
                  "resolved: Too many open files\n"
                  "fathomer: The ranking lacks a host the system had no resources to look up: "
                  "Too many open files\n");
    }
}

TEST(Rank, OnATerminalAProgressBarStandsBelowTheMessagesAndGoesAtTheEnd) {
    RankRig r;
    EXPECT_EQ(r.run({}, true), kRankMeasured);
    const QByteArray err = r.err.bytes();
    const QByteArray erase = "\r\x1b[K";
    EXPECT_TRUE(err.startsWith(erase + "Fetching " + r.server.url("/list").toUtf8() + " ..."))
        << err.toStdString();
    // Once the walk has begun, the bar: hosts measured of those found, and
    // the host being measured.
    EXPECT_TRUE(QString::fromUtf8(err).contains(
        QRegularExpression(QStringLiteral("\\[[#.]{30}\\] [0-7]/[1-7]  [a-z-]+\\r"))))
        << err.toStdString();
    // The message takes the bar's place on a line of its own.
    EXPECT_TRUE(err.contains(erase + kNoSuch)) << err.toStdString();
    EXPECT_TRUE(err.endsWith(erase)) << "the bar is erased at the end";
    EXPECT_EQ(r.out.bytes().count('\n'), 6) << "the ranking itself is the same";
}

// --- the real program --------------------------------------------------------

namespace {

using testrig::Outcome;

// `fathomer --rank` with no display of any kind in its environment.
Outcome rankWithoutDisplay(const QStringList& arguments) {
    return testrig::runWithoutDisplay(QStringList{QStringLiteral("--rank")} + arguments, 120000);
}

} // namespace

TEST(RankProgram, RanksLoopbackHostsWithNoDisplay) {
    HttpServer server;
    const std::string tooLong(254, 'a'); // one more than a name can have
    server.route("/list", HttpServer::page("<a href=\"http://127.0.0.1/\">1</a> http://127.0.0.2/ "
                                           "http://" +
                                           tooLong + "/ ftp://127.0.0.3/pub\n"));
    const QString url = server.url("/list");
    const Outcome all = rankWithoutDisplay({url});
    if (all.status == kRankFailed &&
        all.err.contains(QLatin1String("Unable to Create File Handle")))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << all.err.toStdString();

    EXPECT_EQ(all.status, kRankMeasured) << all.err.toStdString();
    const QStringList rows = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << all.out.toStdString();
    QStringList hosts;
    int previous = -1;
    for (const QString& row : rows) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(127\\.0\\.0\\.[123])\\t(\\d+)$")).match(row);
        ASSERT_TRUE(m.hasMatch()) << row.toStdString();
        hosts << m.captured(1);
        EXPECT_GE(m.captured(2).toInt(), previous) << "fastest first";
        previous = m.captured(2).toInt();
    }
    hosts.sort();
    EXPECT_EQ(hosts, QStringList({"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    // The host that does not resolve, in one line, named once (cut short);
    // no progress bar, since standard error is a pipe here.
    EXPECT_EQ(all.err.toStdString(),
              "fathomer: Winsock Error 11001: The page links to \"" + tooLong.substr(0, 253) +
                  "\u2026\", which could not be resolved: The host name is longer than the 253 "
                  "characters a name can have.\n");

    const Outcome csv = rankWithoutDisplay({url, "--format", "csv", "--top", "2"});
    EXPECT_EQ(csv.status, kRankMeasured);
    const QStringList records = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 3) << csv.out.toStdString();
    EXPECT_EQ(records[0], "host,average_ms,mean_ms,sent,received,loss_percent,min_ms,median_ms,"
                          "max_ms,jitter_ms,status,probe");

    const Outcome missing = rankWithoutDisplay({server.url("/missing")});
    EXPECT_EQ(missing.status, kRankFailed);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err.toStdString(), "fathomer: Could not fetch " +
                                             server.url("/missing").toStdString() +
                                             ": the server answered with HTTP status 404\n");
}

// A run without a window loads no platform plugin: looked at while it reads
// its list from a pipe, the program has none mapped, and it ranks as ever.
TEST(RankProgram, NeedsNoPlatformPlugin) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FATHOMER_BINARY), {QStringLiteral("-f"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted());
    p.write("127.0.0.1\n");
    ASSERT_TRUE(p.waitForBytesWritten());
    // Set up, and reading the rest of the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ifstream maps("/proc/" + std::to_string(p.processId()) + "/maps");
    std::string platformPlugins;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/platforms/") != std::string::npos)
            platformPlugins += line + "\n";
    EXPECT_EQ(platformPlugins, "");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == kRankFailed && err.contains(QLatin1String("Unable to Create File Handle")))
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << err.toStdString();
    EXPECT_EQ(p.exitCode(), kRankMeasured) << err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardOutput()).startsWith(QLatin1String("127.0.0.1\t")));
}

TEST(RankProgram, CtrlCErasesTheBarWritesTheRankingSoFarAndExits130) {
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
        GTEST_SKIP() << why;
    // Two hosts answer, the third never: the walk waits on it when Ctrl-C comes.
    const testnet::SimulatedInternet internet(
        {{"198.18.0.11", 5}, {"198.18.0.12", 10}, {"198.18.0.13", -1}, {"198.18.0.14", 5}});
    QTemporaryFile list;
    ASSERT_TRUE(list.open());
    list.write("198.18.0.11\n198.18.0.12\n198.18.0.13\n198.18.0.14\n");
    list.close();

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    int terminal = -1;
    winsize size{24, 100, 0, 0};
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard error is the terminal, standard output a pipe, as in
        // `fathomer -f list > ranking`.
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const QByteArray path = list.fileName().toLocal8Bit();
        ::execlp("ip", "ip", "netns", "exec", internet.ns().name().c_str(), FATHOMER_BINARY, "-f",
                 path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);

    // What the terminal shows, read until `until` holds or time is up.
    QByteArray screen;
    const auto readScreen = [&](const std::function<bool()>& until) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!until() && std::chrono::steady_clock::now() < end) {
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, n);
        }
    };
    // The bar names the host the walk waits for, with the host after it
    // measured ahead: three of four done.
    readScreen([&] { return screen.contains("3/4  198.18.0.13"); });
    ASSERT_TRUE(screen.contains("3/4  198.18.0.13")) << screen.toStdString();
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    readScreen([] { return false; });
    ::close(terminal);
    QByteArray ranking;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        ranking.append(buffer, n);
    ::close(out[0]);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kRankInterrupted) << screen.toStdString();
    // The hosts measured by then, fastest first: those shown before it and
    // the one after it, measured ahead.
    const QStringList rows =
        QString::fromLatin1(ranking).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList hosts;
    int previous = -1;
    for (const QString& row : rows) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(198\\.18\\.0\\.1[1-4])\\t(\\d+)$")).match(row);
        ASSERT_TRUE(m.hasMatch()) << ranking.toStdString();
        hosts << m.captured(1);
        EXPECT_GE(m.captured(2).toInt(), previous) << "fastest first: " << ranking.toStdString();
        previous = m.captured(2).toInt();
    }
    hosts.sort();
    EXPECT_EQ(hosts, QStringList({"198.18.0.11", "198.18.0.12", "198.18.0.14"}))
        << ranking.toStdString();
    // The bar erased, and in its place the word that the ranking is partial.
    const QByteArray erase = "\r\x1b[K";
    const qsizetype last = screen.lastIndexOf(erase);
    ASSERT_GE(last, 0) << screen.toStdString();
    EXPECT_TRUE(
        screen.mid(last).startsWith(erase + "fathomer: interrupted: the ranking is partial"))
        << screen.mid(last).toStdString();
    EXPECT_FALSE(QString::fromLatin1(screen.mid(last)).contains(QRegularExpression("\\[[#.]")))
        << "no bar after the erase: " << screen.mid(last).toStdString();
}

// Output the program could not write is an error, on standard error and in
// the exit status: a full disk, or standard output closed (where a socket
// opened later must not take its place).
TEST(RankProgram, OutputThatCannotBeWrittenIsAnError) {
    HttpServer server;
    server.route("/list", HttpServer::page("http://127.0.0.1/\n"));
    struct Case {
        QStringList arguments;
        const char* redirect;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"},
         "> /dev/full",
         "fathomer: Could not write to standard output: No space left on device\n"},
        {{"--version"},
         ">&-",
         "fathomer: Could not write to standard output: Bad file descriptor\n"},
        {{"--rank", server.url("/list")},
         ">&-",
         "fathomer: Could not write the ranking: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(' ') + ' ' + c.redirect).toStdString());
        const Outcome o = testrig::runWithoutDisplay(c.arguments, 30000, c.redirect);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.toStdString(), c.err);
    }
    EXPECT_EQ(server.requests(), 0) << "a ranking with nowhere to go is not measured";
}

// However few descriptors the system grants, a run ends soon, with a message
// where it could not measure (never a hang, never an abort): each limit runs
// out at another step (Qt's set-up, the page's transfer, the resolver, the
// ICMP socket, the prober's wake-up).
TEST(RankProgram, EndsWhateverTheLimitOnOpenFiles) {
    // The sanitizers' runtime needs descriptors of its own, and ends the
    // program with its own report (exit 1) when it has none.
    if (testrig::kUnderAddressSanitizer)
        GTEST_SKIP() << "a sanitized build cannot run short of descriptors cleanly";
    const struct {
        const char* what;
        const char* page;
        // Some limit leaves descriptors for everything but a host's ICMP
        // handle: its look-up needs none.
        bool onlyTheHandleShort;
    } pages[] = {
        {"names the system looks up", "http://127.0.0.1/ http://127.0.0.2/\n", false},
        {"IPv6 addresses, looked up by no one", "http://[::1]/ http://[::1]:80/x\n", true},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        HttpServer server;
        server.route("/list", HttpServer::page(page.page));
        bool handleShort = false;
        for (int limit = 4; limit <= 16; ++limit) {
            SCOPED_TRACE(limit);
            const QString n = QString::number(limit);
            const Outcome o = testrig::runWithoutDisplay({"--rank", server.url("/list")}, 60000, {},
                                                         {"prlimit", "--nofile=" + n + ':' + n});
            ASSERT_NE(o.status, -1) << "it ended, and not by a signal";
            // With descriptors inherited from whoever runs the test, the lowest
            // limits may leave the loader no room for the libraries: the program
            // never ran.
            if (o.status == 127 && o.err.contains(QLatin1String("error while loading shared")))
                continue;
            // Never "nothing to measure": the page has two hosts, and a look-up
            // or an ICMP handle that found no descriptor says nothing of them.
            EXPECT_TRUE(o.status == kRankMeasured || o.status == kRankFailed)
                << o.status << ": " << o.err.toStdString();
            if (o.status != kRankMeasured) {
                EXPECT_FALSE(o.err.isEmpty()) << "a run that measured nothing says why";
            }
            handleShort =
                handleShort || o.err.contains(QLatin1String("]: Unable to Create File Handle"));
        }
        if (page.onlyTheHandleShort) {
            EXPECT_TRUE(handleShort) << "no limit left only the hosts' ICMP handles short";
        }
    }
}

// The window needs a display; without one the program says so, and that
// --rank needs none, instead of aborting.
TEST(StartWithoutDisplay, SaysADisplayIsNeeded) {
    const Outcome o = testrig::runWithoutDisplay({"127.0.0.1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QLatin1String("the window needs a display"))) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QLatin1String("fathomer --rank URL needs none")))
        << o.err.toStdString();
}

// Addresses that are no host's are never sent an echo: a page of only those
// measured nothing, and says so in its exit status; JSON names each with why.
TEST(Rank, APageOfAddressesThatAreNoHostsMeasuresNothing) {
    const char* page =
        "http://224.0.0.1/ http://0.0.0.0/ http://255.255.255.255/ http://239.1.2.3/";
    for (const bool ahead : {false, true}) {
        for (const RankFormat format : {RankFormat::Text, RankFormat::Csv, RankFormat::Json}) {
            SCOPED_TRACE(testing::Message()
                         << "format " << int(format) << (ahead ? ", measured ahead" : ""));
            RankRig r(page);
            r.echo.measuresAhead = ahead;
            for (const char* address : {"224.0.0.1", "0.0.0.0", "255.255.255.255", "239.1.2.3"}) {
                const QStringList parts = QString::fromLatin1(address).split('.');
                r.sockets.hosts.insert(QString::fromLatin1(address),
                                       {uint8_t(parts[0].toInt()), uint8_t(parts[1].toInt()),
                                        uint8_t(parts[2].toInt()), uint8_t(parts[3].toInt())});
            }
            RankRequest request;
            request.format = format;
            EXPECT_EQ(r.run(request), kRankNothingMeasured);
            EXPECT_TRUE(r.echo.requestsNow().empty());
            if (format == RankFormat::Json) {
                const QJsonArray rows = QJsonDocument::fromJson(r.out.bytes()).array();
                ASSERT_EQ(rows.size(), 4);
                for (const QJsonValue& row : rows) {
                    EXPECT_TRUE(row[QLatin1String("status")].toString().startsWith("not sent"))
                        << row[QLatin1String("status")].toString().toStdString();
                    EXPECT_TRUE(row[QLatin1String("average")].isNull());
                }
            } else {
                EXPECT_TRUE(r.out.bytes().isEmpty()) << r.out.bytes().toStdString();
            }
        }
    }
}

// The real program on a page of millions of distinct tiny links: what the
// work ahead holds stays within a small multiple of the page, however far
// ahead the scan could read while the first hosts are measured. The run is
// ended by SIGINT once the page is in and the scan has had seconds to run.
TEST(RankProgram, MillionsOfTinyLinksHoldNoMoreThanASmallMultipleOfThePage) {
    constexpr size_t kPage = size_t{60} << 20;
    HttpServer server;
    server.route("/one", HttpServer::page("http://127.0.0.1/\n"));
    server.route("/tiny", HttpServer::page(testrig::pageOfTinyLinks(kPage)));
    // The program's peak resident memory, in bytes, from wait4; -1 where it
    // did not end by itself. `interruptOnceAbove`: SIGINT once its resident
    // memory passed that many bytes and three seconds more went by.
    const auto peakOf = [&](const char* path, long long interruptOnceAbove) -> long long {
        const QByteArray url = server.url(path).toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            ::execl(FATHOMER_BINARY, FATHOMER_BINARY, "--rank", url.constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child < 0)
            return -1;
        if (interruptOnceAbove > 0) {
            const std::string status = "/proc/" + std::to_string(child) + "/status";
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < end) {
                std::ifstream in(status);
                long long rss = 0;
                for (std::string line; std::getline(in, line);)
                    if (line.rfind("VmRSS:", 0) == 0)
                        rss = std::stoll(line.substr(6)) * 1024;
                if (rss == 0 || rss > interruptOnceAbove)
                    break;
                ::usleep(20'000);
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ::kill(child, SIGINT);
        }
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
            return -1;
        return static_cast<long long>(usage.ru_maxrss) * 1024;
    };
    const long long base = peakOf("/one", 0);
    ASSERT_GT(base, 0);
    const long long peak = peakOf("/tiny", base + static_cast<long long>(kPage));
    ASSERT_GT(peak, 0) << "the program ended, and not by a signal";
    const long long grew = peak - base;
    std::printf("[ tiny links ] %zu MiB page, --rank: the process grew by at most %lld MiB at its "
                "peak\n",
                kPage >> 20, grew >> 20);
    if (testrig::kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(grew, static_cast<long long>(2 * kPage + (size_t{64} << 20)))
            << "twice the page and a fixed allowance";
    }
}

namespace {

// A whole run of the program as a child: what it wrote, how it ended, its
// peak resident memory, and how long it took to end after the test's signal.
struct ChildRun {
    int status = -1; // the exit status; -1 when it did not end by itself
    std::string out, err;
    long long peakBytes = 0;
    double secondsAfterSignal = -1;
};

// Runs the program with `arguments` (inside `ns` when given), its standard
// input `input` (-1: /dev/null), and sends `signal` after `signalAfter`,
// or once `ready` holds of what it wrote to standard error so far. A child
// that passes 1 GiB resident or runs for 60 s is killed: the machine is
// shared.
ChildRun runChild(const std::vector<std::string>& arguments, int input, int signal,
                  std::chrono::milliseconds signalAfter,
                  const std::function<bool(const std::string&)>& ready = {},
                  const std::string& ns = {}) {
    char outPath[] = "/tmp/fathomer-outXXXXXX";
    char errPath[] = "/tmp/fathomer-errXXXXXX";
    const int outFd = ::mkstemp(outPath);
    const int errFd = ::mkstemp(errPath);
    std::vector<std::string> command;
    if (!ns.empty())
        command = {"ip", "netns", "exec", ns};
    command.push_back(FATHOMER_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> argv;
        for (std::string& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    const auto readAll = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ChildRun r;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> signalled;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t ended = ::wait4(child, &status, WNOHANG, &usage);
        if (ended == child)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!signalled && signal != 0 &&
            (ready ? ready(readAll(errPath)) : now - start >= signalAfter)) {
            ::kill(child, signal);
            signalled = std::chrono::steady_clock::now();
        }
        std::ifstream statusFile("/proc/" + std::to_string(child) + "/status");
        long long rss = 0;
        for (std::string line; std::getline(statusFile, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stoll(line.substr(6)) * 1024;
        if (rss > (1ll << 30) || now - start > std::chrono::seconds(60)) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            r.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
            r.err = readAll(errPath);
            ::unlink(outPath);
            ::unlink(errPath);
            return r;
        }
        ::usleep(10'000);
    }
    if (signalled)
        r.secondsAfterSignal =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *signalled).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    r.out = readAll(outPath);
    r.err = readAll(errPath);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outPath);
    ::unlink(errPath);
    return r;
}

// A page of distinct tiny names the resolver refuses at once, without
// asking anyone: the walk never waits.
std::string pageOfRefusedNames(size_t size) {
    std::string page;
    char link[32];
    for (unsigned i = 0; page.size() < size; ++i)
        page.append(link,
                    static_cast<size_t>(std::snprintf(link, sizeof link, "http://\x01%x/\n", i)));
    return page;
}

// The rows of a text ranking, each its fields.
std::vector<QStringList> rowsOf(const std::string& out) {
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.split('\t'));
    return rows;
}

} // namespace

// How a run ends whatever it is doing, what it holds meanwhile, and what it
// writes: each case a fault the whole program once had.
TEST(RankProgram, EndsOnASignalInBoundedMemoryAndWritesWhatWasAskedFor) {
    const bool namespaces = testnet::whyNoNamespaces().empty();
    // A FIFO's writer whose reader went is told so, not ended.
    std::signal(SIGPIPE, SIG_IGN);
    HttpServer server;
    server.route("/refused", HttpServer::page(pageOfRefusedNames(size_t{20} << 20)));
    int openPipe[2];
    ASSERT_EQ(::pipe(openPipe), 0);
    ASSERT_EQ(::write(openPipe[1], "127.0.0.1\n", 10), 10); // and the pipe stays open
    char fifoFolder[] = "/tmp/fathomer-fifoXXXXXX";
    ASSERT_NE(::mkdtemp(fifoFolder), nullptr);
    const std::string fifo = std::string(fifoFolder) + "/hosts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for writing only once the program opens it for reading.
    std::thread fifoWriter([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        [[maybe_unused]] const ssize_t n = ::write(fd, "127.0.0.1\n", 10);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::close(fd);
    });
    QTemporaryFile silentFirst;
    ASSERT_TRUE(silentFirst.open());
    silentFirst.write("198.18.0.13\n198.18.0.11\n198.18.0.12\n198.18.0.14\n");
    silentFirst.close();
    std::optional<testnet::SimulatedInternet> internet;
    if (namespaces)
        internet.emplace(std::vector<testnet::SimulatedHost>{
            {"198.18.0.11", 5}, {"198.18.0.12", 10}, {"198.18.0.13", -1}, {"198.18.0.14", 5}});

    using std::chrono::milliseconds;
    const auto interrupted = [](const ChildRun& r) {
        EXPECT_EQ(r.status, kRankInterrupted)
            << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        EXPECT_GE(r.secondsAfterSignal, 0);
        EXPECT_LT(r.secondsAfterSignal, 1.0) << "ended within a second of the signal";
    };
    struct Case {
        const char* what;
        std::function<ChildRun()> run;
        std::function<void(const ChildRun&)> check;
        bool needsNamespaces = false;
    };
    const Case cases[] = {
        {"SIGINT while a page of names refused at once is walked",
         [&] {
             return runChild({"--rank", server.url("/refused").toStdString()}, -1, SIGINT, {},
                             [](const std::string& err) {
                                 // Well into the walk, the names ahead of it.
                                 return std::count(err.begin(), err.end(), '\n') > 100'000;
                             });
         },
         interrupted},
        {"a list without end, /dev/zero",
         [&] {
             return runChild({"-f", "/dev/zero"}, -1, 0, {});
         },
         [](const ChildRun& r) {
             EXPECT_EQ(r.status, kRankFailed);
             EXPECT_EQ(r.err,
                       "fathomer: Could not read /dev/zero: the list is larger than 64 MiB\n");
             if (testrig::kResidentMemoryIsTheProgramsOwn) {
                 EXPECT_LT(r.peakBytes, 512ll << 20) << "bounded by the list's limit";
             }
         }},
        {"SIGTERM while standard input is a pipe that stays open",
         [&] {
             return runChild({"-f", "-"}, openPipe[0], SIGTERM, milliseconds(500));
         },
         interrupted},
        {"SIGINT while a FIFO stays open",
         [&] {
             return runChild({"-f", fifo}, -1, SIGINT, milliseconds(500));
         },
         interrupted},
        {"SIGINT while the walk waits on a silent first host, the others measured ahead",
         [&] {
             return runChild({"-f", silentFirst.fileName().toStdString()}, -1, SIGINT,
                             milliseconds(1500), {}, internet ? internet->ns().name() : "");
         },
         [&](const ChildRun& r) {
             interrupted(r);
             QStringList hosts;
             for (const QStringList& row : rowsOf(r.out))
                 hosts << row.value(0);
             hosts.sort();
             EXPECT_EQ(hosts, QStringList({"198.18.0.11", "198.18.0.12", "198.18.0.14"}))
                 << r.out << r.err;
         },
         true},
    };
    std::string noEchoes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNamespaces && !namespaces) {
            std::printf("[ skipped ] %s: %s\n", c.what, testnet::whyNoNamespaces().c_str());
            continue;
        }
        const ChildRun r = c.run();
        if (r.status == kRankFailed &&
            r.err.find("Unable to Create File Handle") != std::string::npos) {
            noEchoes = r.err;
            break;
        }
        c.check(r);
    }
    // The FIFO's writer waits for a reader until one comes.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ::close(openPipe[0]);
    ::close(openPipe[1]);
    fifoWriter.join();
    ::unlink(fifo.c_str());
    ::rmdir(fifoFolder);
    if (!noEchoes.empty())
        GTEST_SKIP() << "ICMP echoes are not permitted here: " << noEchoes;
}
