#include "operations/status_words.h"

#include <algorithm>

namespace fathomer {

std::string_view wordOf(HostStatus status) {
    const auto at = std::find_if(kStatusWords.begin(), kStatusWords.end(),
                                 [status](const StatusWord& w) { return w.status == status; });
    return at == kStatusWords.end() ? std::string_view() : at->word;
}

HostStatus statusOfEchoes(const EchoTally& tally) {
    if (tally.answered > 0)
        return tally.refused == tally.answered ? HostStatus::Refused : HostStatus::Measured;
    return tally.errors > 0 ? HostStatus::Unreachable : HostStatus::NoAnswer;
}

} // namespace fathomer
