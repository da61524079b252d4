// Ping all links through fake services: the hosts a page's links yield, the
// history check, the busy state and a failed transfer.

#include "operations/harvest.h"
#include "operations/ping.h"
#include "platform/text/host_text.h"
#include "platform/widgets/controls.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

using namespace testrig;
using namespace std::string_literals;

namespace {

// The engine with its own link buffers, every host resolvable and answering.
struct HarvestRig : EngineRig {
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};

    HarvestRig() {
        echo.responder = [](const FakeEcho::Request&) {
            return FakeEcho::success({10, 0, 0, 7}, 20);
        };
    }
    void resolvable(const QStringList& hosts) {
        // The resolver reads the host within a name.
        for (const QString& h : hosts)
            sockets.hosts.insert(hostToResolve(h), {10, 0, 0, 7});
    }
    // Runs the operation on `page` and returns the hosts it measured.
    QStringList harvest(std::string page) {
        transfer.result = {true, std::move(page), {}};
        harvestCommand(probe, links);
        return history(List1);
    }
};

} // namespace

TEST(Harvest, HostsThatPagesYield) {
    struct Case {
        const char* what;
        std::string page;
        QStringList hosts; // measured, in order
        QStringList history = {};
    };
    const Case cases[] = {
        {"a path ends the host", R"(<a href="http://mirror.example/pub/">)", {"mirror.example"}},
        {"so does '>'", "<a href=http://beta>x</a>", {"beta"}},
        {"and '<'", "http://gamma<br>", {"gamma"}},
        {"and a blank", "see http://delta and more", {"delta"}},
        {"a closing quote belongs to the host", R"(<a href="http://epsilon">)", {"epsilon\""}},
        {"nothing else ends it", "http://h:8080?q=1#a'b\\next<", {"h:8080?q=1#a'b\\next"}},
        {"upper-case prefixes",
         "HTTP://Zeta/ and Http://eta/ and FTP://Theta/ or HTTPS://Iota/",
         {"Zeta", "eta", "Theta", "Iota"}},
        {"a link within L of the host start is swallowed", "http://a http://b/", {"a"}},
        {"one L on is seen again", "http://abcdefghttp://x/", {"abcdefghttp:", "x"}},
        {"the first byte belongs to the host whatever it is",
         "http:///x and http://<y",
         {"/x", "<y"}},
        {"the ftp and https walks see the whole page",
         "http://h1 ftp://f1 https://s1 http://h2/",
         {"h1", "h2", "f1", "s1"}},
        {"a link at the very end has an empty host", "last: http://", {}},
        {"hosts in the history are skipped, letter case counts",
         "http://known/ http://Known/",
         {"known", "Known"},
         {"known"}},
        {"a host met again is measured once",
         "http://dup/ ftp://dup/ https://dup/ http://dup",
         {"dup"}},
        {"bytes are 8-bit text",
         "http://caf\xe9/ and http://\xff\xa0/"s,
         {QString::fromLatin1("caf\xe9"), QString::fromLatin1("\xff\xa0")}},
        {"no links", "<html>mailto:x@y</html>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HarvestRig r;
        r.resolvable(c.hosts);
        for (const QString& h : c.history) {
            r.List1.addItem(h);
            r.List2.addItem(QStringLiteral("1"));
        }
        QStringList expected = c.history;
        for (const QString& h : c.hosts)
            if (!c.history.contains(h))
                expected << h;
        EXPECT_EQ(r.harvest(c.page), expected);
        EXPECT_TRUE(r.toolkit.boxes.empty()) << r.toolkit.texts().join(", ").toStdString();
        EXPECT_EQ(r.sockets.lookups.size(), expected.size() - c.history.size())
            << "nothing else went to the resolver";
    }
}

TEST(Harvest, Text1ShowsTheHostBeingMeasuredAndAtTheEndTheLastOneFound) {
    HarvestRig r;
    r.resolvable({"one", "two"});
    QStringList shown;
    r.echo.duringWait = [&] { shown << r.Text1.text(); };
    r.harvest("http://one/ http://two/ http://one/ ftp://two/");
    EXPECT_EQ(shown,
              QStringList({"one", "one", "one", "one", "one", "two", "two", "two", "two", "two"}));
    EXPECT_EQ(r.Text1.text(), "two");
    EXPECT_EQ(r.history(r.List2), QStringList({"20", "20"}));
}

TEST(Harvest, BusyStateWithStopEnabledAndIdleAfter) {
    HarvestRig r;
    r.resolvable({"one"});
    r.Text8.setText(QStringLiteral("http://pages.example/list"));
    bool stopEnabled = false, othersDisabled = false;
    QString caption;
    r.echo.duringWait = [&] {
        stopEnabled = r.Command6.isEnabled();
        othersDisabled = !r.Command1.isEnabled() && !r.Command2.isEnabled() &&
                         !r.Command3.isEnabled() && !r.Command5.isEnabled();
        caption = r.caption.text();
        harvestCommand(r.probe, r.links); // Enter in the URL field meanwhile
    };
    r.Command6.setEnabled(false);
    r.harvest("http://one/");
    EXPECT_TRUE(stopEnabled);
    EXPECT_TRUE(othersDisabled);
    EXPECT_EQ(caption, "Fathomer ... Working ...");
    EXPECT_EQ(r.transfer.urls, QStringList({"http://pages.example/list"})) << "fetched once";
    EXPECT_EQ(r.history(r.List1), QStringList({"one"}));
    EXPECT_EQ(r.caption.text(), "Fathomer");
    EXPECT_TRUE(r.Command1.isEnabled() && r.Command5.isEnabled());
    EXPECT_FALSE(r.Command6.isEnabled());
}

TEST(Harvest, StopEmptiesTheBuffersSoTheWalkEndsAfterTheHostBeingMeasured) {
    HarvestRig r;
    r.resolvable({"one", "two", "three"});
    r.echo.duringWait = [&] {
        r.probe.stopRequested = true;
        emptyLinkBuffers(r.links);
    };
    EXPECT_EQ(r.harvest("http://one/ http://two/ ftp://three/"), QStringList({"one"}));
    EXPECT_EQ(r.echo.requests.size(), 5u) << "the host being measured gets all its echoes";
}

TEST(Harvest, StopWhileThePageComesInMeasuresNothing) {
    HarvestRig r;
    r.resolvable({"one"});
    r.transfer.duringTransfer = [&] {
        r.probe.stopRequested = true;
        emptyLinkBuffers(r.links);
    };
    EXPECT_TRUE(r.harvest("http://one/").isEmpty());
    EXPECT_TRUE(r.toolkit.boxes.empty());
    EXPECT_FALSE(r.Command6.isEnabled());
}

TEST(Harvest, AFailedTransferIsReportedAndNothingIsMeasured) {
    HarvestRig r;
    r.resolvable({"one"});
    r.Text8.setText(QStringLiteral("http://pages.example/gone"));
    r.transfer.result = {false, "http://one/",
                         QStringLiteral("the server answered with HTTP status 404")};
    harvestCommand(r.probe, r.links);
    ASSERT_EQ(r.toolkit.boxes.size(), 1u);
    EXPECT_EQ(
        r.toolkit.boxes[0].text,
        "Could not fetch http://pages.example/gone: the server answered with HTTP status 404");
    EXPECT_EQ(r.toolkit.boxes[0].title, "Fathomer");
    EXPECT_TRUE(r.history(r.List1).isEmpty());
    EXPECT_EQ(r.caption.text(), "Fathomer");
    EXPECT_TRUE(r.Command5.isEnabled());
    EXPECT_FALSE(r.Command6.isEnabled());
}

TEST(Harvest, AHostThatDoesNotResolveIsTriedAtEachOfItsLinks) {
    HarvestRig r;
    r.resolvable({"good"});
    const std::string page = R"(<a href="http://nowhere"> http://good/ <a href="http://nowhere">
                                ftp://nowhere/ https://nowhere/)";
    EXPECT_EQ(r.harvest(page), QStringList({"good"}));
    // The quoted http links name `nowhere"`, the ftp and https ones `nowhere`:
    // a name that does not resolve gets no row, and a message at each link.
    EXPECT_EQ(r.toolkit.texts(), QStringList(4, "Winsock Error 11001"));
    // Each box says which of the page's hosts it is about.
    for (int i : {0, 1})
        EXPECT_EQ(r.toolkit.boxes[i].detail,
                  "The page links to \"nowhere\"\", which could not be resolved.");
    for (int i : {2, 3})
        EXPECT_EQ(r.toolkit.boxes[i].detail,
                  "The page links to \"nowhere\", which could not be resolved.");
    EXPECT_EQ(r.echo.requests.size(), 5u) << "nothing is sent for the unresolved names";

    // The next operation tries them again: the name may resolve by now.
    r.toolkit.boxes.clear();
    r.harvest(page);
    EXPECT_EQ(r.toolkit.boxes.size(), 4u);
}

// The resolver's box names a page's host with its control characters as
// escapes: its CR LF adds no line of the page's text to the box, its NUL cuts
// nothing short.
TEST(Harvest, TheResolverBoxShowsAHostsControlCharactersAsEscapes) {
    HarvestRig r;
    r.resolvable({"good"});
    const std::string page = "http://a\r\nforged:\x1b]0;t\a/ http://\0good/ http://good/"s;
    EXPECT_EQ(r.harvest(page), QStringList({"good"}));
    ASSERT_EQ(r.toolkit.boxes.size(), 2u);
    EXPECT_EQ(r.toolkit.boxes[0].detail,
              "The page links to \"a\\x0d\\x0aforged:\\x1b]0;t\\x07\", which could not be "
              "resolved: A host name cannot hold a control character.");
    EXPECT_EQ(r.toolkit.boxes[1].detail,
              "The page links to \"\\x00good\", which could not be resolved: A host name cannot "
              "hold a control character.");
    EXPECT_EQ(r.echo.requests.size(), 5u) << "nothing is sent for the refused names";
}

// A box closed by Escape or its close button ends the walk as Stop does;
// one answered with OK lets it go on. Boxes of a Ping alone end nothing.
TEST(Harvest, ABoxClosedWithoutOkEndsTheWalkAsStopDoes) {
    const std::string page = "<a href=http://one/>1</a> <a href=http://two/>2</a> "
                             "<a href=http://good/>3</a> <a href=ftp://three/>4</a> "
                             "<a href=https://good2/>5</a>";
    const struct {
        const char* what;
        std::vector<BoxAnswer> answers;
        QStringList asked; // of the resolver, in order
        QStringList measured;
    } rows[] = {
        {"OK on every box",
         {BoxAnswer::Ok, BoxAnswer::Ok, BoxAnswer::Ok},
         {"one", "two", "good", "three", "good2"},
         {"good", "good2"}},
        {"the first box dismissed", {BoxAnswer::Dismissed}, {"one"}, {}},
        {"the second box dismissed", {BoxAnswer::Ok, BoxAnswer::Dismissed}, {"one", "two"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HarvestRig r;
        r.resolvable({"good", "good2"});
        size_t next = 0;
        r.toolkit.answer = [&] { return row.answers.at(next++); };
        EXPECT_EQ(r.harvest(page), row.measured);
        EXPECT_EQ(r.sockets.lookups, row.asked);
        EXPECT_EQ(r.toolkit.boxes.size(), row.answers.size());
        EXPECT_FALSE(r.probe.busy);
        EXPECT_FALSE(r.Command6.isEnabled()) << "idle again";
        EXPECT_EQ(r.a.size() + r.b.size() + r.c.size(), 0);

        // After the operation a dismissed box is only closed.
        r.toolkit.answer = [] { return BoxAnswer::Dismissed; };
        r.Text1.setText(QStringLiteral("nowhere"));
        pingCommand(r.probe);
        EXPECT_FALSE(r.probe.stopRequested);
    }
}

TEST(TextBuffer, EffectsOfItsCalls) {
    TextBuffer t;
    t.setText("xx HtTp://host/ http://");
    EXPECT_EQ(t.Find("http://"), 3);
    EXPECT_EQ(t.SelText(), "HtTp://");
    t.setSelStart(10);
    EXPECT_EQ(t.SelLength(), 0);
    t.setSelLength(100);
    EXPECT_EQ(t.SelText(), "host/ http://") << "a selection stops at the end";
    t.setSelStart(0);
    t.setSelLength(16);
    t.setSelText(" ");
    EXPECT_EQ(t.Text(), " http://");
    EXPECT_EQ(t.SelStart(), 1);
    EXPECT_EQ(t.Find("http://"), 1);
    t.setSelStart(1);
    t.setSelLength(4);
    t.setSelText("ftp");
    EXPECT_EQ(t.Text(), " ftp://") << "a replacement anywhere";
    t.setSelStart(0);
    t.setSelLength(3);
    t.setSelText("longer");
    EXPECT_EQ(t.Text(), "longerp://") << "a longer replacement at the start";
    EXPECT_EQ(t.Find("HTTP://"), TextBuffer::kNotFound);
    EXPECT_EQ(t.SelStart(), 6) << "a failed search leaves the selection";
    t.setSelStart(-5);
    EXPECT_EQ(t.SelStart(), 0);
    t.setSelStart(500);
    EXPECT_EQ(t.SelStart(), t.size());
}

TEST(TextBuffer, BuffersSetFromOneAnotherStayApart) {
    TextBuffer a, b;
    a.setText("abc http://x/");
    b.setText(a);
    a.setSelStart(0);
    a.setSelLength(6);
    a.setSelText("HT");
    EXPECT_EQ(a.Text(), "HTtp://x/");
    EXPECT_EQ(b.Text(), "abc http://x/") << "consuming one leaves the other whole";
    EXPECT_EQ(a.Find("http://"), 0) << "a match across the consumed start";
    a.setSelStart(1);
    a.setSelLength(3);
    EXPECT_EQ(a.SelText(), "Ttp");
    a.setSelText("");
    EXPECT_EQ(a.Text(), "H://x/");
    b.setText(std::string());
    EXPECT_EQ(a.Text(), "H://x/") << "emptying the other changes nothing";
}

TEST(TextBuffer, SearchIgnoresAsciiCaseOnly) {
    EXPECT_EQ(findIgnoringCase("ab FTP:// ftp://", "ftp://"), 3u);
    EXPECT_EQ(findIgnoringCase("https://x http://", "http://"), 10u);
    EXPECT_EQ(findIgnoringCase("WORD word", "word"), 0u) << "a needle of letters only";
    EXPECT_EQ(findIgnoringCase("\xc9://", "\xe9://"), std::string_view::npos);
    EXPECT_EQ(findIgnoringCase("http:/", "http://"), std::string_view::npos);
    EXPECT_EQ(findIgnoringCase("ttp://", "http://"), std::string_view::npos);
}

TEST(HistoryIndex, AnswersForTextsAndLatin1BytesAlike) {
    ListedHosts list;
    list.add(QStringLiteral("host"));
    list.add(QString::fromLatin1("caf\xe9"));
    list.add(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")); // beyond Latin-1
    for (int i = 0; i < 3000; ++i)
        list.add(QStringLiteral("mirror%1").arg(i));

    EXPECT_TRUE(list.containsLatin1("host"));
    EXPECT_TRUE(list.containsLatin1("caf\xe9"));
    EXPECT_TRUE(list.containsLatin1("mirror2999"));
    EXPECT_TRUE(list.containsLatin1("")) << "the empty host counts as listed";
    EXPECT_FALSE(list.containsLatin1("Host"));
    EXPECT_FALSE(list.containsLatin1("host "));
    EXPECT_FALSE(list.containsLatin1(std::string_view("host\0", 5)));
    EXPECT_TRUE(list.contains(QString::fromLatin1("caf\xe9")));
    EXPECT_TRUE(list.contains(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")));
    EXPECT_FALSE(list.contains(QString::fromUtf8("\xe6\x97\xa5")));
    EXPECT_TRUE(list.contains(QString()));

    list.clear();
    EXPECT_FALSE(list.containsLatin1("host"));
    EXPECT_TRUE(list.containsLatin1(""));
}
