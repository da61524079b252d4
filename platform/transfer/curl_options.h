#pragma once

#include "platform/transfer/curl_transfer.h"

#include <curl/curl.h>

#include <memory>

namespace fathomer {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiHandleDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;

// Loads and starts libcurl and its TLS library the first time it is asked;
// false when that failed.
bool libcurlStarted();

// What every transfer of the program sets, so that none escapes the rules:
// http, https and ftp only, also after a redirect; certificates and host
// names verified; an HTTP error status a failure; the connection and
// low-speed limits; the proxy of the environment only when the limits allow
// it. libcurl's own words go to `errors` (CURL_ERROR_SIZE bytes). False when
// this libcurl refuses any of it.
// `socketError`, when given, gets the errno of a socket that could not be
// opened (libcurl itself says only that it could not connect).
bool setTransferRules(CURL* easy, const TransferLimits& limits, char* errors,
                      int* socketError = nullptr);

// Whether `url` is fetched over ftp, the scheme guessed as libcurl guesses it.
bool isFtp(const QByteArray& url);

} // namespace fathomer
