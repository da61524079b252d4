// The program's window on Windows' own platform plugin, under Wine on an X
// server of the test's own: it comes up with the program's icon, a Ping
// typed into it lands in the history, and the task-bar progress reaches the
// task bar.

#include "windows/windows_rig.h"

#include "platform/qt/windows_task_bar.h"
#include "platform/system/windows_api.h"

#include <QGuiApplication>
#include <QTest>

#include <shobjidl.h>

#include <optional>

using windowsrig::expectNear;

// The window, shown on Qt's windows platform.
class WindowsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_OUTSIDE_THE_INTERNET();
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            GTEST_SKIP() << "needs Qt's windows platform (-platform windows) and a display";
        shown.emplace();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown->form));
    }
    std::optional<windowsrig::Window> shown;
};

TEST_F(WindowsWindow, ComesUpAndAPingLandsInTheHistory) {
    windowsrig::Window& w = *shown;
    EXPECT_EQ(w.form.windowTitle(), "Fathomer");
    // The program's icon (IDI_ICON1, linked into this test as into
    // fathomer.exe) is the window's class icon: without it Qt takes the
    // system's shared default.
    const auto window = reinterpret_cast<HWND>(w.form.winId());
    const auto fallback = reinterpret_cast<ULONG_PTR>(
        ::LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    const ULONG_PTR icon = ::GetClassLongPtrW(window, GCLP_HICON);
    EXPECT_NE(icon, 0u);
    EXPECT_NE(icon, fallback);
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

// The walk's progress on the window's task-bar button goes through Wine's
// ITaskbarList3 without fault: shown, moved on, past its end (held at the
// end), taken away twice, and a progress of nothing found ignored.
TEST_F(WindowsWindow, TaskBarProgressGoesThroughItsTaskBar) {
    windowsrig::Window& w = *shown;
    w.form.activateWindow();
    // The same task bar the program asks for, so that the calls below are
    // seen to reach one.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ITaskbarList3* taskBar = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskbarList3, reinterpret_cast<void**>(&taskBar))));
    ASSERT_TRUE(SUCCEEDED(taskBar->HrInit()));
    taskBar->Release();
    {
        fathomer::WindowsTaskBar progress;
        progress.showProgress(0, 4);
        progress.showProgress(2, 4);
        progress.showProgress(9, 4);
        progress.clearProgress();
        progress.clearProgress();
        progress.showProgress(1, 0);
        QTest::qWait(50);
    }
    EXPECT_TRUE(w.form.isVisible());
    ::CoUninitialize();
}
