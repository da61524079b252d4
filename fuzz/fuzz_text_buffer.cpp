// Fuzzes the link buffer on its own: any sequence of its calls on two
// buffers, one sometimes set from the other so that they share a page,
// compared call for call with a plain std::string holding the same text,
// caret and selection. The walk uses only a few of these paths (a one-blank
// front, three needles); this target goes through all of them.
//
// Input: a text for buffer A, then calls until the input ends. The text is
// a length byte and that many bytes. Each call is an operation byte, whose
// bit 7 picks buffer B and whose other bits, modulo 6, pick the call, then
// its arguments:
//   0  Find: a length byte (taken modulo 12) and the needle
//   1  setSelStart: a 16-bit position, read as signed
//   2  setSelLength: a 16-bit length, read as signed
//   3  setSelText: a length byte (taken modulo 100, so replacements both
//      below and above kLongestFront occur) and the replacement
//   4  setText from the other buffer
//   5  setText: a length byte and the text
// After every call, the buffer's size, caret, selection, selected text and
// (every few calls) whole text must be the model's.

#include "check.h"
#include "input.h"
#include "platform/text/text_buffer.h"

#include <algorithm>
#include <string>
#include <string_view>

using fathomer::TextBuffer;
using namespace fuzzing;

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The buffer's effects, written as plainly as they can be.
struct Model {
    std::string text;
    long selStart = 0;
    long selLength = 0;

    long size() const { return static_cast<long>(text.size()); }
    void setText(std::string t) {
        text = std::move(t);
        selStart = selLength = 0;
    }
    long find(std::string_view what) {
        for (size_t q = 0; q + what.size() <= text.size(); ++q) {
            size_t i = 0;
            while (i < what.size() && lower(text[q + i]) == lower(what[i]))
                ++i;
            if (i == what.size()) {
                selStart = static_cast<long>(q);
                selLength = static_cast<long>(what.size());
                return selStart;
            }
        }
        return TextBuffer::kNotFound;
    }
    void setSelStart(long p) {
        selStart = std::clamp(p, 0L, size());
        selLength = 0;
    }
    void setSelLength(long n) { selLength = std::clamp(n, 0L, size() - selStart); }
    std::string selText() const {
        return text.substr(static_cast<size_t>(selStart), static_cast<size_t>(selLength));
    }
    void setSelText(std::string_view r) {
        text.replace(static_cast<size_t>(selStart), static_cast<size_t>(selLength), r);
        selStart += static_cast<long>(r.size());
        selLength = 0;
    }
};

std::string text(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void checkSame(const TextBuffer& b, const Model& m, bool whole) {
    check(b.size() == m.size(), "size");
    check(b.SelStart() == m.selStart && b.SelLength() == m.selLength, "caret and selection");
    check(b.SelText() == m.selText(), "selected text");
    if (whole)
        check(b.Text() == m.text, "whole text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    TextBuffer buffers[2];
    Model models[2];
    const std::string first = text(in.take(in.byte()));
    buffers[0].setText(first);
    models[0].setText(first);

    for (int call = 0; !in.rest().empty(); ++call) {
        const uint8_t op = in.byte();
        const int which = op >> 7;
        TextBuffer& b = buffers[which];
        Model& m = models[which];
        switch ((op & 0x7f) % 6) {
        case 0: {
            const std::string needle = text(in.take(in.byte() % 12));
            check(b.Find(needle) == m.find(needle), "Find's position");
            break;
        }
        case 1: {
            const long position = static_cast<int16_t>(in.be16());
            b.setSelStart(position);
            m.setSelStart(position);
            break;
        }
        case 2: {
            const long length = static_cast<int16_t>(in.be16());
            b.setSelLength(length);
            m.setSelLength(length);
            break;
        }
        case 3: {
            const std::string replacement = text(in.take(in.byte() % 100));
            b.setSelText(replacement);
            m.setSelText(replacement);
            break;
        }
        case 4:
            b.setText(buffers[1 - which]);
            m.setText(models[1 - which].text);
            break;
        case 5: {
            const std::string t = text(in.take(in.byte()));
            b.setText(t);
            m.setText(t);
            break;
        }
        default:
            break;
        }
        checkSame(b, m, call % 4 == 0);
        // A buffer sharing the other's page must not see its changes.
        checkSame(buffers[1 - which], models[1 - which], call % 4 == 0);
    }
    checkSame(buffers[0], models[0], true);
    checkSame(buffers[1], models[1], true);
    return 0;
}
