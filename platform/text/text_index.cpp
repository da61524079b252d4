#include "platform/text/text_index.h"

#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cstring>

namespace fathomer {

namespace {

constexpr size_t kFirstSlots = 64;

bool fitsLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;

uint64_t finalMix(uint64_t h) {
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    return h;
}

} // namespace

// The seed differs from run to run, so no page can be made to collide.
TextIndex::TextIndex() : seed_(QRandomGenerator::system()->generate64()), slots_(kFirstSlots) {}

uint64_t TextIndex::hashOf(std::string_view bytes) const {
    // Eight bytes a step, each folded in by a multiply and a rotation.
    uint64_t h = seed_ ^ (bytes.size() * kMultiplier);
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, bytes.data() + i, 8);
        h = std::rotl((h ^ chunk) * kMultiplier, 31);
    }
    if (i < bytes.size()) {
        // The last eight bytes, overlapping the chunks before: one load
        // instead of a copy of odd length.
        uint64_t chunk = 0;
        if (bytes.size() >= 8)
            std::memcpy(&chunk, bytes.data() + bytes.size() - 8, 8);
        else
            std::memcpy(&chunk, bytes.data() + i, bytes.size() - i);
        h = std::rotl((h ^ chunk) * kMultiplier, 31);
    }
    return finalMix(h);
}

const TextIndex::Slot* TextIndex::find(std::string_view bytes, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.empty() || (s.hash == static_cast<uint32_t>(hash) && s.length == bytes.size() &&
                          std::memcmp(keys_.data() + s.offset, bytes.data(), bytes.size()) == 0))
            return &s;
    }
}

void TextIndex::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.empty())
            continue;
        size_t i = s.hash & mask;
        while (!slots_[i].empty())
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void TextIndex::insert(const QString& text) {
    if (!fitsLatin1(text)) {
        others_.insert(text);
        return;
    }
    const QByteArray bytes = text.toLatin1();
    const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
    const uint64_t hash = hashOf(view);
    if (!find(view, hash)->empty())
        return;
    if ((count_ + 1) * 2 > slots_.size())
        grow();
    Slot* slot = const_cast<Slot*>(find(view, hash));
    *slot = {keys_.size(), static_cast<uint32_t>(hash), static_cast<uint32_t>(view.size())};
    keys_ += view;
    ++count_;
}

void TextIndex::clear() {
    keys_.clear();
    count_ = 0;
    slots_.assign(kFirstSlots, Slot{});
    others_.clear();
}

bool TextIndex::contains(const QString& text) const {
    if (!fitsLatin1(text))
        return others_.contains(text);
    const QByteArray bytes = text.toLatin1();
    return containsLatin1(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool TextIndex::containsLatin1(std::string_view text) const {
    return !find(text, hashOf(text))->empty();
}

} // namespace fathomer
