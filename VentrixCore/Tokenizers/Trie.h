#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ventrix {

/// A prefix tree of vocabulary pieces. It is stored over the pieces' UTF-8 bytes; a search only
/// reports prefixes that end on a character boundary of the searched text, which gives the same
/// answers as a tree over characters while each step is one table lookup.
class Trie {
public:
    Trie();
    /// Inserts one piece; `value` is reported when a search reaches its end.
    void insert(std::string_view piece, int32_t value);
    void append(const std::vector<std::string> &pieces);

    /// Calls `visit(endOffset, value)` for every piece that is a prefix of `text` starting at
    /// `start`, shortest first. `isBoundary(offset)` says whether a byte offset is a character
    /// boundary of the text. The walk stops at the first byte no piece continues.
    template <typename IsBoundary, typename Visit>
    void commonPrefixSearch(std::string_view text, std::size_t start, IsBoundary &&isBoundary, Visit &&visit) const {
        int32_t node = 0;
        for (std::size_t offset = start; offset < text.size(); ++offset) {
            auto it = transitions_.find(key(node, static_cast<unsigned char>(text[offset])));
            if (it == transitions_.end()) return;
            node = it->second;
            if (values_[node] >= 0 && isBoundary(offset + 1)) visit(offset + 1, values_[node]);
        }
    }

private:
    static uint64_t key(int32_t node, unsigned char byte) { return (static_cast<uint64_t>(node) << 8) | byte; }
    std::unordered_map<uint64_t, int32_t> transitions_;
    std::vector<int32_t> values_; ///< per node: the piece ending there, or -1
};

} // namespace ventrix
