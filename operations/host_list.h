#pragma once

#include <QString>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace fathomer {

// A list of hosts, one a line, as fping reads one: the first word of each
// line (blanks and tabs separate words), lines whose first word begins with
// "#" and blank lines skipped. A word written as a link ("https://mirror/pub")
// gives its host, and is the link a download from it fetches; a line names
// one host at most, whatever its path holds.
// Turned into a page the walk reads as it reads a page of links, so each host
// is measured as a page's host is, in the list's order and once: one
// "http://" link a host, blanks between them.
std::string pageOfHostList(std::string_view list);

// The link a list's word stands for, without its scheme: the word, up to
// any later link in it. The one place where a line of a list becomes the
// link the walk takes its host text from.
std::string_view linkOfListWord(std::string_view word);

// A list as read: its bytes, or why it could not be had.
struct HostListRead {
    std::optional<std::string> bytes;
    QString why;
};

// Reads `in` to its end, no more than `most` bytes: a longer list is
// refused, as a page is. Blocks while `in` (a pipe, a FIFO) has nothing
// more to give.
HostListRead readHostList(std::FILE* in, size_t most);

} // namespace fathomer
