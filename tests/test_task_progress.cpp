// Ping all links' progress on the program's task-bar entry: through the
// recording toolkit, the count of hosts done rises to the hosts found and the
// progress goes however the walk ends; on a private session bus, a listener
// hears the launcher-entry signals a dock reads.

#include "operations/harvest.h"
#include "platform/qt/launcher_entry.h"
#include "support/engine_rig.h"
#include "support/quit.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace testrig;

namespace {

// Five hosts to measure: one already listed, one met twice, one that does
// not resolve.
const std::string kPage = "http://one/pub/ http://listed/pub/ ftp://two/pub/ http://one/pub/ "
                          "ftp://nowhere/pub/ https://three/pub/ https://four/pub/";
constexpr int kFound = 5;

struct ProgressRig : EngineRig {
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};
    std::function<void()> atPump;

    ProgressRig() {
        for (const char* h : {"one", "two", "three", "four"})
            sockets.hosts.insert(QString::fromLatin1(h), {10, 0, 0, 7});
        echo.responder = [](const FakeEcho::Request&) {
            return FakeEcho::success({10, 0, 0, 7}, 20);
        };
        List1.addItem(QStringLiteral("listed"));
        List2.addItem(QStringLiteral("9"));
        toolkit.onPump = [this] {
            if (atPump)
                atPump();
        };
    }
};

} // namespace

TEST(TaskProgress, CountsHostsDoneAgainstFoundAndGoesWhenTheWalkEnds) {
    struct Case {
        const char* what;
        int hostsDone; // the last count shown
        std::function<void(ProgressRig&)> arrange;
        bool ended = false; // the walk ends the program
    };
    const Case cases[] = {
        {"the page walked to its end", kFound, [](ProgressRig&) {}},
        {"Stop during the fourth host", 4,
         [](ProgressRig& r) {
             r.atPump = [&r] {
                 if (r.Text1.text() == "three" && !r.probe.stopRequested) {
                     r.probe.stopRequested = true;
                     emptyLinkBuffers(r.links);
                 }
             };
         }},
        {"the box of the name that does not resolve dismissed", 3,
         [](ProgressRig& r) { r.toolkit.answer = [] { return BoxAnswer::Dismissed; }; }},
        {"Quit during the second host", 1,
         [](ProgressRig& r) {
             r.atPump = [&r] {
                 if (r.Text1.text() == "two")
                     r.toolkit.endProgram();
             };
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(ahead ? "measured ahead" : "one by one");
            ProgressRig r;
            r.echo.measuresAhead = ahead;
            c.arrange(r);
            r.transfer.result = {true, kPage, {}};
            if (c.ended)
                EXPECT_THROW(harvestCommand(r.probe, r.links), ProgramEnded);
            else
                harvestCommand(r.probe, r.links);

            // A count as the first host starts and at each change; the hosts
            // done never fall, and the hosts found may grow while the page is
            // scanned, never past the hosts the walk measures nor below those
            // done. One by one, a host is done when it is shown: one count
            // each. Measured ahead, hosts are done before their turn, and
            // the count can run ahead of the hosts shown.
            const QStringList& shown = r.toolkit.progress;
            ASSERT_GE(shown.size(), 2) << shown.join(' ').toStdString();
            if (!ahead) {
                ASSERT_EQ(shown.size(), c.hostsDone + 2) << shown.join(' ').toStdString();
            }
            int before = 0;
            for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
                const QStringList pair = shown[i].split('/');
                ASSERT_EQ(pair.size(), 2);
                const int done = pair[0].toInt();
                EXPECT_EQ(done, ahead ? std::max(done, before) : static_cast<int>(i));
                EXPECT_GE(done, before);
                EXPECT_LE(pair[1].toInt(), kFound);
                EXPECT_GE(pair[1].toInt(), done);
                before = done;
            }
            EXPECT_GE(before, c.hostsDone) << shown.join(' ').toStdString();
            if (c.hostsDone == kFound) {
                EXPECT_EQ(shown[shown.size() - 2], QStringLiteral("5/5"));
            }
            EXPECT_EQ(shown.last(), QStringLiteral("cleared"));
        }
    }
}

