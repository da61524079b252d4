#pragma once

// The window services as the Qt desktop gives them.

#include "platform/qt/task_progress.h"
#include "platform/toolkit/toolkit.h"

#include <QElapsedTimer>

namespace fathomer {

class QtToolkit final : public Toolkit {
public:
    BoxAnswer messageBox(const QString& text, const QString& title, const QString& detail) override;
    void pumpEvents() override;
    [[noreturn]] void endProgram() override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool fileExists(const QString& path) override;
    void askSavePath(const QString& title, const QString& suggested, const QString& filter,
                     std::function<void(const QString& path)> chosen) override;
    void showProgress(int done, int found) override;
    void clearProgress() override;

private:
    std::unique_ptr<TaskProgress> launcher_ = systemTaskProgress();
    QElapsedTimer sinceLastPump_; // since the events were last handed over
};

} // namespace fathomer
