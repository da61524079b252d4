#pragma once

#include "platform/toolkit/toolkit.h"

#include <functional>
#include <vector>

namespace fathomer {

// Thrown by RecordingToolkit::endProgram so that a test sees the end request
// and no code after it runs.
struct ProgramEnded {};

// Records message boxes, end requests, program starts and task-bar progress
// instead of showing, ending or starting anything.
class RecordingToolkit final : public Toolkit {
public:
    struct Box {
        QString text;
        QString title; // as shown: the application title when none was given
        QString detail;
    };
    struct Start {
        QString program;
        QStringList arguments;
    };

    std::vector<Box> boxes;
    std::vector<Start> starts;
    int endRequests = 0;
    int pumps = 0;
    std::function<void()> onPump;      // runs inside each pump, as a user's click would
    std::function<void()> onMessage;   // runs while a box would be open
    std::function<BoxAnswer()> answer; // how each box is closed; OK when unset
    bool processQtEvents = false;      // also deliver pending Qt events when pumping
    bool startSucceeds = true;
    std::vector<QString> existingFiles;
    // Answers to the save dialogs, first to last; with none left the user cancels.
    std::vector<QString> savePaths;
    struct SaveAsk {
        QString title;
        QString suggested;
        QString filter;
    };
    std::vector<SaveAsk> saveAsks;
    // The task-bar progress as the desktop would see it change: "done/found"
    // for each progress shown, "cleared" when progress that was shown goes.
    QStringList progress;

    BoxAnswer messageBox(const QString& text, const QString& title, const QString& detail) override;
    void pumpEvents() override;
    [[noreturn]] void endProgram() override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool fileExists(const QString& path) override;
    void askSavePath(const QString& title, const QString& suggested, const QString& filter,
                     std::function<void(const QString& path)> chosen) override;
    void showProgress(int done, int found) override;
    void clearProgress() override;

    QStringList texts() const;
};

} // namespace fathomer
