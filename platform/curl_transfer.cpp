#include "platform/curl_transfer.h"

namespace fathomer {

TransferResult CurlTransfer::OpenURL(const QString&) {
    return {false, {}, QStringLiteral("Page transfers are not available yet.")};
}

} // namespace fathomer
