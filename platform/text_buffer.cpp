#include "platform/text_buffer.h"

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
    // Anchor positions run from `offset` to lastStart + offset.
    const char* from = base + offset;
    const char* end = base + lastStart + offset + anchor.size();
    while (from + anchor.size() <= end) {
        const auto* hit = static_cast<const char*>(
            memmem(from, static_cast<size_t>(end - from), anchor.data(), anchor.size()));
        if (!hit)
            break;
        const char* start = hit - offset;
        if (equalIgnoringCase(start, needle))
            return static_cast<size_t>(start - base);
        from = hit + 1;
    }
    return std::string_view::npos;
}

void TextBuffer::setText(std::string text) {
    data_ = std::move(text);
    head_ = 0;
    selStart_ = 0;
    selLength_ = 0;
}

long TextBuffer::Find(std::string_view what) {
    const size_t p = findIgnoringCase(Text(), what);
    if (p == std::string_view::npos)
        return kNotFound;
    selStart_ = static_cast<long>(p);
    selLength_ = static_cast<long>(what.size());
    return selStart_;
}

void TextBuffer::setSelStart(long position) {
    selStart_ = std::clamp(position, 0L, size());
    selLength_ = 0;
}

void TextBuffer::setSelLength(long length) {
    selLength_ = std::clamp(length, 0L, size() - selStart_);
}

void TextBuffer::setSelText(std::string_view replacement) {
    const auto length = static_cast<size_t>(selLength_);
    if (selStart_ == 0 && replacement.size() <= length) {
        // Consuming the start: leave the consumed bytes behind the head and
        // write the replacement just before what stays.
        head_ += length - replacement.size();
        if (!replacement.empty())
            std::memcpy(data_.data() + head_, replacement.data(), replacement.size());
    } else {
        data_.replace(head_ + static_cast<size_t>(selStart_), length, replacement);
    }
    selStart_ += static_cast<long>(replacement.size());
    selLength_ = 0;
}

} // namespace fathomer
