// Ping all links measuring ahead, through fake services: whatever the hosts
// do and whenever their answers come, the window shows exactly what the
// one-by-one walk shows, event for event; Stop, Clear All and Quit keep their
// meaning; the work ahead keeps its bounds.

#include "ahead/link_scan.h"
#include "operations/clear_all.h"
#include "operations/harvest.h"
#include "probe/destination.h"
#include "support/engine_rig.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

using namespace testrig;

namespace {

// What a host of the generated pages does.
enum class Kind {
    Answers,
    Silent,
    ErrorReply,
    Flaky,       // loses every other echo
    OutOfOrder,  // each echo answered sooner than the one before: answers come last first
    DropsSecond, // loses the second echo only
    DropsFourth, // loses the fourth echo only
    FirstLate,   // answers the first echo after the timeout
    Unresolvable,
};

struct Host {
    QString name;
    std::array<uint8_t, 4> address;
    Kind kind;
    int32_t delayMs;
};

// `count` hosts of every kind, with delays from 1 to 250 ms; every fourth
// that resolves is named by its address, which the resolver answers at once.
std::vector<Host> makeHosts(int count) {
    std::vector<Host> hosts;
    size_t odd = 0;
    for (int i = 0; i < count; ++i) {
        static const Kind kOdd[] = {Kind::Flaky, Kind::OutOfOrder, Kind::DropsSecond,
                                    Kind::DropsFourth, Kind::FirstLate};
        Kind kind = i % 7 == 3    ? Kind::Silent
                    : i % 11 == 5 ? Kind::Unresolvable
                    : i % 13 == 8 ? Kind::ErrorReply
                                  : Kind::Answers;
        // Every third host that answers is one of the odd kinds, in turn.
        if (kind == Kind::Answers && i % 3 == 1)
            kind = kOdd[odd++ % std::size(kOdd)];
        const std::array<uint8_t, 4> address{10, 0, static_cast<uint8_t>(i / 200),
                                             static_cast<uint8_t>(i % 200 + 1)};
        const QString name = i % 4 == 3 && kind != Kind::Unresolvable
                                 ? QStringLiteral("10.0.%1.%2").arg(address[2]).arg(address[3])
                                 : QStringLiteral("host%1.example").arg(i);
        hosts.push_back({name, address, kind, (i * 37) % 250 + 1});
    }
    return hosts;
}

// A mirror list naming the hosts in links of every kind, some more than once,
// in an order fixed by `seed`.
std::string makePage(const std::vector<Host>& hosts, quint32 seed) {
    QRandomGenerator random(seed);
    static const char* const kSchemes[] = {"http", "ftp", "https", "HTTP"};
    std::string page = "<html><ul>\n";
    for (size_t i = 0; i < hosts.size() * 3 / 2; ++i) {
        const Host& h = hosts[random.bounded(static_cast<quint32>(hosts.size()))];
        page += "<li><a href=\"";
        page += kSchemes[random.bounded(4)];
        page += "://" + h.name.toStdString() + "/pub/\">mirror</a>\n";
    }
    return page + "</ul></html>\n";
}

// The engine with link buffers and fake services that follow the hosts'
// kinds, and a transcript of what the window shows at every point where it
// lets events in: every pump and every message box.
struct AheadRig : EngineRig {
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};
    QStringList transcript;
    std::function<void()> atPump; // runs at each pump, after the transcript

    explicit AheadRig(const std::vector<Host>& hosts, bool ahead) {
        echo.measuresAhead = ahead;
        // A ms of the prober's clock lasts 10 us: answers trickle in while
        // the walk shows the hosts before them, and a silent host takes 135 ms.
        echo.proberMicrosPerMs = 10;
        std::map<IpAddress, Host> byAddress;
        for (const Host& h : hosts) {
            if (h.kind != Kind::Unresolvable)
                sockets.hosts.insert(h.name, h.address);
            byAddress[h.address] = h;
        }
        // Each echo to a host answers a little later than the one before,
        // but for the odd kinds; `n` is the echo's number in the host's run.
        auto sent = std::make_shared<std::map<IpAddress, int>>();
        echo.responder = [byAddress, sent](const FakeEcho::Request& q) {
            const Host& h = byAddress.at(q.destination);
            const int n = (*sent)[q.destination]++ % 5;
            const bool lost = (h.kind == Kind::Flaky && n % 2) ||
                              (h.kind == Kind::DropsSecond && n == 1) ||
                              (h.kind == Kind::DropsFourth && n == 3);
            switch (h.kind) {
            case Kind::Silent:
                return FakeEcho::timeout();
            case Kind::ErrorReply:
                return FakeEcho::error({10, 9, 9, static_cast<uint8_t>(n)},
                                       ipstatus::kDestHostUnreachable);
            case Kind::OutOfOrder:
                return FakeEcho::success(h.address, 200 - 45 * n);
            case Kind::FirstLate:
                return FakeEcho::success(h.address, n == 0 ? 2800 : h.delayMs);
            default:
                return lost ? FakeEcho::timeout() : FakeEcho::success(h.address, h.delayMs + 3 * n);
            }
        };
        toolkit.onPump = [this] {
            note(QStringLiteral("pump"));
            if (atPump)
                atPump();
        };
        toolkit.onMessage = [this] {
            const auto& box = toolkit.boxes.back();
            note(QStringLiteral("box ") + box.title + QLatin1Char(':') + box.text);
        };
    }

