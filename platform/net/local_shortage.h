#pragma once

// A failure for want of this computer's own resources: it says nothing of
// the host or server being measured, and is told as such.

#include <QString>

#include <cerrno>
#include <cstring>

namespace fathomer {

// Whether `error` (an errno) is such a shortage: no file descriptor, socket
// buffer or memory left.
inline bool isLocalShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// What ran short, in words a user can act on, the system's own in brackets:
// "this computer is out of file descriptors (Too many open files)".
inline QString shortageText(int error) {
    const QString what = error == EMFILE || error == ENFILE ? QStringLiteral("file descriptors")
                         : error == ENOBUFS                 ? QStringLiteral("socket buffers")
                                                            : QStringLiteral("memory");
    return QStringLiteral("this computer is out of %1 (%2)")
        .arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace fathomer
