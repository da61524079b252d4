// Saving a file whole on Windows: the bytes go to a new file in the same
// folder, are flushed to disk, and then take the target's name with
// ReplaceFileW (which keeps the old file's attributes and security), or
// MoveFileExW where there is no file of that name yet.
#include "platform/files/save_file.h"

#include "platform/system/windows_api.h"
#include "platform/system/windows_error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <string>

namespace fathomer {

namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString lastError() {
    return windowsErrorText(::GetLastError());
}

// The new file beside the target, removed unless it takes the target's name.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        close();
        if (!name_.empty())
            ::DeleteFileW(name_.c_str());
    }

    bool create(const QString& folder) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::wstring candidate =
                native(folder + QStringLiteral("/.fathomer-") +
                       QString::number(QRandomGenerator::global()->generate64(), 36) +
                       QStringLiteral(".part"));
            handle_ = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) {
                name_ = candidate;
                return true;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        return false;
    }

    bool write(const QByteArray& bytes) {
        const char* at = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
            if (!::WriteFile(handle_, at, chunk, &written, nullptr))
                return false;
            at += written;
            left -= written;
        }
        return ::FlushFileBuffers(handle_) != 0;
    }

    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE)
            return true;
        const bool ok = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

    // Gives the file the target's name; from then on it is not removed.
    bool takeName(const std::wstring& target) {
        const bool replaced =
            ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
                ? ::ReplaceFileW(target.c_str(), name_.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                : ::MoveFileExW(name_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        if (replaced)
            name_.clear();
        return replaced;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::wstring name_;
};

} // namespace

QString saveFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    // A shortcut's or link's target is written, as on Linux.
    const QString resolved = target.isSymLink() ? target.symLinkTarget() : path;
    const QFileInfo info(resolved);
    if (info.exists() && !info.isFile())
        return QStringLiteral("It is not a regular file");
    TempFile temp;
    if (!temp.create(info.absolutePath()))
        return lastError();
    if (!temp.write(bytes) || !temp.close())
        return lastError();
    if (!temp.takeName(native(info.absoluteFilePath())))
        return lastError();
    return {};
}

} // namespace fathomer
