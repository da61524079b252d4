#include "platform/qt/qt_toolkit.h"

#include "platform/qt/box_text.h"
#include "platform/qt/modal_box.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace fathomer {

BoxAnswer QtToolkit::messageBox(const QString& text, const QString& title, const QString& detail) {
    ModalBox box(title.isEmpty() ? QString(kAppTitle) : title, text, QApplication::activeWindow());
    showTextAndDetail(box, text, detail);
    return box.execDismissed() ? BoxAnswer::Dismissed : BoxAnswer::Ok;
}

namespace {

// The window's events are handed over at most this often: a run pumps them
// twice an echo, tens of thousands of times a second where hosts answer at
// once, and each time round the dispatcher costs more than what it finds.
// Far less than a frame: the window answers as soon as before.
constexpr qint64 kLeastBetweenPumpsNs = 250'000;

} // namespace

void QtToolkit::pumpEvents() {
    if (sinceLastPump_.isValid() && sinceLastPump_.nsecsElapsed() < kLeastBetweenPumpsNs)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceLastPump_.start();
}

void QtToolkit::endProgram() {
    // Nothing is persisted, so there is nothing to save: flush what was
    // written and leave without running any more of the program. A dock
    // would otherwise keep showing the progress of a walk that has ended.
    launcher_->clearProgress();
    std::fflush(nullptr);
    std::_Exit(0);
}

bool QtToolkit::startProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool QtToolkit::fileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

void QtToolkit::askSavePath(const QString& title, const QString& suggested, const QString& filter,
                            std::function<void(const QString& path)> chosen) {
    // Opened, not run: an operation going on behind the dialog keeps going.
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title, suggested, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without an ending gets the suggested one's.
    dialog->setDefaultSuffix(QFileInfo(suggested).suffix());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, std::move(chosen));
    dialog->open();
}

void QtToolkit::showProgress(int done, int found) {
    launcher_->showProgress(done, found);
}

void QtToolkit::clearProgress() {
    launcher_->clearProgress();
}

} // namespace fathomer