TEST(TaskProgress, HostsMeasuredAheadCountWhileTheWalkWaitsOnAnEarlierOne) {
    // The first host never answers: its five timeouts take a while on the
    // prober's clock, while the others are done within a moment of it.
    ProgressRig r;
    r.echo.measuresAhead = true;
    r.echo.proberMicrosPerMs = 50;
    r.echo.responder = [](const FakeEcho::Request& request) {
        return request.destination.v4Bytes()[3] == 1 ? FakeEcho::timeout()
                                                     : FakeEcho::success(request.destination, 20);
    };
    r.sockets.hosts.insert(QStringLiteral("one"), IpAddress::v4({10, 0, 0, 1}));
    r.transfer.result = {true, kPage, {}};
    harvestCommand(r.probe, r.links);
    // Every other host done ("nowhere" too: its name did not resolve) while
    // the walk still waits on the first, which shown one by one would be
    // "0/5" all along; then all of them.
    const QStringList& shown = r.toolkit.progress;
    ASSERT_GE(shown.size(), 3) << shown.join(' ').toStdString();
    EXPECT_EQ(shown.mid(shown.size() - 3), QStringList({"4/5", "5/5", "cleared"}))
        << shown.join(' ').toStdString();
}

TEST(TaskProgress, ANameThatDoesNotResolveLinkedThriceIsOneHostDone) {
    // "nowhere" gets its box at each of its three links, yet is one host of
    // the five found: the count done never passes the count found.
    const std::string page = "http://one/pub/ ftp://nowhere/pub/ http://two/pub/ "
                             "http://nowhere/pub/ https://three/pub/ ftp://nowhere/pub/ "
                             "https://four/pub/";
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "measured ahead" : "one by one");
        ProgressRig r;
        r.echo.measuresAhead = ahead;
        int boxes = 0;
        r.toolkit.answer = [&boxes] {
            ++boxes;
            return BoxAnswer::Ok;
        };
        r.transfer.result = {true, page, {}};
        harvestCommand(r.probe, r.links);
        EXPECT_EQ(boxes, 3);
        const QStringList& shown = r.toolkit.progress;
        ASSERT_GE(shown.size(), 2) << shown.join(' ').toStdString();
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            const QStringList pair = shown[i].split('/');
            ASSERT_EQ(pair.size(), 2);
            EXPECT_LE(pair[0].toInt(), pair[1].toInt()) << shown.join(' ').toStdString();
            EXPECT_LE(pair[1].toInt(), kFound) << shown.join(' ').toStdString();
        }
        EXPECT_EQ(shown.mid(shown.size() - 2), QStringList({"5/5", "cleared"}))
            << shown.join(' ').toStdString();
    }
}

TEST(TaskProgress, NothingShowsWhenNothingIsMeasured) {
    ProgressRig r;
    r.transfer.result = {false, {}, QStringLiteral("refused")};
    harvestCommand(r.probe, r.links);
    r.transfer.result = {true, "http://listed/ nothing else", {}};
    harvestCommand(r.probe, r.links);
    EXPECT_TRUE(r.toolkit.progress.isEmpty()) << r.toolkit.progress.join(' ').toStdString();
}

namespace {

// A session bus of the test's own, ended with it.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!process_.waitForStarted(5000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// What a dock hears: every launcher-entry Update signal on the bus.
class Dock : public QObject {
    Q_OBJECT
public:
    explicit Dock(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("dock"))) {
        bus_.connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(heard(QDBusMessage)));
        // The bus handles a connection's messages in order: once it answers,
        // the match above is in place.
        bus_.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }
    ~Dock() override { QDBusConnection::disconnectFromBus(QStringLiteral("dock")); }

    struct Update {
        QString path;
        QString appUri;
        QVariantMap properties;
    };
    std::vector<Update> updates;

    // Lets the bus's messages in until `count` updates have come, or for
    // `ms` when they do not.
    bool waitFor(size_t count, int ms = 10000) {
        return QTest::qWaitFor([&] { return updates.size() >= count; }, ms);
    }

