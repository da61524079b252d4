#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fathomer {

// A set of texts that answers for a QString and for Latin-1 bytes alike,
// without converting the bytes. Texts that Latin-1 can hold live in a flat
// open-addressing table of their bytes, so a question costs one hash and,
// mostly, one comparison; the few others in a plain set.
class TextIndex {
public:
    TextIndex();

    void insert(const QString& text);
    void clear();
    bool contains(const QString& text) const;
    bool containsLatin1(std::string_view text) const;

private:
    // 16 bytes: an index holds a slot for each of thousands of texts, and
    // as many again empty. The table's place of a text comes from the low
    // half of its hash, which is all a table of fewer than 2^32 slots reads.
    struct Slot {
        uint64_t offset = 0;      // the text's bytes in keys_
        uint32_t hash = 0;        // the low half of its hash
        uint32_t length = kEmpty; // a QString's length fits
        static constexpr uint32_t kEmpty = ~uint32_t{0};
        bool empty() const { return length == kEmpty; }
    };

    uint64_t hashOf(std::string_view bytes) const;
    const Slot* find(std::string_view bytes, uint64_t hash) const;
    void grow();

    uint64_t seed_;
    std::string keys_;        // every Latin-1 text's bytes, one after another
    size_t count_ = 0;        // texts in the table
    std::vector<Slot> slots_; // a power of two in size, at most half full
    QSet<QString> others_;    // texts with characters beyond Latin-1
};

} // namespace fathomer
