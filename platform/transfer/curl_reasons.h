#pragma once

#include "platform/transfer/curl_transfer.h"

#include <QString>

#include <curl/curl.h>

namespace fathomer {

// What the finished transfer on `easy` knows about how it went.
struct TransferOutcome {
    CURLcode code = CURLE_OK;
    bool pageTooLarge = false; // more bytes came than the limit allows
    const char* errors = "";   // libcurl's own words, possibly empty
    int socketError = 0;       // errno of a socket that could not be opened
};

// Why a transfer that libcurl counts as done brought no page, in words a user
// can act on; empty when it brought one.
QString notAPage(CURL* easy);

// Whether a failed transfer failed for want of this computer's own
// resources (descriptors, socket buffers, memory): it says nothing of the
// server, and its reason says so.
bool localShortage(CURL* easy, const TransferOutcome& outcome);

// Why a transfer failed, in words a user can act on.
QString failureReason(CURL* easy, const TransferOutcome& outcome, const TransferLimits& limits);

} // namespace fathomer
