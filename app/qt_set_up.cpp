#include "app/qt_set_up.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fathomer {

bool displayGiven() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

void endOnFatal(const char* hint) {
    static const char* saidHint = nullptr;
    saidHint = hint;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg || (type == QtCriticalMsg && !saidHint))
            std::fprintf(stderr, "fathomer: %s\n", text.toLocal8Bit().constData());
        if (type != QtFatalMsg)
            return;
        if (saidHint)
            std::fputs(saidHint, stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    });
}

} // namespace fathomer
