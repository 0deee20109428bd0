/*
 * Keeps token texts end to end in one string buffer, each with an entry holding its offset,
 * length, value and hash. An open-addressing index of slots maps texts to entry indices using
 * linear probing. assign, intern and find all hash the text and call slotOf, which returns either
 * the slot of the matching entry or the first empty slot. add appends a new entry and fills that
 * slot. grow keeps the index at least twice as large as the entry count, which guarantees that
 * every probe ends at an empty slot.
 */
#include "VentrixCore/Tokenizers/TokenTable.h"

#include <cstring>
#include <stdexcept>

namespace ventrix {

namespace {

constexpr std::size_t initialSlots = 16;

// Folds the high bits down into the low bits. slotOf masks off the low bits of the hash to pick a
// slot, so without this step texts differing only in high bits would crowd into the same slots.
uint64_t mixed(uint64_t h) {
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

} // namespace

// Reads the text in eight-byte words; memcpy makes unaligned reads well-defined.
uint32_t TokenTable::hashOf(std::string_view text) {
    // Eight bytes at a time: token texts are short, and most fit in one or two words.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char *p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = mixed((h ^ word) * 0xBF58476D1CE4E5B9ull);
    }
    // The tail is zero-padded into one word. The seed already holds the length, so "ab" and "ab\0"
    // still hash differently.
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, left);
        h = mixed((h ^ word) * 0xBF58476D1CE4E5B9ull);
    }
    // Keeps 32 bits but xors in the upper half so no bits of the 64-bit state are simply dropped.
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Picks the smallest power of two, at least 16, that is at least twice `entries`. For example, 100
// entries gives 16, 32, 64, 128 and then 256, since 128 is less than 200. The index is rebuilt
// only when this is larger than the current index, and existing entries are re-placed into the new
// slots.
void TokenTable::reserve(std::size_t entries, std::size_t textBytes) {
    texts_.reserve(textBytes);
    entries_.reserve(entries);
    std::size_t slots = initialSlots;
    while (slots < entries * 2) slots *= 2;
    if (slots > slots_.size()) {
        slots_.assign(slots, Slot{0, absent});
        for (std::size_t i = 0; i < entries_.size(); ++i)
            slots_[slotOf(text(static_cast<int32_t>(i)), entries_[i].hash)] = Slot{entries_[i].hash, static_cast<int32_t>(i)};
    }
}

// Requires a non-empty index with at least one empty slot, or the loop never ends. Keeping entries
// at no more than half the slots ensures this. A probe compares the stored hash first, so text
// bytes are only compared on a full hash match.
std::size_t TokenTable::slotOf(std::string_view text, uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &s = slots_[slot];
        if (s.entry == absent) return slot;
        if (s.hash != hash) continue;
        const Entry &e = entries_[static_cast<std::size_t>(s.entry)];
        if (e.length == text.size() && std::memcmp(texts_.data() + e.offset, text.data(), e.length) == 0) return slot;
    }
}

// Doubles the index, or creates 16 slots the first time. Entries are distinct, so each re-probe
// lands on an empty slot, and entry indices stay unchanged.
void TokenTable::grow() {
    std::vector<Slot> slots(slots_.empty() ? initialSlots : slots_.size() * 2, Slot{0, absent});
    slots_.swap(slots);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        slots_[slotOf(text(static_cast<int32_t>(i)), entries_[i].hash)] = Slot{entries_[i].hash, static_cast<int32_t>(i)};
}

// `slot` must be the empty slot slotOf found in the current index. Offsets and lengths are stored
// as 32 bits, hence the limit on total text size.
int32_t TokenTable::add(std::string_view text, uint32_t hash, std::size_t slot, int32_t value) {
    if (texts_.size() + text.size() > UINT32_MAX) throw std::length_error("The token texts are too large.");
    // A text taken from this table itself would move while the buffer grows.
    if (!texts_.empty() && text.data() >= texts_.data() && text.data() < texts_.data() + texts_.size()) {
        std::string copy(text);
        return add(copy, hash, slot, value);
    }
    auto entry = static_cast<int32_t>(entries_.size());
    entries_.push_back(Entry{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size()), value, hash});
    texts_.append(text);
    slots_[slot] = Slot{hash, entry};
    // Growth happens after insertion. With 16 slots, the 9th entry makes 18 > 16, which grows the
    // index to 32.
    if (entries_.size() * 2 > slots_.size()) grow();
    return entry;
}

int32_t TokenTable::assign(std::string_view text, int32_t value) {
    // Creates the index lazily, so a default-constructed table allocates nothing until its first
    // insert.
    if (slots_.empty()) grow();
    uint32_t hash = hashOf(text);
    std::size_t slot = slotOf(text, hash);
    if (int32_t entry = slots_[slot].entry; entry != absent) {
        entries_[static_cast<std::size_t>(entry)].value = value;
        return entry;
    }
    return add(text, hash, slot, value);
}

int32_t TokenTable::intern(std::string_view text) {
    if (slots_.empty()) grow();
    uint32_t hash = hashOf(text);
    std::size_t slot = slotOf(text, hash);
    if (slots_[slot].entry != absent) return slots_[slot].entry;
    return add(text, hash, slot, absent);
}

int32_t TokenTable::find(std::string_view text) const {
    // A const lookup cannot create the index, so an empty table answers absent directly.
    if (slots_.empty()) return absent;
    return slots_[slotOf(text, hashOf(text))].entry;
}

} // namespace ventrix
