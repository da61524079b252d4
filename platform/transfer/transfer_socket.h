#pragma once

#include <curl/curl.h>

namespace fathomer {

// A socket for libcurl that programs the transfer's program starts do not
// inherit. On failure CURL_SOCKET_BAD, with `error` set to the errno value
// that names why (EMFILE, ENOBUFS...), on Windows too.
curl_socket_t openTransferSocket(int family, int type, int protocol, int& error);

} // namespace fathomer
