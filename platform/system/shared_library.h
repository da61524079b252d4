#pragma once

#include <QString>

namespace fathomer {

// A shared library loaded at run time, for good: it stays loaded until the
// program ends.
struct SharedLibrary {
    void* handle = nullptr;
    QString error; // the system's words, when handle is null
};

// Loads the library whose file the system names `linuxFile` on Linux and
// `windowsFile` on Windows (looked for beside the program first there).
SharedLibrary loadSharedLibrary(const char* linuxFile, const char* windowsFile);

// The function `name` of a loaded library, or null.
void* sharedLibraryFunction(void* handle, const char* name);

} // namespace fathomer
