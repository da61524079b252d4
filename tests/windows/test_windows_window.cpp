// The program's window on Windows' own platform plugin, under Wine on an X
// server of the test's own: it comes up, and a Ping typed into it lands in
// the history.

#include "windows/windows_rig.h"

#include <QGuiApplication>
#include <QTest>

using windowsrig::expectNear;
using windowsrig::Window;

TEST(WindowsWindow, ComesUpAndAPingLandsInTheHistory) {
    SKIP_OUTSIDE_THE_INTERNET();
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "needs Qt's windows platform (-platform windows) and a display";
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
    EXPECT_EQ(w.form.windowTitle(), "Fathomer");
    w.form.activateWindow();
    w.form.Text1.setFocus();
    QTest::keyClicks(&w.form.Text1, QStringLiteral("delay5.test"));
    QTest::keyClick(&w.form.Text1, Qt::Key_Return);
    ASSERT_EQ(w.rows(w.form.List1), QStringList({QStringLiteral("delay5.test")}))
        << w.form.Text3.text().toStdString();
    expectNear(w.rows(w.form.List2).value(0).toInt(), 5);
    EXPECT_EQ(w.form.Label3.text(), "198.19.1.5");
    if (const QString shot = qEnvironmentVariable("FATHOMER_SCREENSHOT"); !shot.isEmpty())
        w.form.grab().save(shot);
}
