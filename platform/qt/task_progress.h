#pragma once

#include <memory>

namespace fathomer {

// The progress of a long operation on the program's entry in the desktop's
// task bar or dock. Where the desktop shows none, every call quietly does
// nothing.
class TaskProgress {
public:
    virtual ~TaskProgress() = default;
    // Shows `done` of `found` as the entry's progress bar.
    virtual void showProgress(int done, int found) = 0;
    // Takes the progress bar away; when this returns the desktop has been
    // told, so the program may end at once.
    virtual void clearProgress() = 0;
};

// This system's: the launcher entry's signal on Linux desktops
// (launcher_entry.h), the task-bar button's progress on Windows
// (windows_task_bar.h).
std::unique_ptr<TaskProgress> systemTaskProgress();

} // namespace fathomer
