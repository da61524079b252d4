#pragma once

#include "platform/transfer/transfer.h"

#include <QStringList>

#include <functional>

namespace fathomer {

// A transfer that hands back a given page, or a given failure.
class FakeTransfer final : public Transfer {
public:
    TransferResult result{true, {}, {}};
    std::function<void()> duringTransfer; // runs while "executing"
    QStringList urls;
    int cancels = 0;

    TransferResult OpenURL(const QString& url) override {
        urls << url;
        executing_ = true;
        if (duringTransfer)
            duringTransfer();
        executing_ = false;
        return result;
    }
    bool StillExecuting() const override { return executing_; }
    void Cancel() override { ++cancels; }

private:
    bool executing_ = false;
};

} // namespace fathomer
