#pragma once

// A page of distinct tiny links, for the memory tests and benchmarks of
// Ping all links: hosts on loopback, each named once.

#include <cstdint>
#include <string>

namespace testrig {

// About `size` bytes of "http://127.A.B.C/" lines.
inline std::string pageOfTinyLinks(size_t size) {
    std::string page;
    page.reserve(size + 32);
    for (uint32_t i = 1u << 16; page.size() < size; ++i)
        page += "http://127." + std::to_string(i >> 16 & 255) + '.' + std::to_string(i >> 8 & 255) +
                '.' + std::to_string(i & 255) + "/\n";
    return page;
}

} // namespace testrig
