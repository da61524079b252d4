// The window module's one exported function, which the program looks up by
// name once it has loaded the module (app/window_module.cpp).

#include "app/window_main.h"
#include "app/window_module.h"

extern "C" __attribute__((visibility("default"))) int fathomer_window_main(int argc, char* argv[]) {
    return fathomer::runWindows(argc, argv);
}
