#include "platform/qt/windows_task_bar.h"

#include "platform/system/windows_api.h"

#include <QApplication>

#include <shobjidl.h>

namespace fathomer {

WindowsTaskBar::~WindowsTaskBar() {
    if (taskBar_)
        taskBar_->Release();
    if (comStarted_)
        ::CoUninitialize();
}

bool WindowsTaskBar::ready() {
    if (state_ == State::Untried) {
        state_ = State::Absent;
        const HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comStarted_ = SUCCEEDED(started);
        void* found = nullptr;
        if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ITaskbarList3, &found)) &&
            found) {
            taskBar_ = static_cast<ITaskbarList3*>(found);
            if (SUCCEEDED(taskBar_->HrInit()))
                state_ = State::Ready;
        }
    }
    return state_ == State::Ready;
}

void* WindowsTaskBar::window() {
    QWidget* top = QApplication::activeWindow();
    if (!top || !top->isWindow() || top->windowType() != Qt::Window) {
        top = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Window) {
                top = w;
                break;
            }
    }
    if (!top)
        return nullptr;
    shownOn_ = top;
    return reinterpret_cast<void*>(top->winId());
}

void WindowsTaskBar::showProgress(int done, int found) {
    if (found <= 0 || !ready())
        return;
    void* hwnd = shownOn_ ? reinterpret_cast<void*>(shownOn_->winId()) : window();
    if (!hwnd)
        return;
    const auto w = static_cast<HWND>(hwnd);
    taskBar_->SetProgressState(w, TBPF_NORMAL);
    taskBar_->SetProgressValue(w, static_cast<ULONGLONG>(std::clamp(done, 0, found)),
                               static_cast<ULONGLONG>(found));
    shown_ = true;
}

void WindowsTaskBar::clearProgress() {
    if (!shown_ || !taskBar_ || !shownOn_)
        return;
    taskBar_->SetProgressState(reinterpret_cast<HWND>(shownOn_->winId()), TBPF_NOPROGRESS);
    shown_ = false;
}

std::unique_ptr<TaskProgress> systemTaskProgress() {
    return std::make_unique<WindowsTaskBar>();
}

} // namespace fathomer
