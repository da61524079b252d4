#include "platform/console/console_toolkit.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace fathomer {

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kRedraw{100};
// Back to the start of the line, and everything on it erased.
constexpr const char* kEraseLine = "\r\033[K";

// Control characters as escapes: a host from a web page can hold anything,
// and its line must stay one line that cannot steer the terminal. Only the
// program's own explanations keep their line breaks.
QString visible(const QString& text, bool keepLineBreaks = false) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (keepLineBreaks && u == '\n')
            out += c;
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

int columns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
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
    if (!terminal_ || !status)
        return;
    QString line = visible(status());
    // One line less than the terminal is wide, so the cursor never wraps.
    line.truncate(std::max(1, columns(errors_) - 1));
    drawn_ = std::chrono::steady_clock::now();
    if (statusShown_ && line == lastStatus_)
        return;
    write(kEraseLine + line.toLocal8Bit());
    lastStatus_ = line;
    statusShown_ = true;
}

void ConsoleToolkit::clearStatus() {
    if (!statusShown_)
        return;
    write(kEraseLine);
    statusShown_ = false;
}

BoxAnswer ConsoleToolkit::messageBox(const QString& text, const QString&, const QString& detail) {
    QString line = QStringLiteral("fathomer: ");
    // A message that names its subject itself, as the walk's resolver
    // message names the page's host in quotes, needs it no second time.
    const QString about = subject ? subject() : QString();
    const QString quoted = QLatin1Char('"') + about + QLatin1Char('"');
    if (!about.isEmpty() && !text.contains(quoted) && !detail.contains(quoted))
        line += visible(about) + QStringLiteral(": ");
    line += visible(text);
    if (!detail.isEmpty())
        line += QStringLiteral(": ") + visible(detail, true);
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
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (terminal_ && std::chrono::steady_clock::now() - drawn_ >= kRedraw)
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
    clearStatus();
    status = nullptr;
}

} // namespace fathomer
