/*
 * Builds the byte-level prefix tree: each insert walks from root node 0, adding a node for every
 * missing byte transition, and stores the value at the node where the piece ends.
 */
#include "VentrixCore/Tokenizers/Trie.h"

namespace ventrix {

Trie::Trie() : values_{-1} {}

void Trie::insert(std::string_view piece, int32_t value) {
    int32_t node = 0;
    for (unsigned char byte : piece) {
        // A new node takes the next free index, values_.size(), so pushing -1 right after keeps
        // values_ indexed by node id.
        auto [it, inserted] = transitions_.try_emplace(key(node, byte), static_cast<int32_t>(values_.size()));
        if (inserted) values_.push_back(-1);
        node = it->second;
    }
    values_[node] = value;
}

void Trie::append(const std::vector<std::string> &pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) insert(pieces[i], static_cast<int32_t>(i));
}

} // namespace ventrix
