#include "app/window_module.h"

#ifdef FATHOMER_WINDOW_LINKED_IN

#include "app/window_main.h"

namespace fathomer {

int openWindows(int argc, char* argv[]) {
    return runWindows(argc, argv);
}

} // namespace fathomer

#else

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fathomer {

namespace {

// The module's file, found from the program's own file and from nothing a
// user's environment or current folder could name: where the install puts
// it, at FATHOMER_WINDOW_MODULE from the program's folder, or else beside
// the program, where the build leaves it. Empty when the program's file is
// not known.
std::filesystem::path windowModule() {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !program.is_absolute())
        return {};
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path installed = folder / FATHOMER_WINDOW_MODULE;
    if (std::filesystem::exists(installed, failed))
        return installed.lexically_normal();
    return folder / std::filesystem::path(FATHOMER_WINDOW_MODULE).filename();
}

} // namespace

int openWindows(int argc, char* argv[]) {
    const std::string file = windowModule().string();
    // Loaded for good: the windows run until the program ends.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        module ? reinterpret_cast<int (*)(int, char**)>(::dlsym(module, kWindowEntry)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "fathomer: the window could not be loaded: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

} // namespace fathomer

#endif
