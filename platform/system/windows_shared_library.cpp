#include "platform/system/shared_library.h"

#include "platform/system/windows_api.h"
#include "platform/system/windows_error.h"

namespace fathomer {

SharedLibrary loadSharedLibrary(const char*, const char* windowsFile) {
    SharedLibrary l;
    // The folder the program was started from is searched first, so the
    // library that came with it is the one loaded.
    l.handle =
        ::LoadLibraryExA(windowsFile, nullptr,
                         LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!l.handle)
        l.error = QStringLiteral("%1: %2").arg(QString::fromLatin1(windowsFile),
                                               windowsErrorText(::GetLastError()));
    return l;
}

void* sharedLibraryFunction(void* handle, const char* name) {
    return handle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name))
                  : nullptr;
}

} // namespace fathomer
