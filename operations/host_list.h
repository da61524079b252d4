#pragma once

#include <string>
#include <string_view>

namespace fathomer {

// A list of hosts, one a line, as fping reads one: the first word of each
// line (blanks and tabs separate words), lines whose first word begins with
// "#" and blank lines skipped. Turned into a page the walk reads as it reads
// a page of links, so each host is measured as a page's host is, in the
// list's order and once: one "http://" link a host, blanks between them. A
// word written as a link ("https://mirror/pub") gives its host.
std::string pageOfHostList(std::string_view list);

} // namespace fathomer
