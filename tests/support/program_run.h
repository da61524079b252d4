#pragma once

// The real program the build made (FATHOMER_BINARY), run to its end with no
// display of any kind in its environment.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testrig {

struct Outcome {
    int status = -1; // -1: it crashed or did not end in time
    QString out, err;
};

// `redirect`, when given, is a shell's redirection of the program's streams
// ("> /dev/full", ">&-"), made by /bin/sh as it starts the program. `wrapper`,
// when given, is a command that starts the program with the arguments
// (prlimit --nofile=8:8).
inline Outcome runWithoutDisplay(const QStringList& arguments, int timeoutMs = 30000,
                                 const QString& redirect = {}, const QStringList& wrapper = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QStringList command = wrapper + QStringList{QStringLiteral(FATHOMER_BINARY)} + arguments;
    if (!redirect.isEmpty())
        command = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("exec \"$0\" \"$@\" ") + redirect} +
                  command;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(command.takeFirst(), command);
    Outcome r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace testrig
