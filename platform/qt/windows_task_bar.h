#pragma once

#include "platform/qt/task_progress.h"

#include <QPointer>
#include <QWidget>

struct ITaskbarList3;

namespace fathomer {

// The progress on the task-bar button of the program's main window, through
// ITaskbarList3. The task bar is asked for when the first progress is shown;
// where there is none (Windows without Explorer, an older system), every
// call does nothing.
class WindowsTaskBar final : public TaskProgress {
public:
    WindowsTaskBar() = default;
    ~WindowsTaskBar() override;
    WindowsTaskBar(const WindowsTaskBar&) = delete;
    WindowsTaskBar& operator=(const WindowsTaskBar&) = delete;

    void showProgress(int done, int found) override;
    void clearProgress() override;

private:
    bool ready();
    // The top-level window whose button shows the progress.
    void* window();

    enum class State { Untried, Ready, Absent };
    State state_ = State::Untried;
    bool comStarted_ = false;
    ITaskbarList3* taskBar_ = nullptr;
    QPointer<QWidget> shownOn_;
    bool shown_ = false;
};

} // namespace fathomer