    void note(const QString& what) {
        transcript << what + QStringLiteral(" | Text1=") + Text1.text() + QStringLiteral(" ip=") +
                          Label3.text() + QStringLiteral(" avg=") + Text7.text() +
                          QStringLiteral(" rows=") + QString::number(List1.count()) +
                          QStringLiteral(" log=") + lines().join(QLatin1Char('/'));
    }
    void run(const std::string& page, const AheadBounds& bounds = {}) {
        transfer.result = {true, page, {}};
        harvestCommand(probe, links, bounds);
    }
};

const AheadBounds kOneByOne{.hostsInFlight = 0};

// The same page on two rigs alike: one walking one by one, one measuring
// ahead. What the window shows must not tell them apart.
struct Pair {
    AheadRig oneByOne, ahead;
    explicit Pair(const std::vector<Host>& hosts) : oneByOne(hosts, false), ahead(hosts, true) {}

    void each(const std::function<void(AheadRig&)>& f) {
        f(oneByOne);
        f(ahead);
    }
    void listed(std::initializer_list<QString> hosts) {
        each([&](AheadRig& r) {
            for (const QString& h : hosts) {
                r.List1.addItem(h);
                r.List2.addItem(QStringLiteral("7"));
            }
        });
    }
    void run(const std::string& page) {
        oneByOne.run(page, kOneByOne);
        ahead.run(page);
        expectSame();
    }
    void expectSame() const {
        EXPECT_EQ(ahead.history(ahead.List1), oneByOne.history(oneByOne.List1));
        EXPECT_EQ(ahead.history(ahead.List2), oneByOne.history(oneByOne.List2));
        EXPECT_EQ(ahead.toolkit.texts(), oneByOne.toolkit.texts());
        EXPECT_EQ(ahead.Text1.text(), oneByOne.Text1.text());
        ASSERT_EQ(ahead.transcript.size(), oneByOne.transcript.size());
        for (qsizetype i = 0; i < ahead.transcript.size(); ++i)
            ASSERT_EQ(ahead.transcript[i], oneByOne.transcript[i]) << "at event " << i;
        EXPECT_EQ(ahead.echo.probersOpened, 1);
        EXPECT_EQ(ahead.echo.probersClosed, 1) << "what was measured ahead is let go";
    }
};

QString name(const std::vector<Host>& hosts, int i) {
    return hosts[static_cast<size_t>(i)].name;
}

std::string linksTo(const std::vector<Host>& hosts, std::initializer_list<int> which,
                    const char* scheme) {
    std::string page;
    for (int i : which)
        page += std::string(scheme) + "://" + name(hosts, i).toStdString() + "/ ";
    return page;
}

} // namespace

TEST(HarvestAhead, ShowsWhatTheOneByOneWalkShowsWhateverTheHostsDo) {
    const std::vector<Host> hosts = makeHosts(40);
    for (const quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Pair pair(hosts);
        // Hosts already in the history are measured by neither.
        pair.listed({name(hosts, 0), name(hosts, 9), name(hosts, 18), name(hosts, 27)});
        pair.run(makePage(hosts, seed));
        // Every host came from the work ahead: the window sent nothing itself.
        EXPECT_EQ(pair.ahead.echo.opened, 0);
        EXPECT_GT(pair.ahead.List1.count(), 20);
        EXPECT_GT(pair.ahead.toolkit.boxes.size(), 0u);
        EXPECT_FALSE(pair.ahead.probe.busy);
    }
}

