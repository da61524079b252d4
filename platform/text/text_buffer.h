#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace fathomer {

// A hidden text buffer with a caret and a selection, holding 8-bit text (NULs
// included). Positions count bytes from 0.
//
// Made for being consumed from the start: the text is kept as a short front
// part followed by the tail of a page that is never written, so replacing a
// selection at the start by a short text costs only that text's length, and
// buffers set from one another share one page instead of copying it.
class TextBuffer {
public:
    static constexpr long kNotFound = -1;

    // The whole text, as a copy.
    std::string Text() const;
    // Stores a new text; caret at 0, selection empty.
    void setText(std::string text);
    // The same for a page that others may share; it is never written.
    void setText(std::shared_ptr<const std::string> page);
    // Takes the other buffer's text, sharing its bytes.
    void setText(const TextBuffer& other);
    long size() const { return static_cast<long>(front_.size() + page_->size() - head_); }

    // Position of the first occurrence of `what`, letter case ignored (ASCII
    // letters), which also becomes the selection; kNotFound when there is none.
    long Find(std::string_view what);

    long SelStart() const { return selStart_; }
    // Moves the caret (clamped to the text) and empties the selection.
    void setSelStart(long position) {
        selStart_ = std::clamp(position, 0L, size());
        selLength_ = 0;
    }
    long SelLength() const { return selLength_; }
    // Selects up to `length` bytes from the caret, no further than the end.
    void setSelLength(long length) { selLength_ = std::clamp(length, 0L, size() - selStart_); }
    // The selected bytes; valid until the buffer next changes.
    std::string_view SelText() const;
    // Replaces the selection; the caret goes after the replacement. For a
    // selection from 0 and a replacement of at most kLongestFront bytes this
    // costs only the replacement's length and moves no byte of the rest.
    void setSelText(std::string_view replacement);
    static constexpr size_t kLongestFront = 64;

private:
    std::string_view tail() const { return std::string_view(*page_).substr(head_); }
    char at(size_t position) const;

    std::shared_ptr<const std::string> page_ = std::make_shared<const std::string>();
    size_t head_ = 0;   // the tail is the page from here on
    std::string front_; // what comes before the tail
    long selStart_ = 0;
    long selLength_ = 0;
    mutable std::string joined_; // a selection across the front and the tail
};

// Position of the first occurrence of `needle` in `haystack` with ASCII letter
// case ignored, or npos.
size_t findIgnoringCase(std::string_view haystack, std::string_view needle);

} // namespace fathomer
