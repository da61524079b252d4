// The command line: what each form of it asks for, the real program's
// answers without a display, and a host from it waiting in Host Name.

#include "app/command_line.h"
#include "app/start_window.h"
#include "support/form_rig.h"
#include "support/program_run.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace fathomer;
using Mode = CommandLine::Mode;

namespace {

// Splits at spaces and drops empty parts, so a line here can hold neither an empty argument nor
// one with a space in it; nothing is unquoted. "fathomer -- -odd" gives three words, and "--rank="
// stays a single word with nothing after its equals sign.
QStringList words(const char* line) {
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

using testrig::Outcome;
using testrig::runWithoutDisplay;

} // namespace

// Every field of the result is compared for every row, so an option that disturbs a setting it
// does not own fails here too.
TEST(CommandLine, EachFormAsksForItsMode) {
    struct Case {
        const char* line;
        Mode mode;
        // The defaults from here down are what the parser must leave when the line does not set a
        // field. A row therefore spells out only what its line changes: "fathomer -h
        // mirror.example" gives no host, so the host must stay empty although the line names one.
        const char* host = "";
        const char* url = "";
        RankFormat format = RankFormat::Text;
        // 0 means that no --top was given. It cannot be confused with a typed value, as the option
        // takes whole numbers from 1 and "--top 0" is an error.
        int top = 0;
        const char* list = "";
        const char* by = "average";
    };
    const Case cases[] = {
        {"fathomer", Mode::Window},
        {"fathomer mirror.example", Mode::Window, "mirror.example"},
        {"fathomer -- -odd", Mode::Window, "-odd"},
        {"fathomer --help", Mode::Help},
        {"fathomer -h mirror.example", Mode::Help},
        {"fathomer --version", Mode::Version},
        {"fathomer -v", Mode::Version},
        {"fathomer --rank http://127.0.0.1/list", Mode::Rank, "", "http://127.0.0.1/list"},
        {"fathomer --rank=http://h/ --format csv --top 3", Mode::Rank, "", "http://h/",
         RankFormat::Csv, 3},
        {"fathomer --top 1 --format text --rank ftp://h/", Mode::Rank, "", "ftp://h/",
         RankFormat::Text, 1},
        {"fathomer -f hosts.txt", Mode::Rank, "", "", RankFormat::Text, 0, "hosts.txt"},
        {"fathomer --file - --format json --by median", Mode::Rank, "", "", RankFormat::Json, 0,
         "-", "median"},
        {"fathomer --by=loss --rank http://h/ --top 5", Mode::Rank, "", "http://h/",
         RankFormat::Text, 5, "", "loss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        // On a mistake the parser puts its message in the text, so a row that fails to parse shows
        // why.
        EXPECT_EQ(line.mode, c.mode) << line.text.toStdString();
        EXPECT_EQ(line.host, QString::fromLatin1(c.host));
        EXPECT_EQ(line.rank.url, QString::fromLatin1(c.url));
        EXPECT_EQ(line.rank.format, c.format);
        EXPECT_EQ(line.rank.top, c.top);
        EXPECT_EQ(line.rank.list, QString::fromLatin1(c.list));
        // The order is compared by the characters of its name. It is read for the window, help and
        // version rows as well, so the parser must set it even when no ranking is asked for.
        EXPECT_STREQ(line.rank.by->name, c.by);
    }
}

// What each knob sets; the window's own where none is given.
TEST(CommandLine, TheKnobsSetTheRanksEchoesAndProbe) {
    const CommandLine plain = parseCommandLine(words("fathomer -f hosts.txt"));
    EXPECT_EQ(plain.rank.echoes, 5);
    EXPECT_FALSE(plain.rank.knobs.any());
    EXPECT_FALSE(plain.rank.startPace);
    EXPECT_EQ(plain.rank.probe, ProbeChoice::Icmp);
    EXPECT_FALSE(plain.rank.probeColumn);

    const CommandLine set =
        parseCommandLine(words("fathomer -f hosts.txt -c 12 -t 900 -p 0 -b 1400 --probe auto "
                               "--pace 0.025"));
    ASSERT_EQ(set.mode, Mode::Rank) << set.text.toStdString();
    EXPECT_EQ(set.rank.echoes, 12);
    EXPECT_EQ(set.rank.knobs.timeoutMs, 900);
    EXPECT_EQ(set.rank.knobs.period, std::chrono::milliseconds(0));
    EXPECT_EQ(set.rank.knobs.payloadBytes, 1400);
    EXPECT_EQ(set.rank.startPace, std::chrono::microseconds(25));
    EXPECT_EQ(set.rank.probe, ProbeChoice::Auto);
    EXPECT_TRUE(set.rank.probeColumn);

    const CommandLine longForms = parseCommandLine(
        words("fathomer --rank http://h/ --count 1 --timeout 1 --period 60000 --size 0 "
              "--probe tcp:8443 --pace 0"));
    ASSERT_EQ(longForms.mode, Mode::Rank) << longForms.text.toStdString();
    EXPECT_EQ(longForms.rank.echoes, 1);
    EXPECT_EQ(longForms.rank.knobs.timeoutMs, 1);
    EXPECT_EQ(longForms.rank.knobs.period, std::chrono::milliseconds(60000));
    EXPECT_EQ(longForms.rank.knobs.payloadBytes, 0);
    EXPECT_EQ(longForms.rank.probe, ProbeChoice::Tcp);
    EXPECT_EQ(longForms.rank.tcpPort, 8443);
    EXPECT_EQ(longForms.rank.startPace, std::chrono::microseconds(0));

    const CommandLine trace = parseCommandLine(words("fathomer --trace mirror --format json -4"));
    ASSERT_EQ(trace.mode, Mode::Trace) << trace.text.toStdString();
    EXPECT_EQ(trace.host, "mirror");
    EXPECT_EQ(trace.traceFormat, RankFormat::Json);
    EXPECT_EQ(trace.family, FamilyChoice::V4);
}

TEST(CommandLine, MinusFourAndSixChooseTheFamilyOfARanksNames) {
    const struct {
        const char* line;
        FamilyChoice family;
    } cases[] = {
        {"fathomer --rank http://h/", FamilyChoice::Either},
        {"fathomer --rank http://h/ -4", FamilyChoice::V4},
        {"fathomer -6 -f hosts.txt", FamilyChoice::V6},
        {"fathomer --ipv4 -f hosts.txt", FamilyChoice::V4},
        {"fathomer --rank http://h/ --ipv6", FamilyChoice::V6},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(words(c.line));
        EXPECT_EQ(line.mode, Mode::Rank) << c.line;
        EXPECT_EQ(line.family, c.family) << c.line;
    }
}

TEST(CommandLine, MistakesAreNamedWithTheWayToHelp) {
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"fathomer --bogus", "fathomer: Unknown option 'bogus'."},
        {"fathomer -x", "fathomer: Unknown option 'x'."},
        {"fathomer --help-all", "fathomer: Unknown option 'help-all'."},
        {"fathomer --rank", "fathomer: Missing value after '--rank'."},
        {"fathomer --rank=", "fathomer: --rank needs the address of a page"},
        {"fathomer one two", "fathomer: one host at most, not 2: one two"},
        {"fathomer --rank http://h/ mirror", "fathomer: --rank takes no host: mirror"},
        {"fathomer --top 3", "fathomer: --top goes with --rank or --file only"},
        {"fathomer mirror --format csv", "fathomer: --format goes with --rank or --file only"},
        {"fathomer --by median", "fathomer: --by goes with --rank or --file only"},
        {"fathomer --rank http://h/ --format xml",
         "fathomer: --format is text, csv or json, not 'xml'"},
        {"fathomer -f list --by speed",
         "fathomer: --by is average, median, loss, mean or rate, not 'speed'"},
        {"fathomer -f", "fathomer: Missing value after '-f'."},
        {"fathomer --file=", "fathomer: --file needs the name of a file, or -"},
        {"fathomer -f list --rank http://h/", "fathomer: --rank and --file do not go together"},
        {"fathomer -f list mirror", "fathomer: --file takes no host: mirror"},
        {"fathomer --rank http://h/ --top 0", "fathomer: --top needs a whole number from 1"},
        {"fathomer --rank http://h/ --top -2", "fathomer: --top needs a whole number from 1"},
        {"fathomer --rank http://h/ --top 2x", "fathomer: --top needs a whole number from 1"},
        {"fathomer -6 mirror", "fathomer: --ipv6 goes with --rank or --file only"},
        {"fathomer --rank http://h/ -4 -6", "fathomer: -4 and -6 do not go together"},
        {"fathomer -c 3 mirror", "fathomer: --count goes with --rank or --file only"},
        {"fathomer -f l -c 0", "fathomer: --count is a whole number from 1 to 100, not '0'"},
        {"fathomer -f l -c 101", "fathomer: --count is a whole number from 1 to 100, not '101'"},
        {"fathomer -f l -t 2.5", "fathomer: --timeout is a whole number from 1 to 30000"},
        {"fathomer -f l -t 30001", "fathomer: --timeout is a whole number from 1 to 30000"},
        {"fathomer -f l -p -1", "fathomer: --period is a whole number from 0 to 60000"},
        {"fathomer -f l -b 65508", "fathomer: --size is a whole number from 0 to 65507"},
        {"fathomer -f l --pace -1",
         "fathomer: --pace is a number of ms from 0 to 1000 in steps of 0.001, not '-1'"},
        {"fathomer -f l --pace 0.0005", "fathomer: --pace is a number of ms from 0 to 1000"},
        {"fathomer -f l --pace 1001", "fathomer: --pace is a number of ms from 0 to 1000"},
        {"fathomer --pace 0.02 mirror", "fathomer: --pace goes with --rank or --file only"},
        {"fathomer --trace h --pace 0", "fathomer: --pace goes with --rank or --file, not --trace"},
        {"fathomer -f l --probe udp",
         "fathomer: --probe is icmp, tcp, tcp:<port> or auto, not 'udp'"},
        {"fathomer -f l --probe tcp:0", "fathomer: --probe tcp:<port> takes a port from 1 to"},
        {"fathomer -f l --probe tcp:http", "fathomer: --probe tcp:<port> takes a port from 1"},
        {"fathomer --trace", "fathomer: Missing value after '--trace'."},
        {"fathomer --trace h --rank http://h/",
         "fathomer: --trace does not go with --rank or --file"},
        {"fathomer --trace h -c 3", "fathomer: --count goes with --rank or --file, not --trace"},
        {"fathomer --trace h --format csv", "fathomer: --trace writes text or json, not 'csv'"},
        {"fathomer --trace h other", "fathomer: --trace takes one host: other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        EXPECT_EQ(line.mode, Mode::Error);
        EXPECT_TRUE(line.text.startsWith(QString::fromLatin1(c.says))) << line.text.toStdString();
        EXPECT_TRUE(
            line.text.endsWith(QStringLiteral("\nTry 'fathomer --help' for more information.\n")));
    }
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    struct Case {
        const char* line;
        int status;
        const char* out; // the start of standard output
        const char* err; // the start of standard error
    };
    const Case cases[] = {
        {"--help", 0, "Usage: fathomer [host]\n", ""},
        {"--version", 0, "fathomer 1.2.0\n", ""},
        {"-v", 0, "fathomer 1.2.0\n", ""},
        {"--bogus", 2, "", "fathomer: Unknown option 'bogus'.\n"},
        {"--top 3 mirror", 2, "", "fathomer: --top goes with --rank or --file only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome r = runWithoutDisplay(words(c.line));
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // An empty start: nothing at all on that stream.
        for (const auto& [stream, start] : {std::pair{r.out, c.out}, std::pair{r.err, c.err}}) {
            if (*start)
                EXPECT_TRUE(stream.startsWith(QString::fromLatin1(start))) << stream.toStdString();
            else
                EXPECT_TRUE(stream.isEmpty()) << stream.toStdString();
        }
    }
    // Every option, in groups, then the exit status and the way to the manual.
    const Outcome help = runWithoutDisplay({QStringLiteral("--help")});
    for (const char* line :
         {"\nThe window:\n  host ", "\nRanking without a window:\n  --rank <url> ",
          "\n  -f, --file <file> ", "\nRanking options:\n  --format <format> ", "\n  --by <order> ",
          "\n  --top <n> ", "\nOther:\n  -h, --help ", "\n  -v, --version ", "\nExit status:\n",
          "\n  130  interrupted"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(help.out.endsWith(QStringLiteral("\nThe whole manual: man fathomer\n")));
    for (const QString& line : help.out.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

TEST(CommandLine, AHostWaitsInHostNameReadyForEnter) {
    testrig::FormRig r(false);
    // Each echo takes 4, so the average is 4 however many are sent.
    r.echo.responder = [](const FakeEcho::Request&) { return FakeEcho::success({10, 0, 0, 1}, 4); };
    showMainWindow(*r.form, QStringLiteral("target"));
    QApplication::setActiveWindow(r.form.get());
    // The application has a focus widget only while one of its windows is active, so the checks
    // below must wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(r.form.get()));
    EXPECT_EQ(r.form->Text1.text(), "target");
    // Stops the test on failure, because the key below is sent to whatever widget has the focus.
    ASSERT_EQ(QApplication::focusWidget(), &r.form->Text1);

    // Sent to the focused widget and not to Text1 by name, as a user's key would be: Enter alone
    // must start the measurement, with no click first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(r.history(r.form->List1), QStringList({"target"}));
    EXPECT_EQ(r.history(r.form->List2), QStringList({"4"}));
}
