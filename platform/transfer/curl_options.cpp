#include "platform/transfer/curl_options.h"

#include "platform/transfer/transfer_socket.h"

namespace fathomer {

namespace {

constexpr const char* kProtocols = "http,https,ftp";

// libcurl's own opening of a socket, keeping why it failed.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    return openTransferSocket(address->family, address->socktype, address->protocol,
                              *static_cast<int*>(user));
}

} // namespace

bool libcurlStarted() {
    // Only the first transfer loads and starts libcurl and its TLS library:
    // the window's first paint does not wait for them.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return started;
}

bool setTransferRules(CURL* easy, const TransferLimits& limits, char* errors, int* socketError) {
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    if (socketError) {
        set(CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(socketError));
    }
    set(CURLOPT_ERRORBUFFER, errors);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, "Fathomer/1.1");
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    if (!limits.useProxy)
        set(CURLOPT_PROXY, "");
    return ok;
}

bool isFtp(const QByteArray& url) {
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    const bool ftp =
        parsed &&
        curl_url_set(parsed, CURLUPART_URL, url.constData(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        QByteArray(scheme).toLower() == "ftp";
    curl_free(scheme);
    curl_url_cleanup(parsed);
    return ftp;
}

} // namespace fathomer
