#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace fathomer {

// What the program calls its own name and version.
inline constexpr const char* kAppTitle = "Fathomer";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionRevision = 0;
// The name of the program's installed desktop entry, without ".desktop".
inline constexpr const char* kDesktopId = "org.example.Fathomer";

// How the user closed a message box.
enum class BoxAnswer {
    Ok,        // its OK button, by click or key
    Dismissed, // Escape, or the box's close button
};

// The window services the program's own code relies on. The Qt implementation
// talks to the real desktop; RecordingToolkit (fake_toolkit.h) records instead.
class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Modal box with a single OK button. An empty title shows the application
    // title. `detail`, when given, is shown below the text as the cause and
    // remedy the program knows of; the text itself is never changed. While
    // it is up, a request to close the main window still reaches it.
    virtual BoxAnswer messageBox(const QString& text, const QString& title = {},
                                 const QString& detail = {}) = 0;

    // Handles every pending input and paint event, then returns.
    virtual void pumpEvents() = 0;

    // Ends the program at once; none of the program's code runs after it.
    // Progress shown on the program's task-bar entry goes with it.
    [[noreturn]] virtual void endProgram() = 0;

    // Starts a program with its argument list (never through a shell) without
    // waiting for it. False when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;

    virtual bool fileExists(const QString& path) = 0;

    // Asks where to save a file, without waiting for the answer: `chosen` runs
    // later with the path picked, and never when the user cancels. `suggested`
    // is the file name first offered, `filter` the kinds of file to show.
    virtual void askSavePath(const QString& title, const QString& suggested, const QString& filter,
                             std::function<void(const QString& path)> chosen) = 0;

    // Shows on the program's task-bar or dock entry how far long work has
    // got: `done` of `found`. Where the desktop shows no such thing, nothing.
    virtual void showProgress(int done, int found) = 0;
    // Takes that progress away again.
    virtual void clearProgress() = 0;
};

} // namespace fathomer
