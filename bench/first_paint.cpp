// Times a program from exec to its first paint on the X display in DISPLAY,
// and reads its resident memory once it has settled.
//
//   first_paint [--settle MS] PROGRAM [ARGUMENTS...]
//
// Prints one line: milliseconds to the first window mapped, milliseconds to
// the first drawing in a window, and the resident set in KiB MS milliseconds
// after that drawing (500 by default). Then ends the program.
//
// Every window created on the root is watched with the DAMAGE extension from
// its creation on, so its first drawing is seen however soon it comes after
// the window is mapped: Qt draws only once the server has answered the map
// with an expose event, and this process is waiting for nothing else.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "first_paint: %s\n", what);
    std::exit(1);
}

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    int settleMs = 500;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--settle") == 0) {
        settleMs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc)
        fail("usage: first_paint [--settle MS] PROGRAM [ARGUMENTS...]");

    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        fail("no X display (DISPLAY)");
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x.get(), &xcb_damage_id);
    if (!damage || !damage->present)
        fail("the X server has no DAMAGE extension");
    free(xcb_damage_query_version_reply(
        x.get(),
        xcb_damage_query_version(x.get(), XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the watch is in place before the program starts.
    if (xcb_generic_error_t* e = xcb_request_check(
            x.get(),
            xcb_change_window_attributes_checked(x.get(), root, XCB_CW_EVENT_MASK, &mask))) {
        free(e);
        fail("cannot watch the root window");
    }

    Child child;
    const Clock::time_point start = Clock::now();
    child.pid = ::fork();
    if (child.pid < 0)
        fail("fork failed");
    if (child.pid == 0) {
        ::execvp(argv[first], argv + first);
        std::perror("first_paint: exec");
        std::_Exit(127);
    }

    double mappedMs = -1;
    double paintedMs = -1;
    const int fd = xcb_get_file_descriptor(x.get());
    while (paintedMs < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(x.get());
        if (!event) {
            if (xcb_connection_has_error(x.get()))
                fail("lost the X display");
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) == 0)
                fail("no window was drawn within 10 s");
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            xcb_damage_create(x.get(), xcb_generate_id(x.get()), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(x.get());
        } else if (type == XCB_MAP_NOTIFY && mappedMs < 0) {
            mappedMs = msSince(start);
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            paintedMs = msSince(start);
        }
        free(event);
    }

    ::usleep(static_cast<useconds_t>(settleMs) * 1000);
    const long rss = residentKiB(child.pid);
    std::printf("%.2f %.2f %ld\n", mappedMs, paintedMs, rss);
    return 0;
}