TEST(HarvestAhead, StopDuringTheThirdHostLeavesExactlyThreeRows) {
    const std::vector<Host> hosts = makeHosts(30);
    Pair pair(hosts);
    pair.each([](AheadRig& r) {
        r.atPump = [&r] {
            if (r.Text1.text() == "host2.example" && !r.probe.stopRequested) {
                r.probe.stopRequested = true;
                emptyLinkBuffers(r.links);
            }
        };
    });
    // Hosts that all resolve, so that every host shown gets its row.
    pair.run(linksTo(hosts, {0, 1, 2, 4, 6, 7, 9, 10, 12, 13, 14, 15}, "http"));
    EXPECT_EQ(pair.ahead.history(pair.ahead.List1),
              QStringList({"host0.example", "host1.example", "host2.example"}));
    EXPECT_FALSE(pair.ahead.probe.busy);
}

TEST(HarvestAhead, ClearAllMidRunLeavesTheRowsTheOneByOneWalkAdds) {
    const std::vector<Host> hosts = makeHosts(20);
    Pair pair(hosts);
    // host0 and host1 are listed at the start, so nothing measures them
    // ahead; after Clear All at host6 they are measured at their turn. host2
    // and host4 come again after it and are measured again.
    pair.listed({name(hosts, 0), name(hosts, 1)});
    pair.each([](AheadRig& r) {
        r.atPump = [&r] {
            if (r.Text1.text() == "host6.example" && r.lines().size() == 2)
                clearAll(r.probe);
        };
    });
    pair.run(linksTo(hosts, {2, 0, 4, 6, 7, 0, 1, 2, 4, 8, 1, 9}, "ftp"));
    EXPECT_TRUE(pair.ahead.history(pair.ahead.List1).contains("host0.example"));
    EXPECT_EQ(pair.ahead.history(pair.ahead.List1).count("host4.example"), 1);
    EXPECT_GT(pair.ahead.echo.opened, 0) << "a host skipped ahead was measured at its turn";
}

TEST(HarvestAhead, QuitMidRunEndsAtOnce) {
    const std::vector<Host> hosts = makeHosts(30);
    const std::string page = makePage(hosts, 7);
    Pair pair(hosts);
    pair.each([](AheadRig& r) {
        r.atPump = [&r] {
            if (r.List1.count() == 4)
                r.toolkit.endProgram();
        };
    });
    EXPECT_THROW(pair.oneByOne.run(page, kOneByOne), ProgramEnded);
    EXPECT_THROW(pair.ahead.run(page), ProgramEnded);
    pair.expectSame();
    EXPECT_EQ(pair.ahead.List1.count(), 4);
}

TEST(HarvestAhead, ANameThatDoesNotResolveGetsABoxAtEachOfItsLinks) {
    const std::vector<Host> hosts = makeHosts(12);
    ASSERT_EQ(hosts[5].kind, Kind::Unresolvable);
    Pair pair(hosts);
    pair.run(linksTo(hosts, {5, 0, 5, 2, 0}, "http") + linksTo(hosts, {4, 5}, "ftp"));
    EXPECT_EQ(pair.ahead.toolkit.boxes.size(), 3u);
    EXPECT_EQ(pair.ahead.history(pair.ahead.List1),
              QStringList({"host0.example", "host2.example", "host4.example"}));
}

TEST(HarvestAhead, SendsNothingAheadToAnAddressThatIsNoHosts) {
    std::vector<Host> hosts = makeHosts(4);
    const std::array<uint8_t, 4> noHosts[] = {{224, 0, 0, 1}, {0, 1, 2, 3}, {255, 255, 255, 255}};
    for (const auto& address : noHosts)
        hosts.push_back(
            {QStringLiteral("group%1.example").arg(hosts.size()), address, Kind::Answers, 5});
    Pair pair(hosts);
    pair.run(linksTo(hosts, {0, 4, 1, 5, 2, 6, 3}, "http"));
    EXPECT_EQ(pair.ahead.List1.count(), 7);
    for (const auto& q : pair.ahead.echo.requestsNow())
        EXPECT_TRUE(isHostAddress(q.destination)) << q.destination;
}

