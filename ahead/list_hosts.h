#pragma once

#include "ahead/host_source.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fathomer {

// The hosts of a list, one a line, as fping reads one: the first word of
// each line (blanks and tabs separate words), lines whose first word begins
// with "#" and blank lines skipped. A word is a host or a link
// ("https://mirror/pub"); its host text is the one a page's "http://" link
// to the word without its scheme gives (linkOfListWord, then hostLength),
// and that "http://" link is the one a download from the host fetches. Each
// line names one host at most, in the list's order.
class ListHosts final : public HostSource {
public:
    explicit ListHosts(std::shared_ptr<const std::string> list) : list_(std::move(list)) {}

    std::optional<SourcedHost> next() override;

private:
    std::shared_ptr<const std::string> list_;
    size_t at_ = 0; // where the next line begins
    size_t ordinal_ = 0;
    std::string link_; // the latest host's link, from its scheme on
};

} // namespace fathomer
