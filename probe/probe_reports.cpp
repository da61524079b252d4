// What the probe shows: each change kept in the probe's own state and told
// to the sink, in the order it happens.

#include "probe/probe.h"

namespace fathomer {

void Probe::showHost(const QString& text) {
    host = text;
    sink.hostShown(text);
}

void Probe::showAddress(const QString& text) {
    address = text;
    sink.addressResolved(text);
}

void Probe::clearLog() {
    sink.logCleared();
}

void Probe::log(const QString& line) {
    sink.lineLogged(line);
}

void Probe::showAverage(const QString& text) {
    average = text;
    sink.averageShown(text);
}

void Probe::addRow(const QString& rowHost, const QString& rowAverage,
                   std::optional<double> exactMeanMs) {
    listed.add(rowHost);
    if (exactMeanMs)
        sink.rowMeasured(rowHost, rowAverage, *exactMeanMs);
    else
        sink.rowAdded(rowHost, rowAverage);
}

void Probe::settle(EchoSetting setting, const QString& text) {
    QString& kept = setting == EchoSetting::Ttl      ? ttlSetting
                    : setting == EchoSetting::Echoes ? echoesSetting
                                                     : payloadSetting;
    kept = text;
    sink.settingSettled(setting, text);
}

void Probe::clearAll() {
    listed.clear();
    host.clear();
    url.clear();
    address.clear();
    average.clear();
    sink.allCleared();
}

void Probe::message(const QString& text, const char* title, const QString& detail) {
    const BoxAnswer answer =
        sink.messageShown(text, title ? QString::fromLatin1(title) : QString(), detail);
    if (answer == BoxAnswer::Dismissed && onBoxDismissed)
        onBoxDismissed();
}

} // namespace fathomer
