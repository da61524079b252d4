#include "ahead/kept_resolution.h"

namespace fathomer {

namespace {

// An address found, with nothing else to tell.
bool onlyAnAddress(const Resolution& r) {
    return r.ok && r.error == 0 && r.detail.isNull() && !r.outOfResources;
}

} // namespace

KeptResolution::KeptResolution(const KeptResolution& other)
    : address_(other.address_), kind_(other.kind_),
      whole_(other.whole_ ? std::make_unique<Resolution>(*other.whole_) : nullptr) {}

KeptResolution& KeptResolution::operator=(const KeptResolution& other) {
    if (this != &other)
        *this = KeptResolution(other);
    return *this;
}

void KeptResolution::keep(const std::optional<Resolution>& answer) {
    whole_.reset();
    address_ = answer && answer->ok ? answer->address : IpAddress();
    if (!answer)
        kind_ = Kind::none;
    else if (onlyAnAddress(*answer))
        kind_ = Kind::address;
    else {
        kind_ = Kind::whole;
        whole_ = std::make_unique<Resolution>(*answer);
    }
}

std::optional<Resolution> KeptResolution::get() const {
    switch (kind_) {
    case Kind::none:
        return std::nullopt;
    case Kind::address:
        return Resolution{true, address_, 0, {}, false};
    case Kind::whole:
        return *whole_;
    }
    return std::nullopt;
}

} // namespace fathomer
