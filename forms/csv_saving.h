#pragma once

#include "platform/toolkit/toolkit.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace fathomer {

// Save as CSV as the windows offer it: asks where without waiting, offering
// the place last saved to again (at first `suggestedName` in the home
// folder), and writes what `bytes` gives once the user has chosen; a failure
// is told in a box, `failedText` above the system's reason. Other kinds of
// file go the same way, with a title and a filter of their own.
class CsvSaving {
public:
    CsvSaving(Toolkit& toolkit, QString suggestedName, QString (*failedText)(const QString& path),
              QString title = QStringLiteral("Save as CSV"),
              QString filter = QStringLiteral("CSV files (*.csv);;All files (*)"))
        : toolkit_(toolkit), suggestedName_(std::move(suggestedName)), failedText_(failedText),
          title_(std::move(title)), filter_(std::move(filter)) {}

    // Nothing is saved once `owner` is gone.
    void ask(QObject* owner, std::function<QByteArray()> bytes);

private:
    void save(const QString& path, const QByteArray& bytes);

    Toolkit& toolkit_;
    QString suggestedName_;
    QString (*failedText_)(const QString& path);
    QString title_;
    QString filter_;
    QString lastPath_;
};

} // namespace fathomer
