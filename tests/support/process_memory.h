#pragma once

// The process's resident memory, as /proc/self/status tells it.

#include "support/sanitized.h"

#include <fstream>
#include <string>

namespace testrig {

// Whether resident memory tells what the program holds: AddressSanitizer
// keeps freed blocks in quarantine and pads every allocation, so under it a
// bound on growth says nothing of the program.
inline constexpr bool kResidentMemoryIsTheProgramsOwn = !kUnderAddressSanitizer;

// A field of /proc/self/status, in bytes (-1 where it is missing).
inline long long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// Resets the peak resident memory (VmHWM) to what is resident now.
inline void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// How much more than now the process holds at its peak from here on.
class PeakGrowth {
public:
    PeakGrowth() {
        resetPeakMemory();
        base_ = statusBytes("VmRSS");
    }
    long long bytes() const { return statusBytes("VmHWM") - base_; }

private:
    long long base_;
};

} // namespace testrig
