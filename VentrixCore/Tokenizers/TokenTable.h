#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// Token texts with a number each (a vocabulary id, or -1 for a text that is known but has none),
/// compared by exact bytes. The texts lie one after another in one buffer and are found through an
/// open-addressing index, so a vocabulary of 150,000 tokens is built without one allocation per
/// token and looked up without building strings. Entries keep the order in which they were added;
/// an entry's index never changes.
class TokenTable {
public:
    static constexpr int32_t absent = -1;

    /// Where an entry's text lies in the table's text buffer.
    struct Span {
        uint32_t offset;
        uint32_t length;
    };

    void reserve(std::size_t entries, std::size_t textBytes);

    /// The entry of `text`, added with `value` when missing; an existing entry's value is replaced.
    int32_t assign(std::string_view text, int32_t value);
    /// The entry of `text`, added without a value when missing; an existing entry is left alone.
    int32_t intern(std::string_view text);
    /// The entry of `text`, or `absent`.
    int32_t find(std::string_view text) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view text(int32_t entry) const {
        const Entry &e = entries_[static_cast<std::size_t>(entry)];
        return std::string_view(texts_).substr(e.offset, e.length);
    }
    Span span(int32_t entry) const {
        const Entry &e = entries_[static_cast<std::size_t>(entry)];
        return Span{e.offset, e.length};
    }
    std::string_view text(Span span) const { return std::string_view(texts_).substr(span.offset, span.length); }
    int32_t value(int32_t entry) const { return entries_[static_cast<std::size_t>(entry)].value; }
    void setValue(int32_t entry, int32_t value) { entries_[static_cast<std::size_t>(entry)].value = value; }

private:
    struct Entry {
        uint32_t offset;
        uint32_t length;
        int32_t value;
        uint32_t hash;
    };
    /// An index slot keeps its entry's hash, so that a probe past other texts rarely touches them.
    struct Slot {
        uint32_t hash;
        int32_t entry; ///< absent for an empty slot
    };

    static uint32_t hashOf(std::string_view text);
    /// The slot holding `text`'s entry, or the empty slot where it would go.
    std::size_t slotOf(std::string_view text, uint32_t hash) const;
    int32_t add(std::string_view text, uint32_t hash, std::size_t slot, int32_t value);
    void grow();

    std::string texts_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_; ///< the size is a power of two
};

} // namespace ventrix
