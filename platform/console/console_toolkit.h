#pragma once

#include "platform/toolkit/toolkit.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>

namespace fathomer {

// The toolkit of a run without a window: a message box becomes one line on
// the error stream, and the event pump handles events but shows nothing. On
// a terminal a status line (a progress bar) can stand below the messages.
// What it writes, it writes whole: a thread that ends the run (on a signal)
// may write while the run's own thread is drawing.
class ConsoleToolkit final : public Toolkit {
public:
    // `terminal`: whether `errors` is a terminal, where a status line can be
    // drawn and redrawn in place.
    ConsoleToolkit(std::FILE* errors, bool terminal);
    ~ConsoleToolkit() override;
    ConsoleToolkit(const ConsoleToolkit&) = delete;
    ConsoleToolkit& operator=(const ConsoleToolkit&) = delete;

    // Names what a message is about, written before it; empty for nothing.
    std::function<QString()> subject;
    // The status line's text, asked for at each pump while on a terminal.
    std::function<QString()> status;

    // The progress last shown: `done` of `found`; both 0 before any.
    int done() const { return done_; }
    int found() const { return found_; }
    // Draws the status line now, however recently it was drawn.
    void showStatus();
    // Takes the status line off the terminal.
    void clearStatus();
    // Takes it off for good, and forgets the subject: from any thread.
    void endStatus();

    // "fathomer: [subject: ]text[: detail]", the subject left out where the
    // text or the detail names it in double quotes. A line already written
    // once is not written again. Answers OK, so the run goes on.
    BoxAnswer messageBox(const QString& text, const QString& title, const QString& detail) override;
    void pumpEvents() override;
    // Ends the run as a failure; the status line goes first.
    [[noreturn]] void endProgram() override;
    // Nothing is started from a run without a window.
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool fileExists(const QString& path) override;
    // Nobody is there to answer: `chosen` never runs.
    void askSavePath(const QString& title, const QString& suggested, const QString& filter,
                     std::function<void(const QString& path)> chosen) override;
    // Progress is drawn by the status line, which asks for it; when it is
    // taken away, the status line goes with it.
    void showProgress(int done, int found) override;
    void clearProgress() override;

private:
    void write(const QByteArray& bytes);

    // Held while a line is put together and written.
    std::recursive_mutex lock_;
    std::FILE* errors_;
    bool terminal_;
    bool statusShown_ = false;
    QString lastStatus_;
    std::chrono::steady_clock::time_point drawn_{};
    std::chrono::steady_clock::time_point pumped_{}; // the events last handed over
    QSet<QString> written_;
    int done_ = 0;
    int found_ = 0;
};

} // namespace fathomer
