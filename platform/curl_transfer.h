#pragma once

#include "platform/transfer.h"

namespace fathomer {

// Page transfers over libcurl.
class CurlTransfer final : public Transfer {
public:
    TransferResult OpenURL(const QString& url) override;
    bool StillExecuting() const override { return false; }
    void Cancel() override {}
};

} // namespace fathomer
