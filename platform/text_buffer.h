#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fathomer {

// A hidden text buffer with a caret and a selection, holding 8-bit text (NULs
// included). Positions count bytes from 0. Replacing a selection at the start
// of the text with a text no longer than it costs only that text's length, so
// a walk that consumes the buffer from its start is linear in the buffer.
class TextBuffer {
public:
    static constexpr long kNotFound = -1;

    std::string_view Text() const { return {data_.data() + head_, data_.size() - head_}; }
    // Stores a new text; caret at 0, selection empty.
    void setText(std::string text);
    long size() const { return static_cast<long>(data_.size() - head_); }

    // Position of the first occurrence of `what`, letter case ignored (ASCII
    // letters), which also becomes the selection; kNotFound when there is none.
    long Find(std::string_view what);

    long SelStart() const { return selStart_; }
    // Moves the caret (clamped to the text) and empties the selection.
    void setSelStart(long position);
    long SelLength() const { return selLength_; }
    // Selects up to `length` bytes from the caret, no further than the end.
    void setSelLength(long length);
    std::string_view SelText() const { return Text().substr(selStart_, selLength_); }
    // Replaces the selection; the caret goes after the replacement.
    void setSelText(std::string_view replacement);

private:
    std::string data_;
    size_t head_ = 0; // the text is data_ from head_ on: what was consumed stays behind
    long selStart_ = 0;
    long selLength_ = 0;
};

// Position of the first occurrence of `needle` in `haystack` with ASCII letter
// case ignored, or npos.
size_t findIgnoringCase(std::string_view haystack, std::string_view needle);

} // namespace fathomer
