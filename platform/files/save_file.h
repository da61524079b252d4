#pragma once

#include <QByteArray>
#include <QString>

namespace fathomer {

// Writes `bytes` as the file at `path`, whole or not at all: they go to a new
// file beside it that takes the name only once everything is on disk, so a
// failure leaves the file that was there as it was. A symbolic link stays a
// link: the file it names is written, made where it names none yet. A path
// that names a pipe, a device or a socket is refused without opening it.
// Returns why it failed, as the system says it ("Read-only file system", "No
// space left on device"), or an empty text when the file is written.
QString saveFile(const QString& path, const QByteArray& bytes);

} // namespace fathomer
