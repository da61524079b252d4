#pragma once

// Reads CSV bytes back with Python's csv module, as another program would.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>
#include <vector>

namespace testrig {

// The records Python's csv.reader finds in `bytes` read as UTF-8; nullopt
// when python3 is missing or fails (its error in `error`).
inline std::optional<std::vector<QStringList>> readCsvWithPython(const QByteArray& bytes,
                                                                 QString* error = nullptr) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        if (error)
            *error = QStringLiteral("python3 is not installed");
        return std::nullopt;
    }
    // JSON with every character escaped, so nothing depends on the locale.
    static const char* const kScript = R"(
import csv, io, json, sys
text = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="strict", newline="")
print(json.dumps(list(csv.reader(text)), ensure_ascii=True))
)";
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromLatin1(kScript)});
    p.write(bytes);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError());
        return std::nullopt;
    }
    std::vector<QStringList> records;
    for (const QJsonValue& record : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : record.toArray())
            fields << field.toString();
        records.push_back(fields);
    }
    return records;
}

} // namespace testrig
