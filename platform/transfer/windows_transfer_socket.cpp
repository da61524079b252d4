#include "platform/transfer/transfer_socket.h"

#include "platform/system/windows_api.h"

#include <cerrno>

namespace fathomer {

curl_socket_t openTransferSocket(int family, int type, int protocol, int& error) {
    const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        // In errno's numbers, as the reasons are read.
        switch (::WSAGetLastError()) {
        case WSAEMFILE:
            error = EMFILE;
            break;
        case WSAENOBUFS:
            error = ENOBUFS;
            break;
        default:
            error = EIO;
            break;
        }
    }
    return s;
}

} // namespace fathomer
