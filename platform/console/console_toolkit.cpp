#include "platform/console/console_toolkit.h"

#include "platform/console/terminal_width.h"
#include "platform/text/visible_text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdlib>

namespace fathomer {

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kRedraw{100};
// The events are handed over at most this often: a run pumps them twice an
// echo, and each time round the dispatcher costs a poll of its own. Far
// less than anything a person or a signal would notice.
constexpr std::chrono::microseconds kLeastBetweenPumps{250};
// Back to the start of the line, and everything on it erased.
constexpr const char* kEraseLine = "\r\033[K";

// Whether `message` names `about` in double quotes, whole or cut short with
// an ellipsis as a name too long to show is.
bool namesInQuotes(const QString& message, const QString& about) {
    const QChar quote = QLatin1Char('"');
    if (message.contains(quote + about + quote))
        return true;
    const QString cut = QString(QChar(0x2026)) + quote;
    for (qsizetype end = message.indexOf(cut); end > 0; end = message.indexOf(cut, end + 1)) {
        const qsizetype start = message.lastIndexOf(quote, end - 1);
        if (start >= 0 && end - start > 1 &&
            about.startsWith(QStringView(message).sliced(start + 1, end - start - 1)))
            return true;
    }
    return false;
}

} // namespace

ConsoleToolkit::ConsoleToolkit(std::FILE* errors, bool terminal)
    : errors_(errors), terminal_(terminal) {}

ConsoleToolkit::~ConsoleToolkit() {
    clearStatus();
}

void ConsoleToolkit::write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), errors_);
    std::fflush(errors_);
}

void ConsoleToolkit::showStatus() {
    const std::lock_guard hold(lock_);
    if (!terminal_ || !status)
        return;
    QString line = visibleText(status());
    // One line less than the terminal is wide, so the cursor never wraps.
    line.truncate(std::max(1, terminalColumns(errors_) - 1));
    drawn_ = std::chrono::steady_clock::now();
    if (statusShown_ && line == lastStatus_)
        return;
    write(kEraseLine + line.toLocal8Bit());
    lastStatus_ = line;
    statusShown_ = true;
}

void ConsoleToolkit::clearStatus() {
    const std::lock_guard hold(lock_);
    if (!statusShown_)
        return;
    write(kEraseLine);
    statusShown_ = false;
}

void ConsoleToolkit::endStatus() {
    const std::lock_guard hold(lock_);
    clearStatus();
    status = nullptr;
    subject = nullptr;
}

BoxAnswer ConsoleToolkit::messageBox(const QString& text, const QString&, const QString& detail) {
    const std::lock_guard hold(lock_);
    QString line = QStringLiteral("fathomer: ");
    // A message that names its subject itself, as the walk's resolver
    // message names the page's host in quotes, needs it no second time.
    const QString about = subject ? visibleText(subject()) : QString();
    if (!about.isEmpty() && !namesInQuotes(text, about) && !namesInQuotes(detail, about))
        line += about + QStringLiteral(": ");
    line += visibleText(text);
    if (!detail.isEmpty())
        line += QStringLiteral(": ") + visibleText(detail, true);
    if (written_.contains(line))
        return BoxAnswer::Ok;
    written_.insert(line);
    const bool hadStatus = statusShown_;
    clearStatus();
    write(line.toLocal8Bit() + '\n');
    if (hadStatus)
        showStatus();
    return BoxAnswer::Ok;
}

void ConsoleToolkit::pumpEvents() {
    const auto now = std::chrono::steady_clock::now();
    if (now - pumped_ < kLeastBetweenPumps)
        return;
    pumped_ = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (terminal_ && now - drawn_ >= kRedraw)
        showStatus();
}

void ConsoleToolkit::endProgram() {
    clearStatus();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

bool ConsoleToolkit::startProgram(const QString&, const QStringList&) {
    return false;
}

bool ConsoleToolkit::fileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

void ConsoleToolkit::askSavePath(const QString&, const QString&, const QString&,
                                 std::function<void(const QString&)>) {}

void ConsoleToolkit::showProgress(int done, int found) {
    const bool first = found_ == 0;
    const bool changed = done != done_ || found != found_;
    done_ = done;
    found_ = found;
    // At once when the walk begins; otherwise as often as the pump redraws,
    // also while the walk waits and nothing pumps.
    if (first || (changed && terminal_ && std::chrono::steady_clock::now() - drawn_ >= kRedraw))
        showStatus();
}

void ConsoleToolkit::clearProgress() {
    const std::lock_guard hold(lock_);
    clearStatus();
    status = nullptr;
}

} // namespace fathomer
