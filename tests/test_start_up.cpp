// Start-up: what the first paint does not need waits until after it. The
// real program is watched through its memory map, since what matters is
// which libraries it has loaded.

#include "app/start_window.h"
#include "support/form_rig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray memoryMap(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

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
