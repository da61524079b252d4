// Start-up: what the first paint does not need waits until after it, and a
// run without a window loads no widget library at all. The real program is
// watched through its memory map, since what matters is which libraries it
// has loaded.

#include "app/start_window.h"
#include "support/form_rig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray memoryMap(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The libraries only a window needs, as they appear in a memory map.
const char* const kWindowLibraries[] = {
    "fathomer-window.so", "libQt6Widgets", "libQt6Gui", "libX11", "libxcb", "libGL", "libEGL",
    "libfontconfig",      "libfreetype"};

QStringList windowLibrariesIn(const QByteArray& map) {
    QStringList found;
    for (const char* library : kWindowLibraries)
        if (map.contains(library))
            found << QString::fromLatin1(library);
    return found;
}

// A loopback port whose connections are taken (by the kernel) and never
// answered.
struct SilentServer {
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd >= 0)
            ::close(fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

// The memory map of the program running `arguments` once it has had
// `settle` ms to set up, with `environment` as the program's.
QByteArray mapWhileRunning(const QStringList& arguments, const QProcessEnvironment& environment,
                           int settle) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FATHOMER_BINARY), arguments);
    if (!program.waitForStarted())
        return {};
    QTest::qWait(settle);
    const QByteArray map = memoryMap(program.processId());
    program.kill();
    program.waitForFinished();
    return map;
}

} // namespace

TEST(StartUp, OnlyAWindowLoadsTheWidgetLibraries) {
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(QString::fromLatin1(name));
    QProcessEnvironment offscreen = bare;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Each run waits: on a list that never ends, on a server that takes the
    // connection and never answers, or between a watch's rounds.
    const SilentServer silent;
    ASSERT_GT(silent.port, 0);
    struct Case {
        const char* what;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    const Case runs[] = {
        {"-f - on a pipe", {QStringLiteral("-f"), QStringLiteral("-")}, offscreen},
        {"--rank of a page that never comes",
         {QStringLiteral("--rank"), QStringLiteral("http://127.0.0.1:%1/").arg(silent.port)},
         offscreen},
        {"a watch without a display",
         {QStringLiteral("--watch"), QStringLiteral("127.0.0.1")},
         bare},
        {"a watch of lines",
         {QStringLiteral("--watch"), QStringLiteral("127.0.0.1"), QStringLiteral("--count"),
          QStringLiteral("100")},
         offscreen},
    };
    for (const Case& run : runs) {
        const QByteArray map = mapWhileRunning(run.arguments, run.environment, 700);
        ASSERT_TRUE(map.contains("libQt6Core")) << run.what << ": no memory map was read";
        EXPECT_EQ(windowLibrariesIn(map), QStringList()) << run.what;
    }

    // The window itself has them all the same.
    const QByteArray window = mapWhileRunning({}, offscreen, 1500);
    EXPECT_TRUE(windowLibrariesIn(window).contains(QLatin1String("libQt6Widgets")));
    EXPECT_TRUE(window.contains("fathomer-window.so"));
}

TEST(StartUp, TheWindowPaintsWithoutLibcurlAndGetsItsIconAfterwards) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FATHOMER_BINARY), {});
    ASSERT_TRUE(program.waitForStarted());

    // The SVG icon engine is loaded once the window has painted.
    QByteArray map;
    const QDeadlineTimer deadline(30000);
    while (!map.contains("libqsvgicon") && !deadline.hasExpired() &&
           program.state() == QProcess::Running) {
        QTest::qWait(20);
        map = memoryMap(program.processId());
    }
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(map.contains("libqsvgicon")) << "the icon never came";
    EXPECT_FALSE(map.contains("libcurl")) << "libcurl is loaded before any transfer";
    EXPECT_FALSE(map.contains("libssl")) << "the TLS library is loaded before any transfer";
}

TEST(StartUp, TheMainWindowHasTheProgramsIconOnceShown) {
    testrig::FormRig r(false);
    fathomer::showMainWindow(*r.form, {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.form.get()));
    QTRY_VERIFY(!r.form->windowIcon().isNull());
    EXPECT_EQ(r.form->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST(StartUp, TheWindowsAreLoadedFromBesideTheProgramOnly) {
    // The program alone in a folder of its own; its windows where the
    // current folder and the environment would name them: in the folder,
    // at the install's path from it, on LD_LIBRARY_PATH.
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir root(scratch.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("work/here")) &&
                root.mkpath(QStringLiteral("work/lib/fathomer")));
    const QString program = root.filePath(QStringLiteral("bin/fathomer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FATHOMER_BINARY), program));
    const QString module = QFileInfo(QStringLiteral(FATHOMER_BINARY))
                               .dir()
                               .filePath(QStringLiteral("fathomer-window.so"));
    for (const char* planted :
         {"work/here/fathomer-window.so", "work/lib/fathomer/fathomer-window.so"})
        ASSERT_TRUE(QFile::copy(module, root.filePath(QString::fromLatin1(planted))));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), root.filePath(QStringLiteral("work/here")));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(root.filePath(QStringLiteral("work/here")));
    run.start(program, {});
    ASSERT_TRUE(run.waitForFinished(30000)) << "a window was opened from a planted module";
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(
        run.readAllStandardError().startsWith("fathomer: the window could not be loaded: "));
}
