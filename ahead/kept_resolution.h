#pragma once

#include "platform/resolver/socket_service.h"

#include <memory>
#include <optional>

namespace fathomer {

// What a host's name resolved to, as thousands of hosts held ahead keep it:
// an address found is kept as the address alone, anything else (a failure
// with its words, an answer with more than an address) whole.
class KeptResolution {
public:
    KeptResolution() = default;
    KeptResolution(const KeptResolution& other);
    KeptResolution& operator=(const KeptResolution& other);
    KeptResolution(KeptResolution&&) noexcept = default;
    KeptResolution& operator=(KeptResolution&&) noexcept = default;

    void keep(const std::optional<Resolution>& answer);
    // Exactly what was kept; nothing before it was.
    std::optional<Resolution> get() const;
    // The address found, when the look-up found one; 0.0.0.0 otherwise.
    const IpAddress& address() const { return address_; }

private:
    enum class Kind : uint8_t { none, address, whole };
    IpAddress address_;
    Kind kind_ = Kind::none;
    std::unique_ptr<Resolution> whole_;
};

} // namespace fathomer
