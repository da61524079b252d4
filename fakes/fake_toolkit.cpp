#include "fakes/fake_toolkit.h"

#include <QCoreApplication>

#include <algorithm>

namespace fathomer {

BoxAnswer RecordingToolkit::messageBox(const QString& text, const QString& title,
                                       const QString& detail) {
    boxes.push_back({text, title.isEmpty() ? QString(kAppTitle) : title, detail});
    if (onMessage)
        onMessage();
    return answer ? answer() : BoxAnswer::Ok;
}

void RecordingToolkit::pumpEvents() {
    ++pumps;
    if (processQtEvents)
        QCoreApplication::processEvents();
    if (onPump)
        onPump();
}

void RecordingToolkit::endProgram() {
    clearProgress();
    ++endRequests;
    throw ProgramEnded{};
}

bool RecordingToolkit::startProgram(const QString& program, const QStringList& arguments) {
    starts.push_back({program, arguments});
    return startSucceeds;
}

bool RecordingToolkit::fileExists(const QString& path) {
    return std::find(existingFiles.begin(), existingFiles.end(), path) != existingFiles.end();
}

void RecordingToolkit::askSavePath(const QString& title, const QString& suggested,
                                   const QString& filter,
                                   std::function<void(const QString& path)> chosen) {
    saveAsks.push_back({title, suggested, filter});
    if (savePaths.empty())
        return;
    const QString path = savePaths.front();
    savePaths.erase(savePaths.begin());
    chosen(path);
}

void RecordingToolkit::showProgress(int done, int found) {
    progress << QStringLiteral("%1/%2").arg(done).arg(found);
}

void RecordingToolkit::clearProgress() {
    if (!progress.isEmpty() && progress.last() != QLatin1String("cleared"))
        progress << QStringLiteral("cleared");
}

QStringList RecordingToolkit::texts() const {
    QStringList out;
    for (const auto& b : boxes)
        out << b.text;
    return out;
}

} // namespace fathomer