TEST(HarvestAhead, TheHostShownNeverWaitsForThePace) {
    // A pace no walk outlasts: after the first, the prober would begin no
    // host before the walk gets to it. Each then begins at once, and the
    // window shows still what the one-by-one walk shows.
    std::vector<Host> hosts = makeHosts(30);
    for (Host& h : hosts) {
        h.kind = Kind::Answers;
        h.delayMs = 0;
    }
    Pair pair(hosts);
    const std::string page = makePage(hosts, 11);
    pair.oneByOne.run(page, kOneByOne);
    pair.ahead.run(page, AheadBounds{.startPace = std::chrono::hours(1)});
    pair.expectSame();
    EXPECT_EQ(pair.ahead.echo.runsHurried, pair.ahead.List1.count() - 1);
    EXPECT_EQ(pair.ahead.echo.opened, 0);
}

// Hosts named by their addresses need no look-up: the scan begins their runs
// itself, so they reach the prober while every look-up thread is still held
// back, and the window shows what the one-by-one walk shows.
TEST(HarvestAhead, AddressesBeginWithoutALookUpThread) {
    std::vector<Host> hosts = makeHosts(40);
    for (Host& h : hosts) {
        h.kind = Kind::Answers;
        h.name = QStringLiteral("10.0.%1.%2").arg(h.address[2]).arg(h.address[3]);
    }
    Pair pair(hosts);
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool lookUpsBegan = false;
        int started = 0;
    };
    auto gate = std::make_shared<Gate>();
    // The first thread asked for is the scan's; the look-ups' wait for the
    // gate, or a second at most.
    pair.ahead.services.startThread = [gate](std::function<void()> body) {
        if (gate->started++ == 0)
            return std::thread(std::move(body));
        return std::thread([gate, body = std::move(body)] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait_for(lock, std::chrono::seconds(1), [&] { return gate->open; });
            gate->lookUpsBegan = true;
            lock.unlock();
            body();
        });
    };
    // The gate opens once every host has had an echo.
    bool allBeforeTheLookUps = false;
    pair.ahead.atPump = [&] {
        const std::lock_guard lock(gate->mutex);
        if (gate->open)
            return;
        std::set<IpAddress> sentTo;
        for (const auto& q : pair.ahead.echo.requestsNow())
            sentTo.insert(q.destination);
        if (sentTo.size() == hosts.size()) {
            allBeforeTheLookUps = !gate->lookUpsBegan;
            gate->open = true;
            gate->opened.notify_all();
        }
    };
    std::string page;
    for (const Host& h : hosts)
        page += "http://" + h.name.toStdString() + "/ ";
    pair.run(page);
    EXPECT_TRUE(allBeforeTheLookUps);
    EXPECT_EQ(pair.ahead.echo.opened, 0) << "every host was measured ahead";
    EXPECT_EQ(gate->started, 1) << "a page of addresses starts no look-up thread";
}

// Without a thread to spare for the scan or for a look-up, nothing is
// measured ahead, or what was begun is let go: each host is measured at its
// turn, and the window shows what the one-by-one walk shows.
TEST(HarvestAhead, WithoutThreadsToSpareEachHostIsMeasuredAtItsTurn) {
    const std::vector<Host> hosts = makeHosts(20);
    const std::string page = makePage(hosts, 5);
    // The scan's thread, the first and second look-up's, and the last's.
    for (const int failing : {0, 1, 2, AheadBounds{}.lookUpsAtOnce}) {
        SCOPED_TRACE(failing);
        Pair pair(hosts);
        // The scan's thread runs at once, as it starts the look-ups' when it
        // meets the first name; the look-up threads that were had begin once
        // the walk does, so none sends an echo ahead before the work ahead is
        // let go: the fake hosts answer each echo by its number, which one
        // sent ahead would shift.
        struct Gate {
            std::mutex mutex;
            std::condition_variable opened;
            bool open = false;
            int started = 0;
        };
        auto gate = std::make_shared<Gate>();
        pair.ahead.services.startThread = [gate, failing](std::function<void()> body) {
            const int number = gate->started++;
            if (number == failing)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            if (number == 0)
                return std::thread(std::move(body));
            return std::thread([gate, body = std::move(body)] {
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&] { return gate->open; });
                lock.unlock();
                body();
            });
        };
        pair.ahead.atPump = [gate] {
            const std::lock_guard lock(gate->mutex);
            gate->open = true;
            gate->opened.notify_all();
        };
        pair.run(page);
        EXPECT_EQ(gate->started, failing + 1)
            << "no thread is asked for after one could not be had";
        EXPECT_GT(pair.ahead.echo.opened, 0) << "the window measured the hosts itself";
    }
}

