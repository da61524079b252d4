// The key store of a Linux desktop: its system-information program, found on
// the PATH, stands in for the registry's entries.
#include "platform/settings/key_store.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace fathomer {

QStringList sysInfoPrograms() {
    return {QStringLiteral("hardinfo2"),
            QStringLiteral("hardinfo"),
            QStringLiteral("kinfocenter"),
            QStringLiteral("gnome-system-monitor"),
            QStringLiteral("plasma-systemmonitor"),
            QStringLiteral("ksysguard"),
            QStringLiteral("mate-system-monitor"),
            QStringLiteral("xfce4-taskmanager"),
            QStringLiteral("lxtask")};
}

KeyStore systemKeyStore(const QStringList& searchPaths) {
    KeyStore store;
    for (const QString& name : sysInfoPrograms()) {
        const QString path = QStandardPaths::findExecutable(name, searchPaths);
        if (path.isEmpty())
            continue;
        store.setString(HKEY_LOCAL_MACHINE, QString::fromLatin1(kMsinfoKey),
                        QString::fromLatin1(kMsinfoPathValue), path);
        store.setString(HKEY_LOCAL_MACHINE, QString::fromLatin1(kToolsLocationKey),
                        QString::fromLatin1(kMsinfoLocationValue), QFileInfo(path).absolutePath());
        break;
    }
    return store;
}

} // namespace fathomer
