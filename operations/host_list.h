#pragma once

#include <QString>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace fathomer {

// A list of hosts as read: its bytes, or why it could not be had. Its hosts
// are those ahead/list_hosts.h reads from it.
struct HostListRead {
    std::optional<std::string> bytes;
    QString why;
};

// Reads `in` to its end, no more than `most` bytes: a longer list is
// refused, as a page is. Blocks while `in` (a pipe, a FIFO) has nothing
// more to give.
HostListRead readHostList(std::FILE* in, size_t most);

} // namespace fathomer
