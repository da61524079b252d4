#pragma once

// A fuzzer's input read from the front: fixed fields first, the rest last.
// Past the end it reads zeros and empty spans, so every input is usable.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzing {

class Input {
public:
    Input(const uint8_t* data, size_t size) : rest_(data, size) {}

    uint8_t byte() {
        if (rest_.empty())
            return 0;
        const uint8_t b = rest_[0];
        rest_ = rest_.subspan(1);
        return b;
    }
    uint16_t be16() {
        const unsigned high = byte();
        return static_cast<uint16_t>(high << 8 | byte());
    }
    // The next `n` bytes, or as many as are left.
    std::span<const uint8_t> take(size_t n) {
        const auto out = rest_.first(std::min(n, rest_.size()));
        rest_ = rest_.subspan(out.size());
        return out;
    }
    std::span<const uint8_t> rest() const { return rest_; }

private:
    std::span<const uint8_t> rest_;
};

// The bytes from `at` on; none when `at` is past the end.
inline std::span<const uint8_t> from(std::span<const uint8_t> bytes, size_t at) {
    return bytes.subspan(std::min(at, bytes.size()));
}

} // namespace fuzzing
