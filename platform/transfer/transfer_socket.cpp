#include "platform/transfer/transfer_socket.h"

#include <sys/socket.h>

#include <cerrno>

namespace fathomer {

curl_socket_t openTransferSocket(int family, int type, int protocol, int& error) {
    const curl_socket_t fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd == CURL_SOCKET_BAD)
        error = errno;
    return fd;
}

} // namespace fathomer