TEST(HarvestAhead, KeepsItsBounds) {
    const std::vector<Host> hosts = makeHosts(80);
    std::string page;
    for (int round = 0; round < 2; ++round)
        for (const Host& h : hosts)
            page += "http://" + h.name.toStdString() + " ";
    AheadRig r(hosts, true);
    r.echo.proberMicrosPerMs = 2;
    r.sockets.lookUpTime = std::chrono::microseconds(300);
    const AheadBounds bounds{.hostsInFlight = 6,
                             .hostsAhead = 10,
                             .lookUpsAtOnce = 3,
                             .startPace = std::chrono::microseconds(1500)};
    // At every pump no more hosts have had echoes than those shown and the
    // bound ahead allow.
    int worst = 0;
    r.atPump = [&] {
        std::set<IpAddress> sentTo;
        for (const auto& q : r.echo.requestsNow())
            sentTo.insert(q.destination);
        worst = std::max(worst, static_cast<int>(sentTo.size()) - r.List1.count());
    };
    r.run(page, bounds);
    EXPECT_LE(worst, bounds.hostsAhead + 1);

    // Each name was looked up once, no more than three at a time.
    QStringList names = r.sockets.lookups;
    names.removeDuplicates();
    EXPECT_EQ(names.size(), r.sockets.lookups.size());
    EXPECT_EQ(names.size(), 80);
    EXPECT_LE(r.sockets.mostLookUpsAtOnce, 3);

    // On the prober's clock: runs begin 1.5 ms apart at least, but for those
    // the walk waited for, and no more than six overlap.
    std::vector<FakeEcho::ProbedRun> runs = r.echo.probedRuns;
    std::erase_if(runs, [](auto& run) { return run.hurried; });
    std::sort(runs.begin(), runs.end(), [](auto& x, auto& y) { return x.startMs < y.startMs; });
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].startMs - runs[i - 1].startMs, 1.5 - 1e-9);
    for (const auto& run : runs) {
        const auto overlapping = std::count_if(runs.begin(), runs.end(), [&](auto& o) {
            return o.startMs <= run.startMs && o.endMs > run.startMs;
        });
        EXPECT_LE(overlapping, 6);
        // Five echoes 20 ms apart, each with its own timeout: a silent host
        // costs one timeout, also when the walk waited for it to begin.
        EXPECT_LE(run.endMs - run.startMs, 2700 + 4 * 20 + 1e-6);
    }
    EXPECT_EQ(r.List1.count(),
              80 - static_cast<int>(std::count_if(hosts.begin(), hosts.end(), [](auto& h) {
                  return h.kind == Kind::Unresolvable;
              })));
}

TEST(LinkScan, FindsTheLinksTheWalkMeets) {
    // Every link's host as the walk meets it, nothing listed: the scan of
    // the page must name the same ones in the same order.
    const std::vector<std::string> pages = {
        R"(<a href="http://mirror.example/pub/"> HTTP://Zeta/ ftp://f1 https://s1 http://h2/)",
        "http://a http://b/ http://abcdefghttp://x/ http:///x and http://<y last: http://",
        std::string("http://caf\xe9/ and http://n\0ul/ ftp://", 32),
        "ftp://ftp://ftp://x https://https://y http://",
        "http://" + std::string(1000, 'g') + " https://" + std::string(300, 'h'),
        "",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        std::vector<std::string> scanned;
        LinkScan scan(page);
        size_t expectedOrdinal = 0;
        while (const auto link = scan.next()) {
            EXPECT_EQ(link->ordinal, expectedOrdinal++);
            scanned.emplace_back(link->host);
        }
        std::vector<std::string> walked;
        for (std::string_view prefix : kLinkPrefixes) {
            TextBuffer buffer;
            buffer.setText(page);
            for (long p; (p = buffer.Find(prefix)) != TextBuffer::kNotFound;) {
                const long h = p + static_cast<long>(prefix.size());
                buffer.setSelStart(h);
                buffer.setSelLength(buffer.size() - h);
                buffer.setSelLength(static_cast<long>(hostLength(buffer.SelText())));
                walked.emplace_back(buffer.SelText());
                buffer.setSelStart(0);
                buffer.setSelLength(h + static_cast<long>(prefix.size()));
                buffer.setSelText(" ");
            }
        }
        EXPECT_EQ(scanned, walked);
    }
}