private slots:
    void heard(const QDBusMessage& m) {
        const QList<QVariant> args = m.arguments();
        if (args.size() == 2)
            updates.push_back({m.path(), args[0].toString(), qdbus_cast<QVariantMap>(args[1])});
    }

private:
    QDBusConnection bus_;
};

// A private bus and a dock listening on it, or a skip where there can be none.
class OnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon (Debian package dbus) is needed for a private session bus";
        dock.emplace(bus.address());
    }
    PrivateBus bus;
    std::optional<Dock> dock;
};

// The helper program that shows progress and then quits, with `environment`.
QProcess::ExitStatus runProgressThenQuit(const QProcessEnvironment& environment, int& exitCode) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FATHOMER_PROGRESS_THEN_QUIT), {});
    EXPECT_TRUE(program.waitForFinished(30000));
    exitCode = program.exitCode();
    return program.exitStatus();
}

} // namespace

TEST_F(OnPrivateBus, ADockHearsTheProgressAndItsEnd) {
    {
        LauncherEntry entry(QStringLiteral("org.example.Fathomer"), bus.address());
        entry.showProgress(0, 4);
        entry.showProgress(1, 4);
        entry.showProgress(4, 4);
        // Cleared, the signal is on the bus already: the connection goes
        // with the entry at once, as it goes with a program that ends.
        entry.clearProgress();
    }
    ASSERT_TRUE(dock->waitFor(4)) << dock->updates.size() << " updates";
    const double expected[] = {0.0, 0.25, 1.0};
    for (size_t i = 0; i < 3; ++i) {
        const Dock::Update& u = dock->updates[i];
        EXPECT_EQ(u.appUri.toStdString(), "application://org.example.Fathomer.desktop");
        EXPECT_EQ(u.path.toStdString(), LauncherEntry::kObjectPath);
        EXPECT_DOUBLE_EQ(u.properties.value("progress").toDouble(), expected[i]);
        EXPECT_TRUE(u.properties.value("progress-visible").toBool());
    }
    EXPECT_FALSE(dock->updates[3].properties.value("progress-visible").toBool());
    EXPECT_FALSE(dock->waitFor(5, 300)) << "the entry's end sends nothing more";
}

TEST_F(OnPrivateBus, QuitTakesTheProgressAwayAsTheProgramEnds) {
    // The window's own toolkit, finding the bus as the program does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    int exitCode = -1;
    EXPECT_EQ(runProgressThenQuit(environment, exitCode), QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(dock->waitFor(3)) << dock->updates.size() << " updates";
    EXPECT_EQ(dock->updates[1].appUri.toStdString(), "application://org.example.Fathomer.desktop")
        << "the installed desktop entry's name";
    EXPECT_DOUBLE_EQ(dock->updates[1].properties.value("progress").toDouble(), 0.5);
    EXPECT_TRUE(dock->updates[1].properties.value("progress-visible").toBool());
    EXPECT_FALSE(dock->updates[2].properties.value("progress-visible").toBool());
}

TEST_F(OnPrivateBus, AWalkOfThousandsSendsAHundredthAtATime) {
    LauncherEntry entry(QStringLiteral("org.example.Fathomer"), bus.address());
    for (int done = 0; done <= 4000; ++done)
        entry.showProgress(done, 4000);
    entry.clearProgress();
    ASSERT_TRUE(dock->waitFor(102));
    EXPECT_FALSE(dock->waitFor(103, 300)) << "one signal a hundredth, and the end";
    EXPECT_DOUBLE_EQ(dock->updates[100].properties.value("progress").toDouble(), 1.0);
}

TEST(LauncherEntry, WithoutABusNothingHappens) {
    LauncherEntry entry(QStringLiteral("org.example.Fathomer"),
                        QStringLiteral("unix:path=/nonexistent/fathomer-bus"));
    entry.showProgress(1, 2);
    entry.clearProgress();
    entry.showProgress(2, 2);

    // A desktop without a session bus: the program runs and quits as ever.
    const QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    int exitCode = -1;
    EXPECT_EQ(runProgressThenQuit(environment, exitCode), QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0);
}

#include "test_task_progress.moc"
