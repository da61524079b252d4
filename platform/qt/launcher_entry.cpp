#include "platform/qt/launcher_entry.h"

#include "platform/toolkit/toolkit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

#include <algorithm>

namespace fathomer {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
// How long the end of the progress waits for the bus to have its signal.
constexpr int kFlushTimeoutMs = 1000;

// The session bus as the environment names it, or where the user's runtime
// directory keeps it; empty when there is none. libdbus would otherwise
// start a bus of its own for an X display, which is not wanted for a dock
// that cannot be there.
QString sessionBusAddress() {
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    if (!QFileInfo(socket).exists())
        return {};
    return QStringLiteral("unix:path=") + socket;
}

} // namespace

LauncherEntry::LauncherEntry(const QString& desktopId, const QString& busAddress)
    : appUri_(QStringLiteral("application://") + desktopId + QStringLiteral(".desktop")),
      address_(busAddress), connectionName_(QStringLiteral("fathomer-launcher-entry-%1")
                                                .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

LauncherEntry::~LauncherEntry() {
    if (bus_ != Bus::Connected)
        return;
    clearProgress();
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool LauncherEntry::connected() {
    if (bus_ == Bus::Untried) {
        if (address_.isEmpty())
            address_ = sessionBusAddress();
        bus_ = Bus::Absent;
        if (!address_.isEmpty()) {
            if (QDBusConnection::connectToBus(address_, connectionName_).isConnected())
                bus_ = Bus::Connected;
            else
                QDBusConnection::disconnectFromBus(connectionName_);
        }
    }
    return bus_ == Bus::Connected;
}

void LauncherEntry::update(const QVariantMap& properties) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
    signal << appUri_ << properties;
    QDBusConnection(connectionName_).send(signal);
}

void LauncherEntry::showProgress(int done, int found) {
    // A dock draws the bar a few dozen pixels long: a signal for every
    // hundredth is all it can show, and a walk of thousands of quick hosts
    // sends no more than that.
    const double progress = found > 0 ? std::clamp(double(done) / found, 0.0, 1.0) : 0.0;
    const int percent = static_cast<int>(progress * 100);
    if (shown_ && percent == shownPercent_)
        return;
    if (!connected())
        return;
    update({{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), true}});
    shown_ = true;
    shownPercent_ = percent;
}

void LauncherEntry::clearProgress() {
    if (!shown_)
        return;
    shown_ = false;
    shownPercent_ = -1;
    update({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
    // Messages on a connection are handled in order: once the bus answers
    // a call sent after the signal, it has the signal.
    QDBusConnection(connectionName_)
        .call(QDBusMessage::createMethodCall(
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
              QDBus::Block, kFlushTimeoutMs);
}

std::unique_ptr<TaskProgress> systemTaskProgress() {
    return std::make_unique<LauncherEntry>(QString::fromLatin1(kDesktopId));
}

} // namespace fathomer
