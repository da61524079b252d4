#include "platform/text/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace fathomer {

namespace {

constexpr bool isLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr unsigned char lower(unsigned char c) {
    return isLetter(c) ? c | 0x20 : c;
}

bool equalIgnoringCase(const char* a, std::string_view b) {
    for (size_t i = 0; i < b.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The longest run of bytes that read the same in either case: it can be
// searched for byte for byte, with the letters around it checked after.
std::string_view caselessAnchor(std::string_view needle, size_t& offset) {
    size_t bestStart = 0, bestLength = 0;
    for (size_t i = 0; i < needle.size();) {
        if (isLetter(static_cast<unsigned char>(needle[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < needle.size() && !isLetter(static_cast<unsigned char>(needle[j])))
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    offset = bestStart;
    return needle.substr(bestStart, bestLength);
}

} // namespace

size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size())
        return std::string_view::npos;
    const char* base = haystack.data();
    const size_t lastStart = haystack.size() - needle.size();
    size_t offset = 0;
    const std::string_view anchor = caselessAnchor(needle, offset);
    if (anchor.empty()) {
        for (size_t q = 0; q <= lastStart; ++q)
            if (equalIgnoringCase(base + q, needle))
                return q;
        return std::string_view::npos;
    }
    // The anchor's first byte is found with memchr, the fastest scan there
    // is; the whole needle is checked after.
    // Anchor positions run from `offset` to lastStart + offset.
    const char* from = base + offset;
    const char* const last = base + lastStart + offset;
    while (from <= last) {
        const auto* hit = static_cast<const char*>(
            std::memchr(from, anchor[0], static_cast<size_t>(last - from) + 1));
        if (!hit)
            break;
        if (equalIgnoringCase(hit - offset, needle))
            return static_cast<size_t>(hit - offset - base);
        from = hit + 1;
    }
    return std::string_view::npos;
}

std::string TextBuffer::Text() const {
    std::string text = front_;
    text += tail();
    return text;
}

void TextBuffer::setText(std::string text) {
    setText(std::make_shared<const std::string>(std::move(text)));
}

void TextBuffer::setText(std::shared_ptr<const std::string> page) {
    page_ = std::move(page);
    head_ = 0;
    front_.clear();
    selStart_ = 0;
    selLength_ = 0;
}

void TextBuffer::setText(const TextBuffer& other) {
    if (&other != this) {
        page_ = other.page_;
        head_ = other.head_;
        front_ = other.front_;
    }
    selStart_ = 0;
    selLength_ = 0;
}

char TextBuffer::at(size_t position) const {
    return position < front_.size() ? front_[position] : (*page_)[head_ + position - front_.size()];
}

long TextBuffer::Find(std::string_view what) {
    const size_t total = static_cast<size_t>(size());
    size_t found = std::string_view::npos;
    // Occurrences that begin in the front part, which is a few bytes at most.
    for (size_t q = 0; q < front_.size() && q + what.size() <= total; ++q) {
        size_t i = 0;
        while (i < what.size() && lower(static_cast<unsigned char>(at(q + i))) ==
                                      lower(static_cast<unsigned char>(what[i])))
            ++i;
        if (i == what.size()) {
            found = q;
            break;
        }
    }
    if (found == std::string_view::npos) {
        const size_t inTail = findIgnoringCase(tail(), what);
        if (inTail != std::string_view::npos)
            found = front_.size() + inTail;
    }
    if (found == std::string_view::npos)
        return kNotFound;
    selStart_ = static_cast<long>(found);
    selLength_ = static_cast<long>(what.size());
    return selStart_;
}

std::string_view TextBuffer::SelText() const {
    const auto start = static_cast<size_t>(selStart_);
    const auto length = static_cast<size_t>(selLength_);
    if (start >= front_.size())
        return tail().substr(start - front_.size(), length);
    if (start + length <= front_.size())
        return std::string_view(front_).substr(start, length);
    joined_ = front_.substr(start);
    joined_ += tail().substr(0, start + length - front_.size());
    return joined_;
}

void TextBuffer::setSelText(std::string_view replacement) {
    const auto start = static_cast<size_t>(selStart_);
    const auto length = static_cast<size_t>(selLength_);
    if (start == 0 && length >= front_.size() && replacement.size() <= kLongestFront) {
        // Consuming the start: the tail begins further on, the page untouched.
        // (A longer replacement takes the general way below, so that the
        // front stays short and searching it stays cheap.)
        head_ += length - front_.size();
        if (front_ != replacement)
            front_.assign(replacement);
    } else {
        std::string text = Text();
        text.replace(start, length, replacement);
        page_ = std::make_shared<const std::string>(std::move(text));
        head_ = 0;
        front_.clear();
    }
    selStart_ = static_cast<long>(start + replacement.size());
    selLength_ = 0;
}

} // namespace fathomer
