#pragma once

#include <QString>

#include <string>

namespace fathomer {

struct TransferResult {
    bool ok = false;
    std::string page; // the document's bytes, NULs included, when ok
    QString reason;   // why it failed, in words a user can act on, when not ok
};

// The page transfer. OpenURL returns when the transfer has ended; while it
// runs the window's events keep flowing, and a handler they run may Cancel it.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual TransferResult OpenURL(const QString& url) = 0;
    virtual bool StillExecuting() const = 0;
    virtual void Cancel() = 0;
};

} // namespace fathomer
