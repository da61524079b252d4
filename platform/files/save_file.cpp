#include "platform/files/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fathomer {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// 0, or the error of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// The new file beside the target, removed unless it takes the target's name.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.isEmpty())
            ::unlink(name_.constData());
    }

    // 0, or why no file could be made in `folder`. The name is short,
    // whatever the target's: one of the longest a folder may hold still has
    // room beside it.
    int create(const QByteArray& folder) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray candidate =
                folder + "/.fathomer-" +
                QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
            // Created as any new file is, with the user's umask.
            fd_ = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                name_ = candidate;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    int fd() const { return fd_; }
    // 0, or the error of the close: some file systems report a full disk only there.
    int close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }
    int renameTo(const QByteArray& target) {
        if (::rename(name_.constData(), target.constData()) != 0)
            return errno;
        name_.clear();
        return 0;
    }

private:
    int fd_ = -1;
    QByteArray name_;
};

// The file a path names, through every symbolic link on the way, even one
// that names nothing yet: the link stays a link, and what it names is
// written. Empty when the links go round in a circle.
QString linkTarget(const QString& path) {
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40)
            return {};
        info.setFile(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

} // namespace

QString saveFile(const QString& path, const QByteArray& bytes) {
    const QString resolved = linkTarget(path);
    if (resolved.isEmpty())
        return reason(ELOOP);
    const QByteArray target = QFile::encodeName(resolved);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return reason(EISDIR);
    // A pipe, a device or a socket is never opened: a pipe with no reader
    // would hold the window until one came.
    if (exists && !S_ISREG(existing.st_mode))
        return QStringLiteral("It is not a regular file, but a pipe, a device or a socket");

    TempFile temp;
    if (const int e = temp.create(QFile::encodeName(QFileInfo(resolved).absolutePath())))
        return reason(e);
    // A file written again keeps who may read it.
    if (exists)
        ::fchmod(temp.fd(), existing.st_mode & 07777);
    if (const int e = writeAll(temp.fd(), bytes))
        return reason(e);
    if (::fsync(temp.fd()) != 0)
        return reason(errno);
    if (const int e = temp.close())
        return reason(e);
    if (const int e = temp.renameTo(target))
        return reason(e);
    return {};
}

} // namespace fathomer
