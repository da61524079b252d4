#pragma once

#include "platform/text/text_index.h"

#include <QString>

#include <string_view>

namespace fathomer {

// The hosts the history lists, as the engine keeps them: Ping all links
// measures only a host not listed yet, and asks for each of its links, so
// the question costs one look-up whatever the history's size. The empty
// host counts as listed, so a link with no host is never measured.
class ListedHosts {
public:
    void add(const QString& host) {
        index_.insert(host);
        ++rows_;
    }
    void clear() {
        index_.clear();
        rows_ = 0;
    }
    int rows() const { return rows_; }
    bool contains(const QString& host) const { return host.isEmpty() || index_.contains(host); }
    bool containsLatin1(std::string_view host) const {
        return host.empty() || index_.containsLatin1(host);
    }

private:
    TextIndex index_;
    int rows_ = 0;
};

} // namespace fathomer
