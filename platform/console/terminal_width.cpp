#include "platform/console/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace fathomer {

int terminalColumns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace fathomer
