#include "platform/system/shared_library.h"

#include <dlfcn.h>

namespace fathomer {

SharedLibrary loadSharedLibrary(const char* linuxFile, const char*) {
    SharedLibrary l;
    l.handle = ::dlopen(linuxFile, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle)
        l.error = QString::fromLocal8Bit(::dlerror());
    return l;
}

void* sharedLibraryFunction(void* handle, const char* name) {
    return handle ? ::dlsym(handle, name) : nullptr;
}

} // namespace fathomer
