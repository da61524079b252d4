#include "forms/csv_saving.h"

#include "platform/files/save_file.h"

#include <QDir>
#include <QPointer>

namespace fathomer {

void CsvSaving::ask(QObject* owner, std::function<QByteArray()> bytes) {
    const QString suggested =
        lastPath_.isEmpty() ? QDir::home().filePath(suggestedName_) : lastPath_;
    QPointer<QObject> alive(owner);
    toolkit_.askSavePath(title_, suggested, filter_,
                         [this, alive, bytes = std::move(bytes)](const QString& path) {
                             if (alive)
                                 save(path, bytes());
                         });
}

void CsvSaving::save(const QString& path, const QByteArray& bytes) {
    const QString why = saveFile(path, bytes);
    if (!why.isEmpty()) {
        toolkit_.messageBox(failedText_(path), {}, why);
        return;
    }
    lastPath_ = path;
}

} // namespace fathomer
