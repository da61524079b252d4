#pragma once

// The back-ends of the system the program is built for, under one name each,
// so that what starts the program is the same code everywhere:
// SystemSockets (the socket session and resolver) and SystemEcho (ICMP echoes).

#ifdef _WIN32
#include "platform/icmp/windows_echo.h"
#include "platform/resolver/windows_sockets.h"
namespace fathomer {
using SystemSockets = WinsockSockets;
using SystemEcho = WindowsEcho;
} // namespace fathomer
#else
#include "platform/icmp/linux_echo.h"
#include "platform/resolver/socket_service.h"
namespace fathomer {
using SystemSockets = PosixSockets;
using SystemEcho = LinuxEcho;
} // namespace fathomer
#endif
