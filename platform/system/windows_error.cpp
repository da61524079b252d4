#include "platform/system/windows_error.h"

#include "platform/system/windows_api.h"

namespace fathomer {

QString windowsErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString out = length ? QString::fromWCharArray(text, length).trimmed()
                         : QStringLiteral("Error %1").arg(error);
    if (text)
        ::LocalFree(text);
    return out;
}

} // namespace fathomer
