#include "platform/transfer/curl_reasons.h"

#include "platform/net/local_shortage.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace fathomer {

namespace {

QString sizeText(size_t bytes) {
    constexpr size_t kMiB = size_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// libcurl's own words, or its name for the code when it left none.
QString libcurlSays(const TransferOutcome& o) {
    return QString::fromUtf8(o.errors[0] ? o.errors : curl_easy_strerror(o.code));
}

long responseCode(CURL* easy) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The system's word for a failed connection ("Connection refused"), else libcurl's.
QString connectionError(CURL* easy, const TransferOutcome& o) {
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
    return error != 0 ? QString::fromLocal8Bit(std::strerror(static_cast<int>(error)))
                      : libcurlSays(o);
}

bool isFtp(CURL* easy) {
    const char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    return scheme && QByteArray(scheme).toLower() == "ftp";
}

bool connected(CURL* easy) {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime > 0;
}

// Whether the protocol's own connection (TLS, an FTP server's greeting and
// log-in) was done and the request about to go: until then the connection
// time limit applies, from then on the low-speed one.
bool readyToTransfer(CURL* easy) {
    curl_off_t preTransferTime = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &preTransferTime);
    return preTransferTime > 0;
}

std::chrono::microseconds elapsed(CURL* easy) {
    curl_off_t total = 0;
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
    return std::chrono::microseconds(total);
}

long osErrno(CURL* easy) {
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
    return error;
}

// libcurl gives up on a header line longer than CURL_MAX_HTTP_HEADER with the
// code it gives when memory runs out. Memory that cannot be had for twice
// that much now says which it was.
bool memoryShort() {
    void* room = std::malloc(4 * CURL_MAX_HTTP_HEADER);
    std::free(room);
    return room == nullptr;
}

} // namespace

bool localShortage(CURL* easy, const TransferOutcome& o) {
    if (o.code == CURLE_OUT_OF_MEMORY)
        return !connected(easy) || memoryShort();
    return isLocalShortage(o.socketError) ||
           ((o.code == CURLE_COULDNT_CONNECT || o.code == CURLE_COULDNT_RESOLVE_HOST ||
             o.code == CURLE_SEND_ERROR || o.code == CURLE_RECV_ERROR) &&
            isLocalShortage(static_cast<int>(osErrno(easy))));
}

QString notAPage(CURL* easy) {
    const char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    const long status = responseCode(easy);
    // Redirects are followed; one that is left names nowhere to go.
    if (scheme && QByteArray(scheme).toLower().startsWith("http") && status >= 300 && status < 400)
        return QStringLiteral("the server answered with HTTP status %1 but named no page to go to")
            .arg(status);
    return {};
}

QString failureReason(CURL* easy, const TransferOutcome& o, const TransferLimits& limits) {
    if (localShortage(easy, o))
        return shortageText(o.code == CURLE_OUT_OF_MEMORY    ? ENOMEM
                            : isLocalShortage(o.socketError) ? o.socketError
                                                             : static_cast<int>(osErrno(easy)));
    if (o.pageTooLarge || o.code == CURLE_FILESIZE_EXCEEDED)
        return QStringLiteral("the page is larger than ") + sizeText(limits.maxPageBytes);
    switch (o.code) {
    case CURLE_HTTP_RETURNED_ERROR:
        return QStringLiteral("the server answered with HTTP status %1").arg(responseCode(easy));
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("the address is not a valid URL");
    case CURLE_UNSUPPORTED_PROTOCOL: {
        const long status = responseCode(easy);
        if (status >= 300 && status < 400)
            return QStringLiteral(
                "the page redirects to an address that is not http, https or ftp");
        // The address was one to fetch, but what came back was no HTTP: a
        // server of another kind on that port.
        if (connected(easy))
            return QStringLiteral("the server did not answer in HTTP (") + libcurlSays(o) +
                   QLatin1Char(')');
        return QStringLiteral("only http, https and ftp addresses can be fetched");
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("the page redirects more than %1 times").arg(limits.maxRedirects);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("the host name could not be resolved (") + libcurlSays(o) +
               QLatin1Char(')');
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("the server could not be reached (") + connectionError(easy, o) +
               QLatin1Char(')');
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl may end the page a fraction of a millisecond before its limit.
        if (elapsed(easy) + std::chrono::milliseconds(100) >= limits.pageTime)
            return QStringLiteral("the page did not arrive within %1 s")
                .arg(limits.pageTime.count());
        if (!connected(easy) || !readyToTransfer(easy))
            return QStringLiteral("the server did not answer within %1 ms")
                .arg(limits.connectTimeout.count());
        return QStringLiteral("the transfer was too slow (under %1 bytes a second for %2 s)")
            .arg(limits.lowSpeedBytes)
            .arg(limits.lowSpeedTime.count());
    case CURLE_OUT_OF_MEMORY:
        // Memory was there (localShortage): the line was too long.
        return QStringLiteral("the server sent a header line longer than %1 KiB")
            .arg(CURL_MAX_HTTP_HEADER / 1024);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("the secure connection failed (") + libcurlSays(o) + QLatin1Char(')');
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("the transfer was cancelled");
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("the server refused the request (") + libcurlSays(o) +
               QLatin1Char(')');
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // libcurl stops reading a server's replies (an FTP server's greeting,
        // say) past three times its longest header line, with this code.
        if (std::strstr(o.errors, "Too large") != nullptr)
            return QStringLiteral("the server's answer was longer than %1 KiB")
                .arg(3 * CURL_MAX_HTTP_HEADER / 1024);
        // A chunked body whose chunk sizes are no hexadecimal numbers.
        if (std::strstr(o.errors, "hexadecimal") != nullptr ||
            std::strstr(o.errors, "Malformed encoding") != nullptr)
            return QStringLiteral("the server sent a malformed chunked body (") + libcurlSays(o) +
                   QLatin1Char(')');
        return QStringLiteral("the connection to the server broke off");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("the server closed the connection without answering");
    case CURLE_PARTIAL_FILE:
        if (isFtp(easy))
            return QStringLiteral(
                       "the FTP server did not confirm that the page was sent whole (it answered "
                       "%1)")
                .arg(responseCode(easy));
        return QStringLiteral("the page arrived only in part");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
        return QStringLiteral("the server's answer could not be understood");
    default:
        // libcurl's own text can carry what the server sent; its name for
        // the code is the most said.
        return QStringLiteral("the transfer failed (") +
               QString::fromUtf8(curl_easy_strerror(o.code)) + QLatin1Char(')');
    }
}

} // namespace fathomer
