#include "platform/settings/pace_setting.h"

#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace fathomer {

std::optional<std::chrono::microseconds> paceFromText(const QString& text) {
    bool number = false;
    const double ms = text.trimmed().toDouble(&number);
    // toDouble takes "inf" and "nan"; neither passes the range.
    if (!number || !(ms >= 0 && ms <= kSlowestPaceMs))
        return std::nullopt;
    const double us = ms * 1000;
    const double whole = std::round(us);
    // A finer step than a microsecond would be rounded into another pace.
    if (std::abs(us - whole) > 1e-6)
        return std::nullopt;
    return std::chrono::microseconds(static_cast<long long>(whole));
}

QString settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/fathomer/fathomer.conf");
}

std::optional<std::chrono::microseconds> windowPaceSetting(QString& whyNot) {
    whyNot.clear();
    const QString path = settingsFilePath();
    const QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("ping-all-links/pace"));
    if (!value.isValid())
        return std::nullopt;
    const std::optional<std::chrono::microseconds> pace = paceFromText(value.toString());
    if (!pace)
        whyNot = QStringLiteral("%1: pace under [ping-all-links] is a number of ms from 0 to %2 "
                                "in steps of 0.001, not '%3'; the default is kept")
                     .arg(path)
                     .arg(kSlowestPaceMs)
                     .arg(value.toString());
    return pace;
}

} // namespace fathomer
